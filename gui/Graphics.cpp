/*
 * Keeps fonts, brushes and pens as plain property values, turns them into GDI handles on first
 * use, and draws with them on a device context. A property change that affects the handle goes
 * through Changed, which drops the cached handle so that the next Handle call builds a new one.
 * Most drawing calls pass through Prepared, which obtains the context and selects the current
 * tools into it. The canvas remembers the objects the context held before, and puts them back when
 * a tool changes, when the context is replaced and when the canvas is destroyed.
 */
#include "Graphics.h"

#include <algorithm>
#include <cstring>

// A negative colour names a system colour by its low byte: 0x80000005 asks GetSysColor for index
// 5, so the result follows the user's colour scheme. Other values are already RGB, and the mask
// clears the top byte.
COLORREF ColorToRGB(TColor color)
{
    if (color < 0) return GetSysColor(color & 0xFF);
    return static_cast<COLORREF>(color) & 0xFFFFFF;
}

// The order matters: FOnChanging lets a canvas take the old handle out of its context while that
// handle still exists, because GDI does not delete an object that is selected. OnChange comes
// last, so its listeners already get a new handle when they ask for one.
void TGraphicsObject::Changed()
{
    if (FOnChanging) FOnChanging();
    DropHandle();
    if (OnChange) OnChange();
}

// --- TFont ---------------------------------------------------------------------------------

TFont::TFont()
{
    // The user interface font of the system, at 8 points as dialogs use it.
    NONCLIENTMETRICSA metrics{};
    // The call fails unless the structure states its own size.
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0) && metrics.lfMessageFont.lfFaceName[0])
        FName = metrics.lfMessageFont.lfFaceName;
    // A negative height asks GDI for the character height without internal leading. At 96 pixels
    // per inch, 8 points give 8 * 96 / 72 = 10.67, rounded to -11.
    FHeight = -MulDiv(8, PixelsPerInch(), 72);
}

int32_t TFont::PixelsPerInch()
{
    // Read from the screen once and kept for the life of the process, so sizes converted earlier
    // and later agree.
    static const int32_t ppi = [] { TScreenDC dc; return static_cast<int32_t>(GetDeviceCaps(dc, LOGPIXELSY)); }();
    return ppi;
}

// Builds the font from the current properties if none is cached. The handle stays owned by this
// object and is valid only until the next change that drops it.
HFONT TFont::Handle()
{
    if (!FHandle) {
        LOGFONTA lf{};
        lf.lfHeight = FHeight;
        lf.lfWeight = FStyle.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
        lf.lfItalic = FStyle.Contains(fsItalic);
        lf.lfUnderline = FStyle.Contains(fsUnderline);
        lf.lfStrikeOut = FStyle.Contains(fsStrikeOut);
        lf.lfCharSet = FCharset;
        lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
        lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
        lf.lfQuality = DEFAULT_QUALITY;
        lf.lfPitchAndFamily = FPitch == fpFixed ? FIXED_PITCH : FPitch == fpVariable ? VARIABLE_PITCH : DEFAULT_PITCH;
        // Copies at most LF_FACESIZE - 1 characters and always terminates the name, so a longer
        // name is cut.
        lstrcpynA(lf.lfFaceName, FName.c_str(), LF_FACESIZE);
        FHandle.reset(CreateFontIndirectA(&lf));
        if (!FHandle) throw EOutOfResources("Out of system resources");
    }
    return FHandle.get();
}

// Takes over the description of the given font, not the handle: the caller keeps that, and Handle
// later creates a separate one. The colour stays as it was, since a GDI font has none. A null or
// invalid handle changes nothing.
void TFont::SetHandle(HFONT font)
{
    LOGFONTA lf{};
    if (!font || !GetObjectA(font, sizeof(lf), &lf)) return;
    FName = lf.lfFaceName;
    FHeight = lf.lfHeight;
    FStyle = {};
    // Only two weights survive the conversion: a font of weight 600 becomes normal, one of 800
    // becomes bold at 700.
    if (lf.lfWeight >= FW_BOLD) FStyle.Include(fsBold);
    if (lf.lfItalic) FStyle.Include(fsItalic);
    if (lf.lfUnderline) FStyle.Include(fsUnderline);
    if (lf.lfStrikeOut) FStyle.Include(fsStrikeOut);
    FCharset = lf.lfCharSet;
    // The low two bits hold the pitch; the bits above them hold the font family.
    const int pitch = lf.lfPitchAndFamily & 3;
    FPitch = pitch == FIXED_PITCH ? fpFixed : pitch == VARIABLE_PITCH ? fpVariable : fpDefault;
    Changed();
}

