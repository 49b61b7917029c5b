#include "Jpeg.h"

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

namespace {

// Pictures of more pixels than this are refused before their bitmap is made: a few bytes of
// header can claim 65535 x 65535 pixels, 16 GiB of bitmap.
constexpr uint64_t MaxPixels = uint64_t{1} << 24;

struct TJpegError {
    jpeg_error_mgr Manager;
    jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

// libjpeg must not return from its error handler; jump back to the step that called it.
void ErrorExit(j_common_ptr info)
{
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    (*info->err->format_message)(info, error->Message);
    longjmp(error->Jump, 1);
}

// A warning is damaged data that libjpeg would fill in with grey: refused as an error. Trace
// messages (positive levels) are no warnings.
void WarningIsError(j_common_ptr info, int level)
{
    if (level < 0) ErrorExit(info);
}

// The decoder's state; freed on every way out, also when making the bitmap raises.
struct TDecompress {
    TJpegError Error;
    jpeg_decompress_struct Info{};

    TDecompress()
    {
        Info.err = jpeg_std_error(&Error.Manager);
        Error.Manager.error_exit = ErrorExit;
        Error.Manager.emit_message = WarningIsError;
        Error.Message[0] = 0;
    }
    ~TDecompress() { jpeg_destroy_decompress(&Info); }   // also before (or without) its creation
    TDecompress(const TDecompress&) = delete;
    TDecompress& operator=(const TDecompress&) = delete;
};

// The steps of libjpeg, each under a setjmp of its own; false when libjpeg gave up. Nothing in
// them has a destructor that a longjmp could skip.
bool ReadHeader(TDecompress& d, const uint8_t* data, size_t size)
{
    if (setjmp(d.Error.Jump)) return false;
    jpeg_create_decompress(&d.Info);
    jpeg_mem_src(&d.Info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.Info, TRUE);
    d.Info.out_color_space = JCS_EXT_BGRX;   // the byte order of a 32-bit DIB
    return true;
}

bool StartOutput(TDecompress& d)
{
    if (setjmp(d.Error.Jump)) return false;
    jpeg_start_decompress(&d.Info);
    return true;
}

bool ReadRow(TDecompress& d, JSAMPROW row)
{
    if (setjmp(d.Error.Jump)) return false;
    return jpeg_read_scanlines(&d.Info, &row, 1) == 1;
}

// A progressive file that ends before its scans have sent every coefficient of every component:
// libjpeg would make up the rest from the neighbouring blocks, which is filling in.
bool ScansIncomplete(const jpeg_decompress_struct& info)
{
    if (!info.progressive_mode) return false;
    for (int c = 0; c < info.num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (info.coef_bits[c][k] != 0) return true;
    return false;
}

bool Finish(TDecompress& d)
{
    if (setjmp(d.Error.Jump)) return false;
    jpeg_finish_decompress(&d.Info);
    return true;
}

// Decodes a whole JPEG file into bitmap; false with why when it is not one, or a damaged one.
bool Decode(const uint8_t* data, size_t size, TBitmap& bitmap, std::string& why)
{
    TDecompress d;
    const auto failed = [&] {
        why = d.Error.Message[0] ? d.Error.Message : "not a JPEG file";
        return false;
    };
    if (size == 0) {
        why = "empty file";
        return false;
    }
    if (size > ULONG_MAX || !ReadHeader(d, data, size)) return failed();
    if (uint64_t{d.Info.image_width} * d.Info.image_height > MaxPixels) {
        why = "picture of " + std::to_string(d.Info.image_width) + " x " + std::to_string(d.Info.image_height) +
              " pixels is too large";
        return false;
    }
    if (!StartOutput(d)) return failed();   // reads every scan of a progressive file
    if (ScansIncomplete(d.Info)) {
        why = "the file ends before its last scan";
        return false;
    }
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(static_cast<int32_t>(d.Info.output_width), static_cast<int32_t>(d.Info.output_height));
    while (d.Info.output_scanline < d.Info.output_height)
        if (!ReadRow(d, static_cast<JSAMPROW>(bitmap.ScanLine(static_cast<int32_t>(d.Info.output_scanline)))))
            return failed();
    return Finish(d) || failed();
}

} // namespace

void TJPEGImage::LoadFromMemory(const uint8_t* data, size_t size)
{
    TBitmap decoded;
    std::string why;
    if (!Decode(data, size, decoded, why)) throw EInvalidGraphic("JPEG error #" + why);
    FBitmap.TakeFrom(decoded);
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
