// The options a sanitizer build of the tests runs with: the suppression files of
// tools/sanitizers, which list what is not ours, each entry with its reason. The runtimes ask
// for these functions at start-up, in every process, the sandboxed re-run of a test included;
// a build without sanitizer never calls them.

#include <string>

namespace
{
const char* withSuppressions (std::string& options, const char* fileName, const char* moreOptions)
{
    options = std::string ("suppressions=") + VEXO_SOURCE_DIR + "/tools/sanitizers/" + fileName + ":" + moreOptions;
    return options.c_str();
}
} // namespace

extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:abort_on_error=1";
}

extern "C" const char* __lsan_default_options()
{
    static std::string options;
    return withSuppressions (options, "lsan.supp", "print_suppressions=0");
}

extern "C" const char* __ubsan_default_options()
{
    static std::string options;
    return withSuppressions (options, "ubsan.supp", "print_stacktrace=1:halt_on_error=1:report_error_type=1");
}

extern "C" const char* __tsan_default_options()
{
    static std::string options;
    return withSuppressions (options, "tsan.supp", "halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0");
}