void TFont::SetName(const std::string& name)
{
    if (name.empty() || name == FName) return;
    FName = name;
    Changed();
}

void TFont::SetHeight(int32_t height)
{
    if (height == FHeight) return;
    FHeight = height;
    Changed();
}

// Inverse of SetSize up to rounding: at 96 pixels per inch a height of -11 gives 8.25, so 8
// points. A positive height, which means cell height, comes out as a negative size.
int32_t TFont::Size() const { return -MulDiv(FHeight, 72, PixelsPerInch()); }

void TFont::SetSize(int32_t points) { SetHeight(-MulDiv(points, PixelsPerInch(), 72)); }

void TFont::SetStyle(TFontStyles style)
{
    if (style == FStyle) return;
    FStyle = style;
    Changed();
}

void TFont::SetColor(TColor color)
{
    if (color == FColor) return;
    FColor = color;
    // The colour is not part of the font handle.
    if (OnChange) OnChange();
}

void TFont::SetCharset(uint8_t charset)
{
    if (charset == FCharset) return;
    FCharset = charset;
    Changed();
}

void TFont::SetPitch(TFontPitch pitch)
{
    if (pitch == FPitch) return;
    FPitch = pitch;
    Changed();
}

bool TFont::SameAs(const TFont& o) const
{
    return FName == o.FName && FHeight == o.FHeight && FStyle == o.FStyle && FColor == o.FColor &&
           FCharset == o.FCharset && FPitch == o.FPitch;
}

// Other source types, and null, go to the base class to deal with.
void TFont::Assign(const TPersistent* source)
{
    if (const auto* font = dynamic_cast<const TFont*>(source))
        Assign(*font);
    else
        TPersistent::Assign(source);
}

// Reading a property back runs the ordinary setter, so a loaded font drops its handle and notifies
// just as one changed by code does.
const TClassInfo& TFont::StaticClassInfo()
{
    // Every property is stored: the font a stream is read into need not be a new one.
    static const TClassInfo info = MakeClassInfo<TFont>(
        "TFont", &TPersistent::StaticClassInfo(),
        {Published::Integer<TFont>("Charset", &TFont::Charset, &TFont::SetCharset),
         Published::Integer<TFont>("Color", &TFont::Color, &TFont::SetColor),
         Published::Integer<TFont>("Height", &TFont::Height, &TFont::SetHeight),
         Published::String<TFont>("Name", &TFont::Name, &TFont::SetName),
         Published::Enum<TFont, TFontPitch>("Pitch", {"fpDefault", "fpVariable", "fpFixed"}, &TFont::Pitch, &TFont::SetPitch),
         Published::Set<TFont>(
             "Style", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"},
             [](const TFont& f) { return static_cast<int64_t>(f.Style().Bits()); },
             [](TFont& f, int64_t v) { f.SetStyle(TFontStyles::FromBits(static_cast<uint64_t>(v))); })});
    return info;
}

// Copies all fields first and reports one change, so listeners never see a half-copied font. An
// equal font causes no notification and keeps its handle.
void TFont::Assign(const TFont& source)
{
    if (&source == this || SameAs(source)) return;
    FName = source.FName;
    FHeight = source.FHeight;
    FStyle = source.FStyle;
    FColor = source.FColor;
    FCharset = source.FCharset;
    FPitch = source.FPitch;
    Changed();
}

// --- TBrush, TPen ---------------------------------------------------------------------------

HBRUSH TBrush::Handle()
{
    if (!FHandle) {
        const COLORREF rgb = ColorToRGB(FColor);
        switch (FStyle) {
        case bsSolid: FHandle.reset(CreateSolidBrush(rgb)); break;
        case bsClear: FHandle.reset(static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))); break;
        default: {
            // Indexed by the distance from bsHorizontal, so this order must match the order of the
            // hatched styles in TBrushStyle.
            static const int hatch[] = {HS_HORIZONTAL, HS_VERTICAL, HS_FDIAGONAL, HS_BDIAGONAL, HS_CROSS, HS_DIAGCROSS};
            FHandle.reset(CreateHatchBrush(hatch[static_cast<int>(FStyle) - static_cast<int>(bsHorizontal)], rgb));
        }
        }
        if (!FHandle) throw EOutOfResources("Out of system resources");
    }
    return FHandle.get();
}

void TBrush::SetColor(TColor color)
{
    // A clear brush goes on even when the colour is the same, because setting it must still make
    // the brush solid.
    if (color == FColor && FStyle != bsClear) return;
    FColor = color;
    // Giving a clear brush a colour makes it solid again.
    if (FStyle == bsClear) FStyle = bsSolid;
    Changed();
}

