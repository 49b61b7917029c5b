// Bitmaps, icons and the picture holder.
#include "Graphics.h"
#include "Jpeg.h"

#include <cstdlib>

namespace {

// A memory context for one bitmap, released with its selection undone.
class TMemoryDC {
public:
    explicit TMemoryDC(HBITMAP bitmap) : FDC(CreateCompatibleDC(nullptr)), FOld(SelectObject(FDC, bitmap)) {}
    ~TMemoryDC()
    {
        SelectObject(FDC, FOld);
        DeleteDC(FDC);
    }
    TMemoryDC(const TMemoryDC&) = delete;
    TMemoryDC& operator=(const TMemoryDC&) = delete;
    operator HDC() const { return FDC; }

private:
    // FDC must stay declared before FOld: members are initialised in declaration order, and FOld's
    // initialiser already selects into FDC.
    HDC FDC;
    HGDIOBJ FOld;
};

// Returns 0 for pfDevice, whose depth depends on the screen; CreateBitmapOf handles that format
// before it asks.
int BitsOf(TPixelFormat format)
{
    switch (format) {
    case pf1bit: return 1;
    case pf24bit: return 24;
    case pf32bit: return 32;
    case pfDevice: break;
    }
    return 0;
}

HBITMAP CreateBitmapOf(int32_t width, int32_t height, TPixelFormat format)
{
    if (format == pfDevice) {
        // A new memory context holds a monochrome bitmap, so a bitmap made compatible with that
        // would be monochrome as well; hence the screen's context.
        TScreenDC screen;
        return CreateCompatibleBitmap(screen, width, height);
    }
    struct {
        BITMAPINFOHEADER Header;
        RGBQUAD Colors[2];
    } info{};
    info.Header.biSize = sizeof(BITMAPINFOHEADER);
    info.Header.biWidth = width;
    info.Header.biHeight = -height;   // top-down
    info.Header.biPlanes = 1;
    info.Header.biBitCount = static_cast<WORD>(BitsOf(format));
    info.Header.biCompression = BI_RGB;
    // Entry 0 stays zeroed and is thus black, so in a one-bit bitmap 0 means black and 1 white.
    // Deeper formats don't use the table.
    info.Colors[1] = RGBQUAD{255, 255, 255, 0};
    void* bits = nullptr;
    return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
}

// Are both colours of a one-bit DIB black or white? Others need more bits to be kept.
bool BlackAndWhite(HBITMAP bitmap)
{
    TMemoryDC dc(bitmap);
    RGBQUAD table[2] = {};
    const UINT n = GetDIBColorTable(dc, 0, 2, table);
    for (UINT i = 0; i < n; ++i) {
        const RGBQUAD& c = table[i];
        if (!(c.rgbRed == c.rgbGreen && c.rgbGreen == c.rgbBlue && (c.rgbRed == 0 || c.rgbRed == 255))) return false;
    }
    return true;
}

} // namespace

// --- TBitmapCanvas -------------------------------------------------------------------------

void TBitmapCanvas::CreateHandle()
{
    FDC = CreateCompatibleDC(nullptr);
    if (FBitmap.FHandle) FOldBitmap = SelectObject(FDC, FBitmap.FHandle.get());
    SetHandle(FDC);
}

// Undoes CreateHandle in reverse: the canvas lets go of the context, the old bitmap goes back in,
// and then the context is deleted. Without a context it does nothing, so it can be called at any
// time.
void TBitmapCanvas::FreeContext()
{
    if (!FDC) return;
    SetHandle(nullptr);
    if (FOldBitmap) SelectObject(FDC, FOldBitmap);
    DeleteDC(FDC);
    FDC = nullptr;
    FOldBitmap = nullptr;
}

// --- TBitmap ---------------------------------------------------------------------------------

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int32_t width, int32_t height, TPixelFormat format)
{
    FPixelFormat = format;
    SetSize(width, height);
}

// The canvas refers back to this bitmap and may have its handle selected, so it goes before the
// other members do.
TBitmap::~TBitmap() { FCanvas.reset(); }

// Has to run before FHandle is replaced or given away, as GDI doesn't delete a bitmap that is
// still selected into a context. The mask goes too, because it was made from the old pixels.
void TBitmap::Changing()
{
    if (FCanvas) FCanvas->FreeContext();
    FMask.reset();
}

HDC TBitmap::SourceDC() const
{
    // Reading pixels goes through the bitmap's own context; the bitmap stays selected there.
    return const_cast<TBitmap*>(this)->Canvas().Handle();
}

