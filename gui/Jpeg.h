// JPEG pictures, decoded with libjpeg into a 32-bit bitmap.
#pragma once

#include "Graphics.h"

#include <cstdint>
#include <vector>

class TJPEGImage : public TGraphic {
public:
    int32_t Width() const override { return FBitmap.Width(); }
    int32_t Height() const override { return FBitmap.Height(); }
    bool Empty() const override { return FBitmap.Empty(); }
    void Draw(TCanvas& canvas, const RECT& r) override;
    void LoadFromFile(const std::string& fileName) override;
    // Decodes a whole JPEG file held in memory; EInvalidGraphic when it is not one, when it is
    // damaged (data libjpeg would only fill in) or when it holds more than 2^24 pixels.
    void LoadFromMemory(const uint8_t* data, size_t size);
    std::unique_ptr<TGraphic> Clone() const override;
    // A 32-bit size, then the JPEG file as it was loaded.
    void ReadData(TStream& stream) override;
    void WriteData(TStream& stream) override;
    void SetTransparent(bool value) override;

    // The decoded pixels.
    TBitmap& Bitmap() { return FBitmap; }

private:
    TBitmap FBitmap;
    std::vector<uint8_t> FData;   // the compressed file, kept to be stored again
};
