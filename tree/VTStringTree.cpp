// The string tree: cells get their texts from OnGetText, starting from DefaultText, and paint
// them shortened, wrapped or aligned; only the main column's text width is cached per node.
#include "VirtualTrees.h"

#include "RTLConsts.h"
#include "VTPaintHelpers.h"

#include <cstring>

namespace {

// Supplies, measures, stores and draws the text of tree cells, with events deciding most of what
// is shown. GetText initialises a node and asks OnGetText, and measuring, painting, saving and the
// empty-cell test go through it. CalculateTextWidth and DrawNormalText both run OnPaintText before
// they measure or draw, so that a font chosen there counts in both. Main column widths are kept
// inside each node, where 0 means not measured; whatever changes the text, the font or the main
// column must set them back to 0. In painting, the normal text comes before the static text, which
// is placed by the width the first one leaves in the paint info.
constexpr int32_t CaptionChunk = 3;

UINT AlignmentFlag(TAlignment alignment)
{
    switch (alignment) {
    case taRightJustify:
        return DT_RIGHT;
    case taCenter:
        return DT_CENTER;
    default:
        return DT_LEFT;
    }
}

// The canvas's context with its font selected and its text colour set.
HDC TextDC(TCanvas& canvas)
{
    // Called for its side effect only, the size is dropped: measuring makes the canvas select its
    // font into the context, which a bare Handle() is not relied on to do.
    canvas.TextExtent(std::wstring());
    return canvas.Handle();
}

// Measures on a memory context while the tree has no window of its own.
class TMeasureCanvas : public TCanvas {
public:
    TMeasureCanvas() : FDC(CreateCompatibleDC(nullptr)) { SetHandle(FDC); }
    // Runs before the base destructor, so the handle is taken from the canvas first and the base
    // never meets a deleted context.
    ~TMeasureCanvas() override
    {
        SetHandle(nullptr);
        DeleteDC(FDC);
    }
    // A copy would delete the same context a second time.
    TMeasureCanvas(const TMeasureCanvas&) = delete;
    TMeasureCanvas& operator=(const TMeasureCanvas&) = delete;

private:
    HDC FDC;
};

} // namespace

const TClassInfo& TCustomVirtualStringTree::StaticClassInfo()
{
    // Built on the first call and shared from then on. Asking the base class for its info in the
    // initialiser makes sure that the parent exists first.
    static const TClassInfo info =
        MakeClassInfo<TCustomVirtualStringTree>("TCustomVirtualStringTree", &TBaseVirtualTree::StaticClassInfo());
    return info;
}

const TClassInfo& TVirtualStringTree::StaticClassInfo()
{
    static const TClassInfo info =
        MakeClassInfo<TVirtualStringTree>("TVirtualStringTree", &TCustomVirtualStringTree::StaticClassInfo());
    return info;
}

TCustomVirtualStringTree::TCustomVirtualStringTree(TComponent* owner) : TBaseVirtualTree(owner)
{
    // From this body on virtual calls reach this class's overrides; during the base constructor
    // they would still reach the base's own.
    MakeClassObjects();
    // Room for one 32-bit width in each node. The offset counts from the start of the node, as
    // CachedWidth and SetCachedWidth use it.
    FTextWidthOffset = AllocateInternalDataArea(sizeof(int32_t));
}

// WriteChunks and PaintNodeContent cast FOptions to TCustomStringTreeOptions without a check, so
// an override has to return a maker of that type or of one derived from it.
TBaseVirtualTree::TOptionsClass TCustomVirtualStringTree::GetOptionsClass()
{
    return &MakeOptions<TStringTreeOptions>;
}

TCustomVirtualStringTree::~TCustomVirtualStringTree()
{
    // The string editor talks to a string tree: it must end while this still is one.
    CancelEditNode();
}

void TCustomVirtualStringTree::SetDefaultText(const std::wstring& value)
{
    if (value == FDefaultText) return;
    FDefaultText = value;
    if (!IsLoading()) Invalidate();
}

