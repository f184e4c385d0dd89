#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

/** JPEG files written with the system's library, in the forms JUCE's writer never makes (CMYK,
    YCCK, progressive, large ones written row by row), for the decoders' tests and benchmarks. */
namespace JpegFiles
{
struct Form
{
    int width = 0, height = 0;

    /** What the rows hold (JCS_RGB: three bytes a pixel, JCS_CMYK: four) and how the file
        keeps it (JCS_YCbCr, JCS_CMYK, JCS_YCCK). */
    J_COLOR_SPACE given = JCS_RGB, stored = JCS_YCbCr;
    bool adobeMarker = true; // written by the library for CMYK and YCCK unless turned off
    bool progressive = false;
    int quality = 90;
    std::vector<jpeg_scan_info> scans; // a scan script of its own, when not empty
};

/** The file of the picture whose rows fill gives (y, the row's samples). */
inline std::string write (const Form& form, const std::function<void (int, JSAMPLE*)>& fill)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error (&errors);
    jpeg_create_compress (&info);

    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest (&info, &out, &size);

    const auto components = form.given == JCS_CMYK ? 4 : 3;
    info.image_width = (JDIMENSION) form.width;
    info.image_height = (JDIMENSION) form.height;
    info.input_components = components;
    info.in_color_space = form.given;
    jpeg_set_defaults (&info);
    jpeg_set_colorspace (&info, form.stored);
    jpeg_set_quality (&info, form.quality, TRUE);

    if (! form.adobeMarker)
        info.write_Adobe_marker = FALSE;

    if (form.progressive)
        jpeg_simple_progression (&info);

    if (! form.scans.empty())
    {
        info.scan_info = form.scans.data();
        info.num_scans = (int) form.scans.size();
    }

    jpeg_start_compress (&info, TRUE);
    std::vector<JSAMPLE> row ((size_t) form.width * (size_t) components);

    while (info.next_scanline < info.image_height)
    {
        fill ((int) info.next_scanline, row.data());
        auto* rows = row.data();
        jpeg_write_scanlines (&info, &rows, 1);
    }

    jpeg_finish_compress (&info);
    jpeg_destroy_compress (&info);
    std::string file (reinterpret_cast<const char*> (out), size);
    std::free (out);
    return file;
}
} // namespace JpegFiles