// Keeps the overlapping top-left part and leaves the rest white: going from 10 by 10 to 20 by 5
// copies 10 by 5 pixels. If creation fails, the exception leaves before anything of the old bitmap
// is touched. A width or height of 0 leaves no handle at all.
void TBitmap::Recreate(int32_t width, int32_t height, TPixelFormat format)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    TGdiHandle<HBITMAP> fresh;
    if (width > 0 && height > 0) {
        fresh.reset(CreateBitmapOf(width, height, format));
        if (!fresh) throw EOutOfResources("Out of system resources");
        TMemoryDC dc(fresh.get());
        PatBlt(dc, 0, 0, width, height, WHITENESS);
        if (FHandle) BitBlt(dc, 0, 0, std::min(width, FWidth), std::min(height, FHeight), SourceDC(), 0, 0, SRCCOPY);
    }
    // Must come after the copy above, since SourceDC selects the old bitmap into the canvas's
    // context again.
    Changing();
    FPixelFormat = format;
    TakeBitmap(fresh.release());
    // TakeBitmap sets both sizes to 0 when there is no handle; storing them again lets a 16 by 0
    // bitmap remember its width.
    FWidth = width;
    FHeight = height;
    Changed();
}

// Becomes the owner of the bitmap and reads its size and pixel memory from GDI. It neither sets
// FPixelFormat nor calls Changed; both are left to the callers.
void TBitmap::TakeBitmap(HBITMAP bitmap)
{
    Changing();
    FHandle.reset(bitmap);
    FBits = nullptr;
    FStride = 0;
    FWidth = FHeight = 0;
    if (!bitmap) return;
    DIBSECTION section{};
    const int size = GetObjectA(bitmap, sizeof(section), &section);
    FWidth = section.dsBm.bmWidth;
    FHeight = std::abs(section.dsBm.bmHeight);
    // GetObject returns the full DIBSECTION size only for a DIB section. For a device bitmap FBits
    // stays null, and ScanLine throws.
    if (size == sizeof(DIBSECTION) && section.dsBm.bmBits) {
        FBits = static_cast<uint8_t*>(section.dsBm.bmBits);
        // The stride includes the padding to four bytes: three pixels of 24 bits take 9 bytes, but
        // the next row starts after 12.
        FStride = section.dsBm.bmWidthBytes;
    }
}

void TBitmap::SetSize(int32_t width, int32_t height)
{
    if (width == FWidth && height == FHeight) return;
    Recreate(width, height, FPixelFormat);
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == FPixelFormat) return;
    Recreate(FWidth, FHeight, format);
}

void* TBitmap::ScanLine(int32_t y)
{
    if (!FBits || y < 0 || y >= FHeight) throw EInvalidGraphicOperation("Scan line index out of range");
    // GDI may hold drawing calls back in a batch; they have to reach the memory before the caller
    // reads or writes it directly.
    GdiFlush();
    return FBits + static_cast<ptrdiff_t>(y) * FStride;
}

TCanvas& TBitmap::Canvas()
{
    if (!FCanvas) FCanvas = std::make_unique<TBitmapCanvas>(*this);
    return *FCanvas;
}

HBITMAP TBitmap::Handle()
{
    // A bitmap can be selected into one context only; callers may select it elsewhere.
    if (FCanvas) FCanvas->FreeContext();
    return FHandle.get();
}

void TBitmap::SetHandle(HBITMAP bitmap)
{
    // Foreign bitmaps are copied into one of ours, so that rows always run top-down.
    TGdiHandle<HBITMAP> foreign(bitmap);
    DIBSECTION section{};
    const int size = bitmap ? GetObjectA(bitmap, sizeof(section), &section) : 0;
    TPixelFormat format = pfDevice;
    if (size == sizeof(DIBSECTION)) {
        const int bits = section.dsBm.bmBitsPixel;
        // One-bit bitmaps in other colours, and the depths without a format of their own such as
        // 4, 8 or 16 bits, become 32 bits so that no colour is lost.
        format = bits == 1 && BlackAndWhite(bitmap) ? pf1bit : bits == 24 ? pf24bit : pf32bit;
    }
    // Drops the present bitmap and sets the format in one step; for a null handle this is the
    // whole job.
    Recreate(0, 0, format);
    if (!bitmap) return;
    // For a device bitmap GetObject has filled only the leading dsBm part, and nothing else of
    // section is read here.
    const int32_t width = section.dsBm.bmWidth, height = std::abs(section.dsBm.bmHeight);
    TGdiHandle<HBITMAP> copy(CreateBitmapOf(width, height, format));
    if (!copy) throw EOutOfResources("Out of system resources");
    {
        // The block ends both selections before the copy is taken over and the foreign bitmap
        // deleted.
        TMemoryDC source(bitmap);
        TMemoryDC dest(copy.get());
        BitBlt(dest, 0, 0, width, height, source, 0, 0, SRCCOPY);
    }
    TakeBitmap(copy.release());
    Changed();
}