void TBrush::SetStyle(TBrushStyle style)
{
    if (style == FStyle) return;
    FStyle = style;
    Changed();
}

void TBrush::Assign(const TBrush& source)
{
    if (&source == this) return;
    FColor = source.FColor;
    FStyle = source.FStyle;
    Changed();
}

HPEN TPen::Handle()
{
    if (!FHandle) {
        // Indexed directly by TPenStyle, so both must keep the same order. GDI draws the dashed
        // and dotted styles only at width 1; wider pens come out solid.
        static const int styles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME};
        FHandle.reset(CreatePen(styles[static_cast<int>(FStyle)], FWidth, ColorToRGB(FColor)));
        if (!FHandle) throw EOutOfResources("Out of system resources");
    }
    return FHandle.get();
}

void TPen::SetColor(TColor color)
{
    if (color == FColor) return;
    FColor = color;
    Changed();
}

void TPen::SetStyle(TPenStyle style)
{
    if (style == FStyle) return;
    FStyle = style;
    Changed();
}

void TPen::SetWidth(int32_t width)
{
    if (width == FWidth) return;
    FWidth = width;
    Changed();
}

void TPen::Assign(const TPen& source)
{
    if (&source == this) return;
    FColor = source.FColor;
    FStyle = source.FStyle;
    FWidth = source.FWidth;
    Changed();
}

// --- TCanvas --------------------------------------------------------------------------------

TCanvas::TCanvas()
{
    // A tool whose handle is about to go must not stay selected.
    FFont.FOnChanging = [this] { if (FHandle && FOldFont) { SelectObject(FHandle, FOldFont); FOldFont = nullptr; } };
    // Clearing the saved object makes SelectTool record it again when the replacement is selected.
    // The lambdas hold this, so they are tied to this very canvas object.
    FBrush.FOnChanging = [this] { if (FHandle && FOldBrush) { SelectObject(FHandle, FOldBrush); FOldBrush = nullptr; } };
    FPen.FOnChanging = [this] { if (FHandle && FOldPen) { SelectObject(FHandle, FOldPen); FOldPen = nullptr; } };
}

// Runs before the member tools are destroyed, so their handles are no longer selected when they
// are released.
TCanvas::~TCanvas() { DeselectTools(); }

HDC TCanvas::Handle()
{
    if (!FHandle) CreateHandle();
    return FHandle;
}

// The old context gets its own objects back before it is let go, and the cleared saved values let
// the new one's objects be recorded afresh. Null detaches the canvas; the next Handle call then
// goes to CreateHandle.
void TCanvas::SetHandle(HDC dc)
{
    if (dc == FHandle) return;
    DeselectTools();
    FHandle = dc;
}

void TCanvas::DeselectTools()
{
    if (!FHandle) return;
    if (FOldFont) SelectObject(FHandle, FOldFont);
    if (FOldBrush) SelectObject(FHandle, FOldBrush);
    if (FOldPen) SelectObject(FHandle, FOldPen);
    FOldFont = FOldBrush = FOldPen = nullptr;
}

namespace {

// Selects an object unless it is selected already: selecting a font anew is not free, and text
// is drawn cell by cell. original keeps what the context had before the canvas's first object.
void SelectTool(HDC dc, HGDIOBJ object, UINT type, HGDIOBJ& original)
{
    // When the object is already current, original stays as it is; if it is null, there is nothing
    // to restore later.
    if (GetCurrentObject(dc, type) == object) return;
    HGDIOBJ old = SelectObject(dc, object);
    if (!original) original = old;
}

} // namespace

// Selects the pen and brush, and the font only for text, then returns the context ready to draw.
// Throws when no context can be had.
HDC TCanvas::Prepared(bool text)
{
    HDC dc = Handle();
    if (!dc) throw EInvalidGraphicOperation("Canvas does not allow drawing");
    SelectTool(dc, FPen.Handle(), OBJ_PEN, FOldPen);
    SelectTool(dc, FBrush.Handle(), OBJ_BRUSH, FOldBrush);
    if (text) {
        SelectTool(dc, FFont.Handle(), OBJ_FONT, FOldFont);
        // Set on each text call, since a colour change leaves the font handle alone and would
        // otherwise not reach the context.
        SetTextColor(dc, ColorToRGB(FFont.Color()));
        if (FBrush.Style() == bsClear) {
            SetBkMode(dc, TRANSPARENT);
        } else {
            // Text on a brush that is not clear gets its cells filled with the brush colour.
            SetBkMode(dc, OPAQUE);
            SetBkColor(dc, ColorToRGB(FBrush.Color()));
        }
    } else if (FBrush.Style() != bsSolid && FBrush.Style() != bsClear) {
        // Hatched brushes show the background between their lines.
        SetBkColor(dc, ColorToRGB(clWhite));
        SetBkMode(dc, TRANSPARENT);
    }
    return dc;
}