// The text comes in preset and stays so without a handler, or with one that leaves it alone: the
// default text for ttNormal from GetText, an empty string for ttStatic from PaintNodeContent.
void TCustomVirtualStringTree::DoGetText(PVirtualNode node, TColumnIndex column, TVSTTextType textType,
                                         std::wstring& text)
{
    if (OnGetText) OnGetText(this, node, column, textType, text);
}

// The tree keeps no copy of the text. The handler has to store it where OnGetText finds it again,
// otherwise an edit or a loaded caption is lost.
void TCustomVirtualStringTree::DoNewText(PVirtualNode node, TColumnIndex column, const std::wstring& text)
{
    if (OnNewText) OnNewText(this, node, column, text);
    if (FUpdateCount == 0) UpdateHorizontalScrollBar(true);
}

void TCustomVirtualStringTree::DoPaintText(PVirtualNode node, TCanvas& canvas, TColumnIndex column,
                                           TVSTTextType textType)
{
    if (OnPaintText) OnPaintText(this, canvas, node, column, textType);
}

// Returns whether the handler did the shortening. On false DrawNormalText calls ShortenString and
// overwrites whatever the handler left in result.
bool TCustomVirtualStringTree::DoShortenString(TCanvas& canvas, PVirtualNode node, TColumnIndex column,
                                               const std::wstring& s, int32_t width, std::wstring& result)
{
    bool done = false;
    if (OnShortenString) OnShortenString(this, canvas, node, column, s, width, result, done);
    return done;
}

void TCustomVirtualStringTree::DoDrawText(TCanvas& canvas, PVirtualNode node, TColumnIndex column,
                                          const std::wstring& text, const RECT& cellRect, bool& defaultDraw)
{
    if (OnDrawText) OnDrawText(this, canvas, node, column, text, cellRect, defaultDraw);
}

int32_t TCustomVirtualStringTree::DoMeasureTextWidth(TCanvas& canvas, PVirtualNode node, TColumnIndex column,
                                                     const std::wstring& text)
{
    int32_t width = canvas.TextExtent(text).cx;
    if (node->States.Contains(vsMultiline)) {
        // TextExtent took the text as one line. DT_CALCRECT draws nothing but writes the needed
        // size back into r, so text with line breaks shrinks from that first width to its widest
        // line.
        UINT format = DT_CALCRECT | DT_NOPREFIX | DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS |
                      AlignmentFlag(FAlignment);
        if (BiDiMode() != bdLeftToRight) format |= DT_RTLREADING;
        // The largest 32-bit integer as bottom leaves the height unlimited; only the width matters
        // here.
        RECT r{0, 0, width, 2147483647};
        DrawTextTree(TextDC(canvas), text, r, format);
        width = r.right - r.left;
    }
    // The handler sees the measured width and has the last word. For the main column its answer
    // ends up in the node's cache.
    if (OnMeasureTextWidth) OnMeasureTextWidth(this, canvas, node, column, text, width);
    return width;
}

// --- Texts -------------------------------------------------------------------------------------------------

std::wstring TCustomVirtualStringTree::GetText(PVirtualNode node, TColumnIndex column)
{
    VT_ASSERT(node, "Node must not be nil.");
    // A handler may rely on data set up at initialisation, so the node is initialised before it is
    // asked for text. Reading a text can therefore change the node.
    if (!node->States.Contains(vsInitialized)) InitNode(node);
    std::wstring text = FDefaultText;
    DoGetText(node, column, ttNormal, text);
    return text;
}

// The handler stores the new text first; then InvalidateNode drops the cached width and the
// measured height, so that both are taken again from the new text.
void TCustomVirtualStringTree::SetText(PVirtualNode node, TColumnIndex column, const std::wstring& text)
{
    DoNewText(node, column, text);
    InvalidateNode(node);
}

