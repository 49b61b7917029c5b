// JPEG files made with libjpeg's compressor, for the picture tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

struct TJpegShape {
    int Width = 8;
    int Height = 8;
    int Components = 3;       // 1 grey, 3 colour
    bool FullColour = false;  // colour samples for every pixel instead of every second one
    bool Progressive = false;
    unsigned Restart = 0;     // restart markers every that many rows of blocks
    int Quality = 85;
};

// Colour component c (0 red, 1 green, 2 blue; 0 for grey) of the pixel at x, y.
using TJpegPixel = std::function<uint8_t(int x, int y, int c)>;

inline std::vector<uint8_t> EncodeJpeg(const TJpegShape& shape, const TJpegPixel& pixel)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(shape.Width);
    info.image_height = static_cast<JDIMENSION>(shape.Height);
    info.input_components = shape.Components;
    info.in_color_space = shape.Components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, shape.Quality, TRUE);
    if (shape.Components == 3 && shape.FullColour) info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    if (shape.Progressive) jpeg_simple_progression(&info);
    info.restart_in_rows = static_cast<int>(shape.Restart);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(shape.Width * shape.Components));
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < shape.Width; ++x)
            for (int c = 0; c < shape.Components; ++c)
                row[static_cast<size_t>(x * shape.Components + c)] = pixel(x, static_cast<int>(info.next_scanline), c);
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&info);
    free(out);
    return bytes;
}
