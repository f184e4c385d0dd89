// Runs a fuzz target's input function, the same LLVMFuzzerTestOneInput that libFuzzer drives,
// over the files given on the command line (a folder gives each file in it), so that every
// build of the project compiles and links the targets and can replay a corpus or a crash
// without libFuzzer. The target's own checks abort on a fault; an input that cannot be read,
// or no input at all, fails the run, so a replay never passes on nothing.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
std::vector<std::filesystem::path> inputsOf (const std::filesystem::path& given)
{
    if (! std::filesystem::is_directory (given))
        return { given };

    std::vector<std::filesystem::path> files;

    for (const auto& entry : std::filesystem::directory_iterator (given))
        if (entry.is_regular_file())
            files.push_back (entry.path());

    std::sort (files.begin(), files.end());
    return files;
}

bool replay (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);

    if (! in)
    {
        std::fprintf (stderr, "cannot read %s\n", file.string().c_str());
        return false;
    }

    const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    int replayed = 0;

    for (int i = 1; i < argc; ++i)
    {
        for (const auto& file : inputsOf (argv[i]))
        {
            if (! replay (file))
                return 1;

            ++replayed;
        }
    }

    std::printf ("%d inputs replayed\n", replayed);
    return replayed > 0 ? 0 : 1;
}