// Starts from the base's font and rectangle, lets OnPaintText change the font, and measures the
// line height anew only if it did. The rectangle then shrinks or grows evenly to one line: a row
// 20 high with a line of 14 gives (14 - 20) / 2 = -3, so top and bottom each move in by 3.
void TCustomVirtualStringTree::GetTextInfo(PVirtualNode node, TColumnIndex column, TFont& font, RECT& r,
                                           std::wstring& text)
{
    TBaseVirtualTree::GetTextInfo(node, column, font, r, text);
    TCanvas& canvas = Canvas();
    canvas.Font().Assign(font);
    int32_t lineHeight = FTextHeight;
    {
        // Cleared after the Assign above and before the handler runs, so that only a change made
        // by OnPaintText counts. The block ends the watch before the flag is read.
        SetFontChangedFlag(false);
        const TFontChangeWatch watch(*this, canvas);
        DoPaintText(node, canvas, column, ttNormal);
    }
    if (FontChangedFlag()) {
        font.Assign(canvas.Font());
        canvas.TextExtent(std::string());   // selects the font
        TEXTMETRICA metrics{};
        GetTextMetricsA(canvas.Handle(), &metrics);
        lineHeight = metrics.tmHeight;
    }
    text = GetText(node, column);
    r = GetDisplayRect(node, column, true, !node->States.Contains(vsMultiline), false);
    if (FOptions->PaintOptions().Contains(toShowHorzGridLines)) --r.bottom;
    // The text's line centred in the row.
    InflateRect(&r, 0, (lineHeight - (r.bottom - r.top)) / 2);
}

bool TCustomVirtualStringTree::DoGetCellIsEmpty(PVirtualNode node, TColumnIndex column)
{
    // A cell with text is never empty; the base is asked only about cells without any.
    if (!GetText(node, column).empty()) return false;
    return TBaseVirtualTree::DoGetCellIsEmpty(node, column);
}

int32_t TCustomVirtualStringTree::DoIncrementalSearch(PVirtualNode node, const std::wstring& text)
{
    if (OnIncrementalSearch) return TBaseVirtualTree::DoIncrementalSearch(node, text);
    // Without a handler the cell matches when it begins with the search text, case included: "No"
    // finds "Node", "no" does not. 0 means a match, and an empty search text matches every cell.
    return GetText(node, FFocusedColumn).compare(0, text.size(), text) == 0 ? 0 : 1;
}

// --- Caption chunk -------------------------------------------------------------------------------------------

void TCustomVirtualStringTree::WriteChunks(TStream& stream, PVirtualNode node)
{
    // The base and user chunks come first. WriteNode fills in the size of the node chunk after
    // this method returns, so the caption added below is counted in it.
    TBaseVirtualTree::WriteChunks(stream, node);
    const auto& stringOptions = static_cast<TCustomStringTreeOptions&>(*FOptions).StringOptions();
    // GetText would initialise a node, so uninitialised ones are passed over and saving captions
    // does not initialise them.
    if (!stringOptions.Contains(toSaveCaptions) || node == FRoot || !node->States.Contains(vsInitialized)) return;
    const std::wstring text = GetText(node, FHeader->MainColumn());
    if (text.empty()) return;
    // The size is in bytes, not characters: with 2-byte characters "Node" is stored as 8.
    // ReadChunk divides it again.
    const int32_t header[2] = {CaptionChunk, static_cast<int32_t>(text.size() * sizeof(wchar_t))};
    stream.WriteBuffer(header, sizeof(header));
    stream.WriteBuffer(text.data(), header[1]);
}

// Handles the caption chunk, type 3, and leaves the other types to the base. A caption normally
// passes here twice: first it is noted and skipped, later LoadNodes returns to its position and it
// is read.
bool TCustomVirtualStringTree::ReadChunk(TStream& stream, int32_t version, PVirtualNode node, int32_t chunkType,
                                         int32_t chunkSize)
{
    if (chunkType != CaptionChunk) return TBaseVirtualTree::ReadChunk(stream, version, node, chunkType, chunkSize);
    // The size is not trusted: more than the stream holds is a stream that ends early.
    if (chunkSize < 0 || chunkSize > stream.Size() - stream.Position()) throw EReadError(SReadError);
    // DeferChunk moves the stream on by chunkSize, so the size had to be checked before. While it
    // collects loads the text is not read yet; SetText calls a handler, which should meet a tree
    // whose links and counts are complete.
    if (DeferChunk(stream, version, node, chunkType, chunkSize)) return true;
    // Rounds down to whole characters: 7 bytes with 2-byte characters make 3, and the byte left
    // over is read below so that the stream ends exactly behind the chunk.
    std::wstring text(static_cast<size_t>(chunkSize) / sizeof(wchar_t), L'\0');
    stream.ReadBuffer(text.data(), static_cast<int32_t>(text.size() * sizeof(wchar_t)));
    // An odd last byte belongs to no character; it is consumed and dropped.
    if (chunkSize % 2) {
        uint8_t odd = 0;
        stream.ReadBuffer(&odd, 1);
    }
    // Goes through OnNewText like any other new text, so the caption is kept only if a handler
    // stores it.
    SetText(node, FHeader->MainColumn(), text);
    return true;
}

