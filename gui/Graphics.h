// Colours, fonts, brushes, pens, the canvas over a device context, and pictures (bitmaps, icons).
#pragma once

#include "Persistent.h"
#include "Sets.h"
#include "SysUtils.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

// RAII for GDI objects (fonts, brushes, pens, bitmaps); DeleteObject ignores stock objects.
struct TGdiObjectDeleter {
    void operator()(HGDIOBJ h) const { if (h) DeleteObject(h); }
};
template <class H>
using TGdiHandle = std::unique_ptr<std::remove_pointer_t<H>, TGdiObjectDeleter>;

struct TIconDeleter {
    void operator()(HICON h) const { if (h) DestroyIcon(h); }
};
using TIconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, TIconDeleter>;

// A colour: an RGB value 0x00BBGGRR, or a system colour (clSystemColor | COLOR_xxx).
using TColor = int32_t;
constexpr TColor clSystemColor = static_cast<int32_t>(0xFF000000u);
constexpr TColor SystemColor(int32_t index) { return clSystemColor | index; }

constexpr TColor clScrollBar = SystemColor(COLOR_SCROLLBAR);
constexpr TColor clBackground = SystemColor(COLOR_BACKGROUND);
constexpr TColor clActiveCaption = SystemColor(COLOR_ACTIVECAPTION);
constexpr TColor clInactiveCaption = SystemColor(COLOR_INACTIVECAPTION);
constexpr TColor clMenu = SystemColor(COLOR_MENU);
constexpr TColor clWindow = SystemColor(COLOR_WINDOW);
constexpr TColor clWindowFrame = SystemColor(COLOR_WINDOWFRAME);
constexpr TColor clMenuText = SystemColor(COLOR_MENUTEXT);
constexpr TColor clWindowText = SystemColor(COLOR_WINDOWTEXT);
constexpr TColor clCaptionText = SystemColor(COLOR_CAPTIONTEXT);
constexpr TColor clActiveBorder = SystemColor(COLOR_ACTIVEBORDER);
constexpr TColor clInactiveBorder = SystemColor(COLOR_INACTIVEBORDER);
constexpr TColor clAppWorkSpace = SystemColor(COLOR_APPWORKSPACE);
constexpr TColor clHighlight = SystemColor(COLOR_HIGHLIGHT);
constexpr TColor clHighlightText = SystemColor(COLOR_HIGHLIGHTTEXT);
constexpr TColor clBtnFace = SystemColor(COLOR_BTNFACE);
constexpr TColor clBtnShadow = SystemColor(COLOR_BTNSHADOW);
constexpr TColor clGrayText = SystemColor(COLOR_GRAYTEXT);
constexpr TColor clBtnText = SystemColor(COLOR_BTNTEXT);
constexpr TColor clInactiveCaptionText = SystemColor(COLOR_INACTIVECAPTIONTEXT);
constexpr TColor clBtnHighlight = SystemColor(COLOR_BTNHIGHLIGHT);
constexpr TColor cl3DDkShadow = SystemColor(COLOR_3DDKSHADOW);
constexpr TColor cl3DLight = SystemColor(COLOR_3DLIGHT);
constexpr TColor clInfoText = SystemColor(COLOR_INFOTEXT);
constexpr TColor clInfoBk = SystemColor(COLOR_INFOBK);
constexpr TColor clHotLight = SystemColor(COLOR_HOTLIGHT);
constexpr TColor clGradientActiveCaption = SystemColor(COLOR_GRADIENTACTIVECAPTION);
constexpr TColor clGradientInactiveCaption = SystemColor(COLOR_GRADIENTINACTIVECAPTION);
constexpr TColor clMenuHighlight = SystemColor(COLOR_MENUHILIGHT);
constexpr TColor clMenuBar = SystemColor(COLOR_MENUBAR);

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// The RGB value of a colour; system colours are looked up now.
COLORREF ColorToRGB(TColor color);

DECLARE_EXCEPTION(EInvalidGraphic, Exception);
DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception);
DECLARE_EXCEPTION(EOutOfResources, Exception);
DECLARE_EXCEPTION(EResNotFound, Exception);

