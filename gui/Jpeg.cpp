#include "Jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

namespace {

struct TJpegError {
    jpeg_error_mgr Manager;
    jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

// libjpeg must not return from its error handler; jump back to the decoder.
void ErrorExit(j_common_ptr info)
{
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    (*info->err->format_message)(info, error->Message);
    longjmp(error->Jump, 1);
}

void QuietWarning(j_common_ptr, int) {}

// Plain C state only between setjmp and longjmp: nothing here has a destructor.
bool Decode(const uint8_t* data, size_t size, TBitmap& bitmap, TJpegError& error)
{
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = ErrorExit;
    error.Manager.emit_message = QuietWarning;
    error.Message[0] = 0;
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRX;   // the byte order of a 32-bit DIB
    jpeg_start_decompress(&info);
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = static_cast<JSAMPROW>(bitmap.ScanLine(static_cast<int32_t>(info.output_scanline)));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

void TJPEGImage::LoadFromMemory(const uint8_t* data, size_t size)
{
    TJpegError error;
    TBitmap decoded;
    if (size == 0 || !Decode(data, size, decoded, error))
        throw EInvalidGraphic(std::string("JPEG error #") + (error.Message[0] ? error.Message : "empty file"));
    FBitmap.Assign(decoded);
    FBitmap.SetTransparent(FTransparent);
    FData.assign(data, data + size);
    Changed();
}

void TJPEGImage::LoadFromFile(const std::string& fileName)
{
    std::ifstream file(fileName, std::ios::binary);
    if (!file) throw EFOpenError("Cannot open file \"" + fileName + "\"");
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    LoadFromMemory(bytes.data(), bytes.size());
}

void TJPEGImage::Draw(TCanvas& canvas, const RECT& r) { FBitmap.Draw(canvas, r); }

void TJPEGImage::SetTransparent(bool value)
{
    FBitmap.SetTransparent(value);
    TGraphic::SetTransparent(value);
}

std::unique_ptr<TGraphic> TJPEGImage::Clone() const
{
    auto copy = std::make_unique<TJPEGImage>();
    copy->FBitmap.Assign(FBitmap);
    copy->FData = FData;
    copy->FTransparent = FTransparent;
    return copy;
}