// Builds the mask on first use and keeps it until the pixels' handle or the transparency settings
// change. The result stays owned by this bitmap and is null while there is no bitmap.
HBITMAP TBitmap::MaskHandle()
{
    if (!FMask && FHandle) {
        FMask.reset(CreateBitmap(FWidth, FHeight, 1, 1, nullptr));
        HDC source = SourceDC();
        TMemoryDC mask(FMask.get());
        // Colour to monochrome: pixels of the background colour become 1.
        const COLORREF oldBack = SetBkColor(source, ColorToRGB(TransparentColor()));
        BitBlt(mask, 0, 0, FWidth, FHeight, source, 0, 0, SRCCOPY);
        // The source context is the one the canvas draws with, so its background colour must be
        // put back.
        SetBkColor(source, oldBack);
    }
    return FMask.get();
}

void TBitmap::SetTransparent(bool value)
{
    FMask.reset();
    TGraphic::SetTransparent(value);
}

// A fixed colour wins unless it is clDefault; otherwise the colour comes from the image, or is
// clDefault when that is empty.
TColor TBitmap::TransparentColor()
{
    if (FTransparentMode == tmFixed && FTransparentColor != clDefault) return FTransparentColor;
    if (Empty()) return clDefault;
    // The bottom-left pixel, as bitmaps with a background colour are drawn.
    return static_cast<TColor>(GetPixel(SourceDC(), 0, FHeight - 1));
}

// Passing clDefault switches back to taking the colour from the image.
void TBitmap::SetTransparentColor(TColor color)
{
    FTransparentColor = color;
    FTransparentMode = color == clDefault ? tmAuto : tmFixed;
    FMask.reset();
    Changed();
}

void TBitmap::SetTransparentMode(TTransparentMode mode)
{
    if (mode == FTransparentMode) return;
    FTransparentMode = mode;
    FMask.reset();
    Changed();
}

void TBitmap::Assign(const TBitmap& source)
{
    if (&source == this) return;
    // Releases the old bitmap, context and mask and adopts the source's format, so an empty source
    // leaves this one empty too.
    Recreate(0, 0, source.FPixelFormat);
    if (!source.Empty()) {
        TGdiHandle<HBITMAP> copy(CreateBitmapOf(source.FWidth, source.FHeight, source.FPixelFormat));
        if (!copy) throw EOutOfResources("Out of system resources");
        {
            TMemoryDC dc(copy.get());
            BitBlt(dc, 0, 0, source.FWidth, source.FHeight, source.SourceDC(), 0, 0, SRCCOPY);
        }
        TakeBitmap(copy.release());
    }
    // The fields are set directly so that the listener isn't called for each; the Changed below
    // covers them together.
    FTransparent = source.FTransparent;
    FTransparentColor = source.FTransparentColor;
    FTransparentMode = source.FTransparentMode;
    Changed();
}

// Moves the handle over without copying pixels. The source ends up empty but keeps its format and
// transparency settings.
void TBitmap::TakeFrom(TBitmap& source)
{
    if (&source == this) return;
    // The source's bitmap may be selected into its context, which does not come along.
    source.Changing();
    FPixelFormat = source.FPixelFormat;
    TakeBitmap(source.FHandle.release());
    // Clears the source's size and pixel pointer, which still describe the bitmap it has just
    // given away.
    source.TakeBitmap(nullptr);
    FTransparent = source.FTransparent;
    FTransparentColor = source.FTransparentColor;
    FTransparentMode = source.FTransparentMode;
    Changed();
    source.Changed();
}

void TBitmap::Draw(TCanvas& canvas, const RECT& r)
{
    if (Empty()) return;
    HDC dest = canvas.Handle();
    HDC source = SourceDC();
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    if (FTransparent) {
        // gdi32 has it itself: msimg32 would be one more library to load at start.
        GdiTransparentBlt(dest, r.left, r.top, w, h, source, 0, 0, FWidth, FHeight, ColorToRGB(TransparentColor()));
    } else {
        // In this mode shrinking drops surplus rows and columns; the default mode would combine
        // them with AND and darken the image. The canvas gets its own mode back afterwards.
        const int oldMode = SetStretchBltMode(dest, COLORONCOLOR);
        StretchBlt(dest, r.left, r.top, w, h, source, 0, 0, FWidth, FHeight, SRCCOPY);
        SetStretchBltMode(dest, oldMode);
    }
}