// --- Width cache ---------------------------------------------------------------------------------------------

int32_t TCustomVirtualStringTree::CachedWidth(PVirtualNode node) const
{
    int32_t width;
    // Copied bytewise, because the width lies in raw memory behind the offset and not in a
    // declared field of the node.
    std::memcpy(&width, reinterpret_cast<const std::byte*>(node) + FTextWidthOffset, sizeof(width));
    return width;
}

void TCustomVirtualStringTree::SetCachedWidth(PVirtualNode node, int32_t width)
{
    std::memcpy(reinterpret_cast<std::byte*>(node) + FTextWidthOffset, &width, sizeof(width));
}

void TCustomVirtualStringTree::ClearWidthCaches()
{
    // Walks without initialising: clearing a cache must not create nodes or call their
    // initialisation handlers.
    for (PVirtualNode run = GetFirstNodeNoInit(); run; run = GetNextNodeNoInit(run)) SetCachedWidth(run, 0);
}

RECT TCustomVirtualStringTree::InvalidateNode(PVirtualNode node)
{
    const RECT r = TBaseVirtualTree::InvalidateNode(node);
    // The root has no text of its own, and without a node there is nothing to clear.
    if (node && node != FRoot) {
        SetCachedWidth(node, 0);
        // The text may now wrap differently, so a measured height no longer holds either.
        node->States.Exclude(vsHeightMeasured);
    }
    return r;
}

void TCustomVirtualStringTree::ReinitNode(PVirtualNode node, bool recursive)
{
    TBaseVirtualTree::ReinitNode(node, recursive);
    if (node && node != FRoot) SetCachedWidth(node, 0);
}

void TCustomVirtualStringTree::MainColumnChanged()
{
    TBaseVirtualTree::MainColumnChanged();
    // The cache has one width per node, that of the main column, so with another main column every
    // one of them is stale.
    ClearWidthCaches();
}

void TCustomVirtualStringTree::WndProc(TMessage& message)
{
    TBaseVirtualTree::WndProc(message);
    // The base handles the message first, so that the metrics are taken after the font has been
    // set.
    if (message.Msg == WM_SETFONT) FontMetricsChanged();
}

// Takes line height and ellipsis width from the tree's font on a memory context, so it works
// without a window. GetTextInfo and DrawNormalText use both values as long as OnPaintText leaves
// the font alone.
void TCustomVirtualStringTree::FontMetricsChanged()
{
    HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, Font().Handle());
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    FTextHeight = metrics.tmHeight;
    SIZE size{};
    GetTextExtentPoint32W(dc, EllipsisString, 3, &size);
    FEllipsisWidth = size.cx;
    // A font must not stay selected in a context that is deleted, so the former one goes back
    // first.
    SelectObject(dc, old);
    DeleteDC(dc);
    // The widths were measured with the former font.
    ClearWidthCaches();
}

// --- Measuring -----------------------------------------------------------------------------------------------

int32_t TCustomVirtualStringTree::CalculateTextWidth(TCanvas& canvas, PVirtualNode node, TColumnIndex column,
                                                     const std::wstring& text)
{
    // A margin on either side belongs to the width: with a margin of 4, a text 50 wide gives 58
    // and an empty one 8. DrawNormalText takes both margins off again.
    int32_t width = 2 * FTextMargin;
    if (text.empty()) return width;
    // Starts from the tree's font, so that a font left by another cell does not count, and then
    // lets OnPaintText change it as it does in painting.
    canvas.Font().Assign(Font());
    DoPaintText(node, canvas, column, ttNormal);
    return width + DoMeasureTextWidth(canvas, node, column, text);
}