void TCanvas::FillRect(const RECT& r) { ::FillRect(Prepared(), &r, FBrush.Handle()); }

// The border is drawn with the brush, not the pen, and is one logical unit wide.
void TCanvas::FrameRect(const RECT& r) { ::FrameRect(Prepared(), &r, FBrush.Handle()); }

void TCanvas::Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { ::Rectangle(Prepared(), x1, y1, x2, y2); }

void TCanvas::RoundRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t rx, int32_t ry)
{
    ::RoundRect(Prepared(), x1, y1, x2, y2, rx, ry);
}

void TCanvas::Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { ::Ellipse(Prepared(), x1, y1, x2, y2); }

// The position lives in the device context, and LineTo starts from it and moves it on. The end
// point of a line is not drawn.
void TCanvas::MoveTo(int32_t x, int32_t y) { MoveToEx(Prepared(), x, y, nullptr); }

void TCanvas::LineTo(int32_t x, int32_t y) { ::LineTo(Prepared(), x, y); }

POINT TCanvas::PenPos()
{
    POINT p{};
    GetCurrentPositionEx(Handle(), &p);
    return p;
}

void TCanvas::Polygon(const POINT* points, int32_t count) { ::Polygon(Prepared(), points, count); }

void TCanvas::TextOut(int32_t x, int32_t y, const std::string& text)
{
    ExtTextOutA(Prepared(true), x, y, TextFlags, nullptr, text.data(), static_cast<UINT>(text.size()), nullptr);
}

void TCanvas::TextOut(int32_t x, int32_t y, const std::wstring& text)
{
    ExtTextOutW(Prepared(true), x, y, TextFlags, nullptr, text.data(), static_cast<UINT>(text.size()), nullptr);
}

void TCanvas::TextRect(const RECT& r, int32_t x, int32_t y, const std::string& text)
{
    // With a brush that is not clear, the whole rectangle is filled in the brush colour, not just
    // the area behind the characters. Text outside it is cut off either way.
    const uint32_t flags = TextFlags | ETO_CLIPPED | (FBrush.Style() != bsClear ? ETO_OPAQUE : 0);
    ExtTextOutA(Prepared(true), x, y, flags, &r, text.data(), static_cast<UINT>(text.size()), nullptr);
}

// Measures with the canvas's font, so it needs a context too and may create one. The size stays
// 0,0 if GDI fails.
SIZE TCanvas::TextExtent(const std::string& text)
{
    SIZE size{};
    GetTextExtentPoint32A(Prepared(true), text.data(), static_cast<int>(text.size()), &size);
    return size;
}

SIZE TCanvas::TextExtent(const std::wstring& text)
{
    SIZE size{};
    GetTextExtentPoint32W(Prepared(true), text.data(), static_cast<int>(text.size()), &size);
    return size;
}

void TCanvas::Draw(int32_t x, int32_t y, TGraphic& graphic)
{
    if (graphic.Empty()) return;
    // Unscaled: a 32 by 16 graphic at 10,20 gets the rectangle 10,20,42,36.
    graphic.Draw(*this, RECT{x, y, x + graphic.Width(), y + graphic.Height()});
}

void TCanvas::StretchDraw(const RECT& r, TGraphic& graphic)
{
    if (!graphic.Empty()) graphic.Draw(*this, r);
}

void TCanvas::CopyRect(const RECT& dest, TCanvas& source, const RECT& s)
{
    HDC dc = Prepared();
    // When shrinking, drops the surplus rows and columns instead of combining their pixels, which
    // would distort colours.
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, source.Handle(), s.left, s.top,
               s.right - s.left, s.bottom - s.top, SRCCOPY);
}

// Gives CLR_INVALID, all bits set, for a point outside the clipping region. No tools are needed,
// so Prepared is bypassed.
TColor TCanvas::Pixel(int32_t x, int32_t y) { return static_cast<TColor>(GetPixel(Handle(), x, y)); }

void TCanvas::SetPixel(int32_t x, int32_t y, TColor color) { ::SetPixel(Handle(), x, y, ColorToRGB(color)); }

// The bounding box of the visible region in logical coordinates; the region itself may be smaller.
RECT TCanvas::ClipRect()
{
    RECT r{};
    GetClipBox(Handle(), &r);
    return r;
}

void TGraphic::SetTransparent(bool value)
{
    if (value == FTransparent) return;
    FTransparent = value;
    Changed();
}