void TBitmap::LoadFromFile(const std::string& fileName)
{
    if (!FileExists(fileName)) throw EFOpenError("Cannot open file \"" + fileName + "\"");
    // LR_CREATEDIBSECTION keeps the colour depth of the file, from which SetHandle then chooses
    // the format. SetHandle also takes over the handle, so nothing is freed here.
    auto bitmap = static_cast<HBITMAP>(LoadImageA(nullptr, fileName.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!bitmap) throw EInvalidGraphic("Bitmap image is not valid");
    SetHandle(bitmap);
}

void TBitmap::LoadFromResourceName(HINSTANCE instance, const std::string& name)
{
    auto bitmap = static_cast<HBITMAP>(LoadImageA(instance, name.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!bitmap) throw EResNotFound("Resource " + name + " not found");
    SetHandle(bitmap);
}

std::unique_ptr<TGraphic> TBitmap::Clone() const
{
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(*this);
    return copy;
}

// --- TIcon ------------------------------------------------------------------------------------

void TIcon::Take(HICON icon)
{
    FHandle.reset(icon);
    FWidth = FHeight = 0;
    ICONINFO info{};
    if (icon && GetIconInfo(icon, &info)) {
        BITMAP bm{};
        GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bm), &bm);
        FWidth = bm.bmWidth;
        // A monochrome icon has no colour bitmap; its mask holds two images one above the other,
        // so a mask 64 high means an icon 32 high.
        FHeight = info.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
        // GetIconInfo creates both bitmaps for the caller, who has to delete them.
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
    }
    Changed();
}

// Stores a copy, so the caller remains the owner of its icon; Take itself keeps the very handle it
// is given.
void TIcon::SetHandle(HICON icon) { Take(icon ? CopyIcon(icon) : nullptr); }

void TIcon::Draw(TCanvas& canvas, const RECT& r)
{
    if (FHandle) DrawIconEx(canvas.Handle(), r.left, r.top, FHandle.get(), r.right - r.left, r.bottom - r.top, 0, nullptr, DI_NORMAL);
}

void TIcon::LoadFromFile(const std::string& fileName)
{
    if (!FileExists(fileName)) throw EFOpenError("Cannot open file \"" + fileName + "\"");
    auto icon = static_cast<HICON>(LoadImageA(nullptr, fileName.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
    if (!icon) throw EInvalidGraphic("Icon image is not valid");
    Take(icon);
}

std::unique_ptr<TGraphic> TIcon::Clone() const
{
    auto copy = std::make_unique<TIcon>();
    copy->SetHandle(FHandle.get());
    return copy;
}

// --- TPicture -------------------------------------------------------------------------------

const TClassInfo& TPicture::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TPicture>("TPicture", &TPersistent::StaticClassInfo());
    return info;
}

void TPicture::Assign(const TPersistent* source)
{
    if (const auto* picture = dynamic_cast<const TPicture*>(source))
        Assign(*picture);
    else
        TPersistent::Assign(source);
}

void TPicture::Take(std::unique_ptr<TGraphic> graphic)
{
    FGraphic = std::move(graphic);
    // Each new graphic gets its handler here, so later edits to it reach the picture's own
    // listeners.
    if (FGraphic) FGraphic->OnChange = [this] { Changed(); };
    Changed();
}

// Returns the held graphic if it has the wanted type, otherwise replaces it with an empty one.
// Calling Bitmap() on a picture that holds an icon therefore discards the icon; HasBitmap asks
// without this effect.
template <class G>
G& TPicture::Ensure()
{
    if (auto* g = dynamic_cast<G*>(FGraphic.get())) return *g;
    Take(std::make_unique<G>());
    return static_cast<G&>(*FGraphic);
}

void TPicture::SetGraphic(const TGraphic* graphic) { Take(graphic ? graphic->Clone() : nullptr); }

bool TPicture::HasBitmap() const { return dynamic_cast<TBitmap*>(FGraphic.get()) != nullptr; }

TBitmap& TPicture::Bitmap() { return Ensure<TBitmap>(); }

TIcon& TPicture::Icon() { return Ensure<TIcon>(); }

void TPicture::LoadFromFile(const std::string& fileName)
{
    const std::string ext = LowerCase(ExtractFileExt(fileName));
    std::unique_ptr<TGraphic> graphic;
    if (ext == ".bmp") graphic = std::make_unique<TBitmap>();
    else if (ext == ".ico") graphic = std::make_unique<TIcon>();
    else if (ext == ".jpg" || ext == ".jpeg") graphic = std::make_unique<TJPEGImage>();
    else throw EInvalidGraphic("Unknown picture file extension (" + ext + ")");
    // Loading happens before Take, so a file that can't be read leaves the present graphic in
    // place.
    graphic->LoadFromFile(fileName);
    Take(std::move(graphic));
}