// Multiline nodes in a real column take the column's width, since their text wraps inside it.
// Other columns are measured on each call; only the main column uses the cache.
int32_t TCustomVirtualStringTree::GetNodeContentWidth(PVirtualNode node, TColumnIndex column, TCanvas* canvas)
{
    TVirtualTreeColumns& columns = FHeader->Columns();
    if (columns.IsValidColumn(column) && node->States.Contains(vsMultiline)) return columns[column]->Width();
    if (!canvas && !HandleAllocated()) {
        // Calls itself once with a temporary canvas; as the canvas is then given, the second call
        // does not come here again.
        TMeasureCanvas measure;
        return GetNodeContentWidth(node, column, &measure);
    }
    TCanvas& target = canvas ? *canvas : Canvas();
    if (column != FHeader->MainColumn()) return CalculateTextWidth(target, node, column, GetText(node, column));
    if (node == FRoot) return 0;
    // 0 stands for not measured, so a width that really is 0 is measured on each call.
    if (CachedWidth(node) == 0) SetCachedWidth(node, CalculateTextWidth(target, node, column, GetText(node, column)));
    return CachedWidth(node);
}

TColumnIndex TCustomVirtualStringTree::GetNextPaintColumn(TVTCellPaintInfo& paintInfo)
{
    TVirtualTreeColumns& columns = FHeader->Columns();
    // Spanning needs the option, columns in use and a left-to-right cell, as the cell grows to the
    // right only.
    if (!FOptions->AutoOptions().Contains(toAutoSpanColumns) || !FHeader->UseColumns() ||
        paintInfo.BidiMode != bdLeftToRight)
        return TBaseVirtualTree::GetNextPaintColumn(paintInfo);
    // Empty neighbours to the right lend their width to the cell.
    TColumnIndex next = columns.GetNextVisibleColumn(paintInfo.Column);
    // The test against NoColumn comes first, because columns[next] needs a real column. A cell 100
    // wide with empty neighbours of 50 and 30 grows to 180, and the column after them is returned.
    // The first cell with content or a right-to-left column ends the span.
    while (next > NoColumn && DoGetCellIsEmpty(paintInfo.Node, next) && columns[next]->BiDiMode() == bdLeftToRight) {
        paintInfo.CellRect.right += columns[next]->Width();
        next = columns.GetNextVisibleColumn(next);
    }
    return next;
}

// Finds the height of the wrapped text by laying it out at the width the cell has for it. An empty
// text argument means the node's own text.
int32_t TCustomVirtualStringTree::ComputeNodeHeight(TCanvas& canvas, PVirtualNode node, TColumnIndex column,
                                                    std::wstring text)
{
    if (text.empty()) text = GetText(node, column);
    TVirtualTreeColumns& columns = FHeader->Columns();
    TVTCellPaintInfo paintInfo;
    paintInfo.Canvas = &canvas;
    paintInfo.Node = node;
    paintInfo.Column = column;
    const bool real = columns.IsValidColumn(column);
    paintInfo.BidiMode = real ? columns[column]->BiDiMode() : BiDiMode();
    // The height starts at 0 and is filled in by DT_CALCRECT; without a real column the text wraps
    // at the client width.
    RECT r{0, 0, ClientWidth(), 0};
    if (real) {
        r.left = FMargin + FTextMargin;
        if (column == FHeader->MainColumn()) {
            TLineImage lineImage;
            DetermineLineImageAndSelectLevel(node, lineImage);
            // With a fixed indent each node counts as one level. For a column 200 wide with both
            // margins 4, an indent of 18 and two levels, left is 8 + 36 = 44 and right 196, so the
            // text wraps at 152.
            const auto levels = FOptions->PaintOptions().Contains(toFixedIndent) ? 1 : static_cast<int32_t>(lineImage.size());
            r.left += levels * static_cast<int32_t>(FIndent);
        }
        r.right = columns[column]->Width() - FTextMargin;
    }
    paintInfo.CellRect = r;
    // Called for what it does to CellRect, the returned column is not needed: empty neighbours may
    // widen the cell and so save lines.
    GetNextPaintColumn(paintInfo);
    r = paintInfo.CellRect;
    UINT format = DT_CALCRECT | DT_NOPREFIX | DT_WORDBREAK;
    if (paintInfo.BidiMode != bdLeftToRight) format |= DT_RTLREADING | DT_RIGHT;
    DrawTextTree(TextDC(canvas), text, r, format);
    return r.bottom - r.top;
}

