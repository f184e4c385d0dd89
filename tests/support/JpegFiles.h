#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

/** JPEG files written with the system's library, in the forms JUCE's writer never makes (CMYK,
    YCCK, progressive, arithmetic-coded, large ones written row by row), for the decoders' tests
    and benchmarks. */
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
    bool arithmetic = false; // arithmetic coding instead of Huffman's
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

    info.arith_code = form.arithmetic ? TRUE : FALSE;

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

/** A square progressive JPEG of many scans, each over every block of the component it covers:
    its luminance comes one coefficient and one bit (of the bits given, 1 to 11) at a time, up to
    the number of scans given (at most 1 + 63 x bits, and two more for colours). Grey, its one
    component is the whole picture; otherwise its colours come last, in a scan each. */
inline std::string manyScans (int side, int scans, bool arithmetic, bool grey, int bits = 4)
{
    Form form;
    form.width = form.height = side;
    form.quality = 95;
    form.arithmetic = arithmetic;
    form.stored = grey ? JCS_GRAYSCALE : JCS_YCbCr;
    const auto components = grey ? 1 : 3;
    const auto colourScans = grey ? 0 : 2;
    form.scans.push_back ({ components, { 0, 1, 2, 0 }, 0, 0, 0, 0 });

    for (int k = 1; k < 64 && (int) form.scans.size() < scans - colourScans; ++k)
    {
        form.scans.push_back ({ 1, { 0, 0, 0, 0 }, k, k, 0, bits - 1 });

        for (int bit = bits - 2; bit >= 0 && (int) form.scans.size() < scans - colourScans; --bit)
            form.scans.push_back ({ 1, { 0, 0, 0, 0 }, k, k, bit + 1, bit });
    }

    for (int component = 1; component <= colourScans; ++component)
        form.scans.push_back ({ 1, { component, 0, 0, 0 }, 1, 63, 0, 0 });

    return write (form,
                  [side] (int y, JSAMPLE* row)
                  {
                      for (int x = 0; x < side; ++x, row += 3)
                          row[0] = row[1] = row[2] = (JSAMPLE) (((x * 7) ^ (y * 3)) & 0xff);
                  });
}

/** A JPEG in one scan whose blocks hold nothing but one grey: the most blocks in the smallest
    file. */
inline std::string flat (int width, int height, bool arithmetic)
{
    Form form;
    form.width = width;
    form.height = height;
    form.quality = 50;
    form.arithmetic = arithmetic;
    // The row is kept from one to the next: filled once.
    return write (form,
                  [width] (int y, JSAMPLE* row)
                  {
                      if (y == 0)
                          std::fill (row, row + width * 3, (JSAMPLE) 128);
                  });
}
} // namespace JpegFiles