// Base of font, brush and pen: a handle made on demand and dropped on every change.
class TGraphicsObject : public TPersistent {
public:
    TGraphicsObject() = default;
    TGraphicsObject(const TGraphicsObject&) = delete;
    TGraphicsObject& operator=(const TGraphicsObject&) = delete;
    virtual ~TGraphicsObject() = default;

    std::function<void()> OnChange;

protected:
    void Changed();
    virtual void DropHandle() = 0;

private:
    friend class TCanvas;
    // The canvas that has this object selected deselects it before the handle goes.
    std::function<void()> FOnChanging;
};

enum class TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;
using enum TFontStyle;
enum class TFontPitch { fpDefault, fpVariable, fpFixed };
using enum TFontPitch;

// Streamed in place as a published property of its owner: Charset, Color, Height, Name, Pitch, Style.
class TFont : public TGraphicsObject {
    DECLARE_CLASS_INFO()
public:
    TFont();

    HFONT Handle();
    // Takes the attributes of a foreign font; the caller keeps that handle.
    void SetHandle(HFONT font);

    const std::string& Name() const { return FName; }
    void SetName(const std::string& name);
    // Height in pixels; negative for the character height, as LOGFONT has it.
    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t height);
    // Size in points at the screen's resolution.
    int32_t Size() const;
    void SetSize(int32_t points);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles style);
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    uint8_t Charset() const { return FCharset; }
    void SetCharset(uint8_t charset);
    TFontPitch Pitch() const { return FPitch; }
    void SetPitch(TFontPitch pitch);

    void Assign(const TFont& source);
    void Assign(const TPersistent* source) override;
    bool SameAs(const TFont& other) const;

    static int32_t PixelsPerInch();

private:
    void DropHandle() override { FHandle.reset(); }

    std::string FName = "Tahoma";
    int32_t FHeight = -11;
    TFontStyles FStyle;
    TColor FColor = clWindowText;
    uint8_t FCharset = DEFAULT_CHARSET;
    TFontPitch FPitch = fpDefault;
    TGdiHandle<HFONT> FHandle;
};

enum class TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
using enum TBrushStyle;

class TBrush : public TGraphicsObject {
public:
    HBRUSH Handle();
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle style);
    void Assign(const TBrush& source);

private:
    void DropHandle() override { FHandle.reset(); }

    TColor FColor = clWhite;
    TBrushStyle FStyle = bsSolid;
    TGdiHandle<HBRUSH> FHandle;
};

enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
using enum TPenStyle;

class TPen : public TGraphicsObject {
public:
    HPEN Handle();
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    TPenStyle Style() const { return FStyle; }
    void SetStyle(TPenStyle style);
    int32_t Width() const { return FWidth; }
    void SetWidth(int32_t width);
    void Assign(const TPen& source);

private:
    void DropHandle() override { FHandle.reset(); }

    TColor FColor = clBlack;
    TPenStyle FStyle = psSolid;
    int32_t FWidth = 1;
    TGdiHandle<HPEN> FHandle;
};

class TGraphic;
class TStream;

// Drawing on a device context with the current font, brush and pen. A plain canvas draws on a
// context set from outside; derived canvases make their own on demand.
class TCanvas {
public:
    TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;
    virtual ~TCanvas();

    HDC Handle();
    void SetHandle(HDC dc);
    bool HandleAllocated() const { return FHandle != nullptr; }

    // Serialises drawing from several threads.
    void Lock() { FLock.lock(); }
    void Unlock() { FLock.unlock(); }

    TFont& Font() { return FFont; }
    TBrush& Brush() { return FBrush; }
    TPen& Pen() { return FPen; }
    // Extra ExtTextOut flags (ETO_RTLREADING, ETO_CLIPPED...).
    uint32_t TextFlags = 0;