// --- Painting ------------------------------------------------------------------------------------------------

void TCustomVirtualStringTree::PaintNodeContent(TVTCellPaintInfo& paintInfo)
{
    // Notices whether OnPaintText changes the canvas font.
    const TFontChangeWatch watch(*this, *paintInfo.Canvas);
    PVirtualNode node = paintInfo.Node;
    std::wstring text = GetText(node, paintInfo.Column);
    if (!text.empty()) DrawNormalText(paintInfo, text);
    const auto& stringOptions = static_cast<TCustomStringTreeOptions&>(*FOptions).StringOptions();
    // Static text stands beside the normal text, which leaves no place for it when that is centred
    // or wrapped over several lines.
    if (FAlignment != taCenter && !node->States.Contains(vsMultiline) && stringOptions.Contains(toShowStaticText)) {
        // Cleared so that the handler starts from nothing; otherwise a cell without static text
        // would show its normal text twice.
        text.clear();
        DoGetText(node, paintInfo.Column, ttStatic, text);
        if (!text.empty()) DrawStaticText(paintInfo, text);
    }
}

// Sets the font before OnPaintText runs, so the handler can override all of it. Later steps win
// over earlier ones: the tree's font, then the hot node's style and colour, then the highlight
// colour of a selected node or drop target.
void TCustomVirtualStringTree::SetTextProperties(TVTCellPaintInfo& paintInfo)
{
    TFont& font = paintInfo.Canvas->Font();
    PVirtualNode node = paintInfo.Node;
    font.Assign(Font());
    const bool explorer = ExplorerThemeActive();
    if (FOptions->PaintOptions().Contains(toHotTrack) && node == FCurrentHotNode) {
        if (!explorer) font.SetStyle(font.Style() + TFontStyles{fsUnderline});
        font.SetColor(FColors->HotColor());
    }
    if (!paintInfo.PaintOptions.Contains(tpoSelection) ||
        !(paintInfo.Column == FFocusedColumn || FOptions->SelectionOptions().Contains(toFullRowSelect)))
        return;
    const bool selected = node->States.Contains(vsSelected);
    if (node == FDropTargetNode) {
        // A drop right on the node highlights it under any theme; a drop target that is merely
        // selected is highlighted only without the Explorer theme.
        if (FLastDropMode == dmOnNode || (selected && !explorer)) font.SetColor(clHighlightText);
    } else if (selected && FocusedOrPopup() && !explorer) {
        font.SetColor(clHighlightText);
    }
}