    void FillRect(const RECT& r);
    void FrameRect(const RECT& r);
    void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void Rectangle(const RECT& r) { Rectangle(r.left, r.top, r.right, r.bottom); }
    void RoundRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t rx, int32_t ry);
    void Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void MoveTo(int32_t x, int32_t y);
    void LineTo(int32_t x, int32_t y);
    POINT PenPos();
    void Polygon(const POINT* points, int32_t count);
    void TextOut(int32_t x, int32_t y, const std::string& text);
    void TextOut(int32_t x, int32_t y, const std::wstring& text);
    void TextRect(const RECT& r, int32_t x, int32_t y, const std::string& text);
    SIZE TextExtent(const std::string& text);
    SIZE TextExtent(const std::wstring& text);
    int32_t TextWidth(const std::string& text) { return TextExtent(text).cx; }
    int32_t TextHeight(const std::string& text) { return TextExtent(text).cy; }
    void Draw(int32_t x, int32_t y, TGraphic& graphic);
    void StretchDraw(const RECT& r, TGraphic& graphic);
    void CopyRect(const RECT& dest, TCanvas& source, const RECT& sourceRect);
    TColor Pixel(int32_t x, int32_t y);
    void SetPixel(int32_t x, int32_t y, TColor color);
    RECT ClipRect();

protected:
    // Makes the device context when a drawing operation needs one and none is set.
    virtual void CreateHandle() {}
    // Puts back the objects the context had, before the context goes away.
    void DeselectTools();

private:
    HDC Prepared(bool text = false);

    HDC FHandle = nullptr;
    HGDIOBJ FOldFont = nullptr, FOldBrush = nullptr, FOldPen = nullptr;
    TFont FFont;
    TBrush FBrush;
    TPen FPen;
    std::recursive_mutex FLock;
};

// A picture that can draw itself: bitmap, icon, JPEG image.
class TGraphic {
public:
    TGraphic() = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;
    virtual ~TGraphic() = default;

    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual bool Empty() const = 0;
    virtual void Draw(TCanvas& canvas, const RECT& r) = 0;
    virtual void LoadFromFile(const std::string& fileName) = 0;
    virtual std::unique_ptr<TGraphic> Clone() const = 0;
    // The graphic's own data as a picture stores it after the class name; a graphic that cannot
    // be stored raises EInvalidGraphicOperation. Reading raises EReadError or EInvalidGraphic
    // for data that are short or not a picture of this kind, and leaves the graphic as it was.
    virtual void ReadData(TStream& stream);
    virtual void WriteData(TStream& stream);

    bool Transparent() const { return FTransparent; }
    virtual void SetTransparent(bool value);

    std::function<void()> OnChange;

protected:
    void Changed() { if (OnChange) OnChange(); }
    // The data of ReadData and WriteData for graphics that keep a file: a 32-bit size, then the
    // file; the size is checked against what the stream holds.
    static std::vector<uint8_t> ReadSizedBlock(TStream& stream);
    static void WriteSizedBlock(TStream& stream, const std::vector<uint8_t>& block);
    bool FTransparent = false;
};

enum class TPixelFormat { pfDevice, pf1bit, pf24bit, pf32bit };
using enum TPixelFormat;
enum class TTransparentMode { tmAuto, tmFixed };
using enum TTransparentMode;

class TBitmap;

// The canvas of a bitmap: a memory context with the bitmap selected.
class TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap& bitmap) : FBitmap(bitmap) {}
    ~TBitmapCanvas() override { FreeContext(); }
    void FreeContext();

protected:
    void CreateHandle() override;

private:
    TBitmap& FBitmap;
    HDC FDC = nullptr;
    HGDIOBJ FOldBitmap = nullptr;
};

class TBitmap : public TGraphic {
public:
    TBitmap();
    TBitmap(int32_t width, int32_t height, TPixelFormat format = pfDevice);
    ~TBitmap() override;

    int32_t Width() const override { return FWidth; }
    int32_t Height() const override { return FHeight; }
    void SetWidth(int32_t width) { SetSize(width, FHeight); }
    void SetHeight(int32_t height) { SetSize(FWidth, height); }
    void SetSize(int32_t width, int32_t height);
    bool Empty() const override { return FWidth == 0 || FHeight == 0; }

    TPixelFormat PixelFormat() const { return FPixelFormat; }
    void SetPixelFormat(TPixelFormat format);
    // Row y of a DIB (pf1bit, pf24bit, pf32bit); rows run top-down.
    void* ScanLine(int32_t y);

    TCanvas& Canvas();
    HBITMAP Handle();
    // Takes ownership of a bitmap handle; the pixels are kept in a bitmap of our own.
    void SetHandle(HBITMAP bitmap);
    // Monochrome mask: 1 where the transparent colour is.
    HBITMAP MaskHandle();

    void SetTransparent(bool value) override;
    TColor TransparentColor();
    void SetTransparentColor(TColor color);
    TTransparentMode TransparentMode() const { return FTransparentMode; }
    void SetTransparentMode(TTransparentMode mode);

    void Assign(const TBitmap& source);
    // The same without copying the pixels: they move here, and the source is left empty.
    void TakeFrom(TBitmap& source);
    void Draw(TCanvas& canvas, const RECT& r) override;
    void LoadFromFile(const std::string& fileName) override;
    void LoadFromResourceName(HINSTANCE instance, const std::string& name);
    std::unique_ptr<TGraphic> Clone() const override;
    // A 32-bit size, then as many bytes of a BMP file (none for an empty bitmap).
    void ReadData(TStream& stream) override;
    void WriteData(TStream& stream) override;

private:
    friend class TBitmapCanvas;
    void Changing();
    HDC SourceDC() const;
    void Recreate(int32_t width, int32_t height, TPixelFormat format);
    void TakeBitmap(HBITMAP bitmap);

    int32_t FWidth = 0, FHeight = 0;
    TPixelFormat FPixelFormat = pfDevice;
    TGdiHandle<HBITMAP> FHandle;
    TGdiHandle<HBITMAP> FMask;
    uint8_t* FBits = nullptr;
    int32_t FStride = 0;
    TColor FTransparentColor = clDefault;
    TTransparentMode FTransparentMode = tmAuto;
    std::unique_ptr<TBitmapCanvas> FCanvas;
};

class TIcon : public TGraphic {
public:
    int32_t Width() const override { return FWidth; }
    int32_t Height() const override { return FHeight; }
    bool Empty() const override { return !FHandle; }
    HICON Handle() const { return FHandle.get(); }
    // Keeps a copy, so shared system icons (LoadIcon) may be passed.
    void SetHandle(HICON icon);
    void Draw(TCanvas& canvas, const RECT& r) override;
    void LoadFromFile(const std::string& fileName) override;
    std::unique_ptr<TGraphic> Clone() const override;

private:
    void Take(HICON icon);

    TIconHandle FHandle;
    int32_t FWidth = 0, FHeight = 0;
};

// Holds one graphic of any kind; asking for a bitmap or icon replaces a graphic of another kind.
// Stored in a component stream as the binary property "Data": the graphic's class name as a
// short string, then the graphic's own data; an empty graphic is not stored.
class TPicture : public TPersistent {
    DECLARE_CLASS_INFO()
public:
    TPicture() = default;

    TGraphic* Graphic() const { return FGraphic.get(); }
    // Keeps a copy of the graphic (nullptr clears).
    void SetGraphic(const TGraphic* graphic);
    // Keeps the graphic itself, without a copy (nullptr clears).
    void Take(std::unique_ptr<TGraphic> graphic);
    bool HasBitmap() const;
    TBitmap& Bitmap();
    TIcon& Icon();
    int32_t Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int32_t Height() const { return FGraphic ? FGraphic->Height() : 0; }
    void Assign(const TPicture& source) { SetGraphic(source.Graphic()); }
    void Assign(const TPersistent* source) override;
    // Picks the graphic class by the file's extension: .bmp, .ico, .jpg/.jpeg.
    void LoadFromFile(const std::string& fileName);

    std::function<void()> OnChange;

protected:
    void DefineProperties(TFiler* filer) override;

private:
    template <class G>
    G& Ensure();
    void ReadData(TStream& stream);
    void WriteData(TStream& stream);
    void Changed() { if (OnChange) OnChange(); }

    std::unique_ptr<TGraphic> FGraphic;
};

// The screen's device context for measuring; released at once.
class TScreenDC {
public:
    TScreenDC() : FDC(GetDC(nullptr)) {}
    ~TScreenDC() { ReleaseDC(nullptr, FDC); }
    TScreenDC(const TScreenDC&) = delete;
    TScreenDC& operator=(const TScreenDC&) = delete;
    operator HDC() const { return FDC; }

private:
    HDC FDC;
};