void TCustomVirtualStringTree::DrawNormalText(TVTCellPaintInfo& paintInfo, std::wstring text)
{
    TCanvas& canvas = *paintInfo.Canvas;
    PVirtualNode node = paintInfo.Node;
    const TColumnIndex column = paintInfo.Column;
    const bool disabled = node->States.Contains(vsDisabled) || !Enabled();
    SetTextProperties(paintInfo);
    RECT r = paintInfo.ContentRect;
    InflateRect(&r, -FTextMargin, 0);
    // Reset for each cell, so that an ETO_OPAQUE set by a handler for one cell does not reach the
    // next. OnPaintText may set it again before it is read below.
    canvas.TextFlags = 0;
    UINT format;
    if (node->States.Contains(vsMultiline)) {
        DoPaintText(node, canvas, column, ttNormal);
        // Set after the handler, so the disabled colour wins over one chosen in OnPaintText.
        if (disabled) canvas.Font().SetColor(FColors->DisabledColor());
        format = AlignmentFlag(paintInfo.Alignment) | DT_NOPREFIX | DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS;
    } else {
        // SetTextProperties has just changed the font itself, so the flag is cleared here and
        // afterwards tells of changes by OnPaintText alone.
        FFontChanged = false;
        int32_t ellipsisWidth = FEllipsisWidth;
        DoPaintText(node, canvas, column, ttNormal);
        if (FFontChanged) {
            // Another font: the cached widths no longer fit it.
            ellipsisWidth = 0;
            // Replaces the width in the paint info, margins included, so that DrawStaticText also
            // starts behind the text as it is really drawn.
            paintInfo.NodeWidth = canvas.TextExtent(text).cx + 2 * FTextMargin;
        }
        if (disabled) canvas.Font().SetColor(FColors->DisabledColor());
        format = DT_NOPREFIX | DT_VCENTER | DT_SINGLELINE;
        const int32_t space = r.right - r.left;
        // NodeWidth includes both margins while the space does not. With a margin of 4, a
        // NodeWidth of 108 and a space of 92, 100 > 92 and the text is shortened. Without a column
        // it never is.
        if (column > NoColumn && paintInfo.NodeWidth - 2 * FTextMargin > space) {
            std::wstring shortened;
            if (!DoShortenString(canvas, node, column, text, space, shortened))
                shortened = ShortenString(TextDC(canvas), text, space, ellipsisWidth);
            text = shortened;
            // Centred text that does not fit starts at the left.
            format |= paintInfo.Alignment == taRightJustify ? DT_RIGHT : DT_LEFT;
        } else {
            format |= AlignmentFlag(paintInfo.Alignment);
        }
    }
    if (paintInfo.BidiMode != bdLeftToRight) format |= DT_RTLREADING;
    const int backgroundMode = (canvas.TextFlags & ETO_OPAQUE) ? OPAQUE : TRANSPARENT;
    SetBkMode(canvas.Handle(), backgroundMode);
    bool defaultDraw = true;
    DoDrawText(canvas, node, column, text, r, defaultDraw);
    if (!defaultDraw) return;
    // The draw handler may have used the canvas with other settings, so font, colour and
    // background mode are set once more before the default drawing.
    HDC dc = TextDC(canvas);
    SetBkMode(dc, backgroundMode);
    DrawTextTree(dc, text, r, format);
}

void TCustomVirtualStringTree::DrawStaticText(TVTCellPaintInfo& paintInfo, const std::wstring& text)
{
    TCanvas& canvas = *paintInfo.Canvas;
    PVirtualNode node = paintInfo.Node;
    // The font may still carry what OnPaintText set for the normal text, so the static text begins
    // again with the tree's font.
    canvas.Font().Assign(Font());
    if (FOptions->SelectionOptions().Contains(toFullRowSelect)) {
        const bool selected = node->States.Contains(vsSelected);
        if (node == FDropTargetNode) {
            if (FLastDropMode == dmOnNode || selected) canvas.Font().SetColor(clHighlightText);
        } else if (selected && FocusedOrPopup()) {
            canvas.Font().SetColor(clHighlightText);
        }
    }
    UINT format = DT_NOPREFIX | DT_VCENTER | DT_SINGLELINE;
    if (paintInfo.BidiMode != bdLeftToRight) format |= DT_RTLREADING;
    canvas.TextFlags = 0;
    // Called with ttStatic, so a handler can style this text differently from the normal one.
    DoPaintText(node, canvas, paintInfo.Column, ttStatic);
    if (node->States.Contains(vsDisabled) || !Enabled()) canvas.Font().SetColor(FColors->DisabledColor());
    RECT r = paintInfo.ContentRect;
    // The static text gets what the normal text leaves. In a content rectangle from 0 to 200, a
    // left-aligned text with a NodeWidth of 58 and a margin of 4 makes it start at 62.
    if (paintInfo.Alignment == taRightJustify)
        r.right -= paintInfo.NodeWidth + FTextMargin;
    else
        r.left += paintInfo.NodeWidth + FTextMargin;
    HDC dc = TextDC(canvas);
    SetBkMode(dc, (canvas.TextFlags & ETO_OPAQUE) ? OPAQUE : TRANSPARENT);
    DrawTextTree(dc, text, r, format);
}
