// The string tree's content as HTML, rich text, plain ANSI or Unicode text and CSV, for the
// clipboard and drag-and-drop; collected in growable buffers rather than by concatenation.
#include "VirtualTrees.h"

#include "VTPaintHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// Text collected in a buffer that grows in steps of at least 4096 units.
template <class C>
class TBufferedString {
public:
    // Appends a whole string in one copy. The buffer grows first when the text is as long as the
    // free space or longer, so a text that would fill it exactly also makes it grow. RoundUp gives
    // at least the length of the text, so one call of Grow is enough for a text of any size.
    void Add(const std::basic_string<C>& s)
    {
        if (s.size() >= Free()) Grow(RoundUp(s.size()));
        std::memcpy(FData.data() + FPosition, s.data(), s.size() * sizeof(C));
        FPosition += s.size();
    }
    // Writes the two units straight into the buffer without going through Add. The check in front
    // of them is therefore what keeps both writes inside FData.
    void AddNewLine()
    {
        if (Free() < MinFree) Grow(Step);
        FData[FPosition++] = C('\r');
        FData[FPosition++] = C('\n');
    }
    std::basic_string<C> AsString() const { return std::basic_string<C>(FData.data(), FPosition); }

private:
    // Growth step and rounding unit, counted in characters of type C and not in bytes.
    static constexpr size_t Step = 4096;
    // The ANSI builder keeps 3 bytes, the wide one 5 characters free for a line break.
    static constexpr size_t MinFree = sizeof(C) == 1 ? 3 : 5;
    // Rounds up to a multiple of Step: 1 and 4096 both give 4096, 4097 gives 8192, and 0 stays 0.
    static size_t RoundUp(size_t n) { return (n + Step - 1) / Step * Step; }
    size_t Free() const { return FData.size() - FPosition; }
    void Grow(size_t by) { FData.resize(FData.size() + by); }

    // The size of FData is the capacity handed out so far, and only the first FPosition units are
    // text. AsString cuts there, so the zeros that resize puts behind the text don't reach the
    // result.
    std::vector<C> FData;
    size_t FPosition = 0;
};
using TBufferedAnsiString = TBufferedString<char>;
using TWideBufferedString = TBufferedString<wchar_t>;

// UTF-8 of a UTF-16 text; a surrogate that is not part of a pair is left out.
std::string UTF8(const std::wstring& s)
{
    // A UTF-16 unit needs at most three bytes here, and a surrogate pair four for its two units,
    // so the reserved space is not exceeded while appending. The surplus is given back at the end.
    std::string out;
    out.reserve(s.size() * 6);
    for (size_t i = 0; i < s.size(); ++i) {
        // The cast to 16 bits keeps a unit from being sign-extended or carrying higher bits into
        // the range tests below.
        uint32_t c = static_cast<uint16_t>(s[i]);
        if (c >= 0xD800 && c <= 0xDFFF) {
            // A high surrogate at the end of the text gets 0 as its partner, which fails the test
            // for a low surrogate, so it is dropped without reading past the end. Only the
            // unpaired unit is skipped; the one behind it is examined on its own in the next
            // round.
            const uint32_t low = i + 1 < s.size() ? static_cast<uint16_t>(s[i + 1]) : 0;
            if (c > 0xDBFF || low < 0xDC00 || low > 0xDFFF) continue;
            // Both halves carry ten bits above 0x10000. D83D DE00 gives (0x3D << 10) + 0x200 +
            // 0x10000 = 0x1F600, which the last branch below writes as F0 9F 98 80. The extra step
            // of i then passes over the low half.
            c = ((c - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes carry 5 + 6 bits: 0xE9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4 + 6 + 6 bits: 0x20AC becomes E2 82 AC. Surrogates can't arrive
            // here, since they were combined or dropped above.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out.shrink_to_fit();
    return out;
}

std::string HTMLColor(TColor color)
{
    // ColorToRGB comes first because a TColor may name a system colour, such as clBtnFace for the
    // header cells, which has no red, green and blue parts of its own. A COLORREF holds red in its
    // lowest byte, so the parts are taken out one by one: 0x000000FF becomes #ff0000.
    const COLORREF rgb = ColorToRGB(color);
    return Format("#%.2x%.2x%.2x", GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

std::string HTMLAlign(TAlignment alignment)
{
    // The leading space is part of the result, so callers can append it directly behind the
    // previous attribute.
    if (alignment == taRightJustify) return " align=right";
    if (alignment == taCenter) return " align=center";
    return " align=left";
}

// Text for HTML: UTF-8 with the characters of the markup written as references.
std::string HTMLText(const std::wstring& text)
{
    std::string out;
    // Escaping byte by byte after the conversion is sound because the bytes of a multi-byte UTF-8
    // sequence are all 0x80 or above and can't be mistaken for one of the four markup characters.
    for (char c : UTF8(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// A named style sheet entry, or without a name an inline style attribute; the font name is
// quoted with single quotes there, since the attribute itself is in double quotes.
std::string WriteStyle(const std::string& name, TFont& font)
{
    std::string s = name.empty() ? " style=\"{font:" : "." + name + "{font:";
    if (font.Style().Contains(fsUnderline)) s += " underline";
    if (font.Style().Contains(fsItalic)) s += " italic";
    if (font.Style().Contains(fsBold)) s += " bold";
    const char* const quote = name.empty() ? "'" : "\"";
    const std::string fontName = HTMLText(AnsiToWide(font.Name()));
    // A size of zero or more is written in points; for a negative one the font's height is written
    // in pixels instead.
    if (font.Size() >= 0)
        s += Format(" %dpt %s%s%s;", font.Size(), quote, fontName, quote);
    else
        s += Format(" %dpx %s%s%s;", font.Height(), quote, fontName, quote);
    s += "color:" + HTMLColor(font.Color()) + ";}";
    if (name.empty()) s += "\"";
    return s;
}

// Surrounded by double quotes, inner ones doubled.
template <class S>
S Quoted(const S& text)
{
    // The text a"b comes out as "a""b", and an empty text as a pair of quotes.
    S out(1, '"');
    for (auto c : text) {
        out += c;
        if (c == '"') out += c;
    }
    out += '"';
    return out;
}

// A font name in the font table: the characters that RTF reserves are escaped.
std::string RTFName(const std::string& name)
{
    std::string out;
    for (char c : name) {
        if (c == '\\' || c == '{' || c == '}') out += '\\';
        out += c;
    }
    return out;
}

// The running RTF state: fonts and colours in order of first use, and what is current.
struct TRTFWriter {
    // Holds only the body. The font and colour tables must stand before it in the document but are
    // known only after the last text, so Document puts them in front at the end.
    TBufferedAnsiString Buffer;
    // The position in this list is the number used by \f in the body, so entries may be appended
    // but not removed or reordered once text has been written.
    std::vector<std::string> Fonts;
    std::vector<COLORREF> Colors;
    // What the body last switched to. The start value -1 is no valid index, so the first text
    // written names its font and its colour. These values carry over from cell to cell, because
    // \pard resets paragraph properties but not the font, colour or size.
    int32_t CurrentFont = -1, CurrentColor = -1, CurrentSize = -1;

    // Appends one run of text. Underline, italic and bold are switched on before it and off after
    // it, while font, colour and size are written only when they differ from the previous run. An
    // empty text leaves the buffer, the lists and the current values as they were.
    void TextPlusFont(const std::wstring& text, TFont& font)
    {
        if (text.empty()) return;
        const TFontStyles style = font.Style();
        if (style.Contains(fsUnderline)) Buffer.Add("\\ul");
        if (style.Contains(fsItalic)) Buffer.Add("\\i");
        if (style.Contains(fsBold)) Buffer.Add("\\b");
        const int32_t fontIndex = IndexOf(Fonts, font.Name());
        if (fontIndex != CurrentFont) {
            CurrentFont = fontIndex;
            Buffer.Add("\\f" + IntToStr(fontIndex));
        }
        const int32_t colorIndex = IndexOf(Colors, ColorToRGB(font.Color()));
        if (colorIndex != CurrentColor) {
            CurrentColor = colorIndex;
            // The colour table opens with an empty entry 0, the default colour, so the entry at
            // list index 0 is addressed as \cf1.
            Buffer.Add("\\cf" + IntToStr(colorIndex + 1));
        }
        if (font.Size() != CurrentSize) {
            CurrentSize = font.Size();
            // RTF counts font sizes in half points: 10 points become \fs20.
            Buffer.Add("\\fs" + IntToStr(CurrentSize * 2));
        }
        // The space ends the last control word and is not part of the text.
        Buffer.Add(" ");
        for (wchar_t c : text) {
            if (c == L'\n')
                Buffer.Add("{\\par}");
            else if (c != L'\r')
                Buffer.Add("\\u" + IntToStr(static_cast<int16_t>(c)) + "\\'3f");
        }
        if (style.Contains(fsUnderline)) Buffer.Add("\\ul0");
        if (style.Contains(fsItalic)) Buffer.Add("\\i0");
        if (style.Contains(fsBold)) Buffer.Add("\\b0");
    }

    // To be called after the last TextPlusFont, since a font or colour used later would be missing
    // from the tables.
    std::string Document() const
    {
        std::string s = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1043{\\fonttbl";
        for (size_t i = 0; i < Fonts.size(); ++i)
            s += Format("{\\f%d %s;}", static_cast<int32_t>(i), RTFName(Fonts[i]));
        s += "}{\\colortbl;";
        for (COLORREF c : Colors) s += Format("\\red%d\\green%d\\blue%d;", GetRValue(c), GetGValue(c), GetBValue(c));
        return s + "}" + Buffer.AsString() + "}";
    }

private:
    // A new entry counts as a change even when the current index happened to be the same.
    template <class T>
    int32_t IndexOf(std::vector<T>& list, const T& value)
    {
        // A linear search is enough for the few fonts and colours of a tree. The index returned
        // stays valid because entries are only appended.
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == value) return static_cast<int32_t>(i);
        list.push_back(value);
        return static_cast<int32_t>(list.size() - 1);
    }
};

// Twips of a pixel distance on the screen, rounded half to even.
int32_t Twips(int32_t pixels)
{
    // An inch has 1440 twips, so at 96 pixels per inch a pixel is 15 twips and 100 pixels are
    // 1500. The product is formed in floating point, so a wide row can't overflow an integer.
    return static_cast<int32_t>(std::nearbyint(pixels * 1440.0 / TFont::PixelsPerInch()));
}

std::string ListSeparator()
{
    char buffer[8] = {};
    // The returned length includes the terminating zero, so more than 1 means that there is at
    // least one character. Only the first one is used. A failed call returns 0 and an empty
    // separator 1, and both lead to the comma.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, buffer, sizeof(buffer)) > 1) return std::string(1, buffer[0]);
    return ",";
}

HGLOBAL GlobalBlock(const void* data, size_t size)
{
    // The clipboard requires movable memory, which has to be locked to get an address. The caller
    // owns the block returned; on failure the result is null and nothing stays allocated.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, size);
    if (!block) return nullptr;
    if (void* p = GlobalLock(block)) {
        std::memcpy(p, data, size);
        GlobalUnlock(block);
        return block;
    }
    GlobalFree(block);
    return nullptr;
}

// The CF_HTML envelope around a fragment: a 97-byte header of offsets, then the document.
std::string HTMLEnvelope(const std::string& fragment)
{
    // These constants are the byte lengths of the literals below and must change with them. The
    // header lines take 13 + 20 + 18 + 24 + 22 = 97 bytes, the document up to and including the
    // start marker another 172, which gives 269, and the end marker with the closing tags takes
    // 32. A fragment of 100 bytes thus has EndFragment 369 and EndHTML 401.
    constexpr int32_t StartHTML = 97, StartFragment = 269, TrailerLength = 32;
    const auto length = static_cast<int32_t>(fragment.size());
    std::string s = "Version:1.0\r\n";
    // Eight digits with leading zeros keep the header at the same length whatever the offsets are.
    s += Format("%s%.8d\r\n", "StartHTML:", StartHTML);
    s += Format("%s%.8d\r\n", "EndHTML:", StartFragment + length + TrailerLength);
    s += Format("%s%.8d\r\n", "StartFragment:", StartFragment);
    s += Format("%s%.8d\r\n", "EndFragment:", StartFragment + length);
    s += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">";
    s += "<html><head><META http-equiv=Content-Type content=\"text/html; charset=utf-8\"></head><body>"
         "<!--StartFragment-->";
    return s + fragment + "<!--EndFragment--></body></html>";
}

} // namespace

// --- Sources, filter and events --------------------------------------------------------------------------

PVirtualNode TCustomVirtualStringTree::GetTextSourceStart(TVTTextSource source, TGetNextNodeProc& getNext)
{
    // The first node and the step function are chosen together, since both must follow the same
    // set of nodes. An empty source gives a null start, and getNext is set even then. The function
    // captures this tree and must not outlive it.
    switch (source) {
    case tsoInitialized:
        getNext = [this](PVirtualNode node) { return GetNextInitializedNode(node); };
        return GetFirstInitializedNode();
    case tsoSelected:
        getNext = [this](PVirtualNode node) { return GetNextSelectedNode(node); };
        return GetFirstSelectedNode();
    case tsoCutCopySet:
        getNext = [this](PVirtualNode node) { return GetNextCutCopyNode(node); };
        return GetFirstCutCopyNode();
    case tsoVisible:
        getNext = [this](PVirtualNode node) { return GetNextVisibleNode(node); };
        return GetFirstVisibleNode();
    default:
        getNext = [this](PVirtualNode node) { return GetNextNode(node); };
        return GetFirstNode();
    }
}

bool TCustomVirtualStringTree::CanExportNode(PVirtualNode node) const
{
    switch (FOptions->ExportMode()) {
    // The two modes are not complements: a node in any other check state is exported in neither of
    // them.
    case emChecked: return node->CheckState == csCheckedNormal;
    case emUnchecked: return node->CheckState == csUncheckedNormal;
    default: return true;
    }
}

int32_t TCustomVirtualStringTree::MaxSourceLevel(TVTTextSource source, bool filtered)
{
    // This is a complete pass over the source before the export's own pass. With filtered set,
    // nodes that the export mode excludes don't count, but nodes that OnBeforeNodeExport later
    // refuses still do. An empty source gives 0.
    int32_t level = 0;
    TGetNextNodeProc next;
    for (PVirtualNode node = GetTextSourceStart(source, next); node; node = next(node))
        if (!filtered || CanExportNode(node)) level = std::max(level, static_cast<int32_t>(GetNodeLevel(node)));
    return level;
}

void TCustomVirtualStringTree::DoBeforeTreeExport(TVTExportType exportType)
{
    // As in the other export events, an unset handler is passed over. The tree events enclose the
    // whole export, header included.
    if (OnBeforeTreeExport) OnBeforeTreeExport(this, exportType);
}

void TCustomVirtualStringTree::DoAfterTreeExport(TVTExportType exportType)
{
    if (OnAfterTreeExport) OnAfterTreeExport(this, exportType);
}

void TCustomVirtualStringTree::DoBeforeHeaderExport(TVTExportType exportType)
{
    if (OnBeforeHeaderExport) OnBeforeHeaderExport(this, exportType);
}

void TCustomVirtualStringTree::DoAfterHeaderExport(TVTExportType exportType)
{
    if (OnAfterHeaderExport) OnAfterHeaderExport(this, exportType);
}

void TCustomVirtualStringTree::DoBeforeColumnExport(TVTExportType exportType, TVirtualTreeColumn* column)
{
    // The column events belong to the header cells and are fired by the HTML and RTF exports; the
    // plain text export has none.
    if (OnBeforeColumnExport) OnBeforeColumnExport(this, exportType, column);
}

void TCustomVirtualStringTree::DoColumnExport(TVTExportType exportType, TVirtualTreeColumn* column)
{
    if (OnColumnExport) OnColumnExport(this, exportType, column);
}

void TCustomVirtualStringTree::DoAfterColumnExport(TVTExportType exportType, TVirtualTreeColumn* column)
{
    if (OnAfterColumnExport) OnAfterColumnExport(this, exportType, column);
}

bool TCustomVirtualStringTree::DoBeforeNodeExport(TVTExportType exportType, PVirtualNode node)
{
    // Without a handler the node is exported. When the handler returns false, the exporters skip
    // the row and also the two later events for that node.
    return !OnBeforeNodeExport || OnBeforeNodeExport(this, exportType, node);
}

void TCustomVirtualStringTree::DoNodeExport(TVTExportType exportType, PVirtualNode node)
{
    // Fired when the cells of the node are already in the buffer, with DoAfterNodeExport directly
    // behind it.
    if (OnNodeExport) OnNodeExport(this, exportType, node);
}

void TCustomVirtualStringTree::DoAfterNodeExport(TVTExportType exportType, PVirtualNode node)
{
    if (OnAfterNodeExport) OnAfterNodeExport(this, exportType, node);
}

// --- HTML ------------------------------------------------------------------------------------------------

std::string TCustomVirtualStringTree::ContentToHTML(TVTTextSource source, const std::wstring& caption)
{
    TBufferedAnsiString buffer;
    TCanvas& canvas = Canvas();
    const TFontChangeWatch watch(*this, canvas);
    DoBeforeTreeExport(etHTML);

    const std::string cellPadding = Format("padding-left:%dpx;padding-right:%0:dpx;", FMargin);
    const std::string indentWidth = IntToStr(FIndent);
    std::string tableAttributes = " ";
    if (!caption.empty()) tableAttributes += "caption=\"" + HTMLText(caption) + "\"";
    if (FBorderStyle != bsNone) tableAttributes += Format(" border=\"%d\" frame=box", BorderWidth() + 1);

    buffer.Add("<META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
    buffer.Add("<style type=\"text/css\">");
    buffer.AddNewLine();
    buffer.Add(WriteStyle("default", Font()));
    buffer.AddNewLine();
    buffer.Add(WriteStyle("header", FHeader->Font()));
    buffer.AddNewLine();
    const TVTPaintOptions paintOptions = FOptions->PaintOptions();
    const std::string lineStyle = FLineStyle == lsSolid ? "solid;" : "dotted;";
    if (paintOptions.Contains(toShowHorzGridLines))
        buffer.Add(".noborder{border-style:" + lineStyle + " border-bottom:1;border-left:0;border-right:0; border-top:0;");
    else
        buffer.Add(".noborder{border-style:none;");
    // Both branches above leave the style rule open; the padding and the closing brace are added
    // here.
    buffer.Add(cellPadding + "}");
    buffer.AddNewLine();
    buffer.Add(".normalborder {border-top:none; border-left:none; vertical-align:top;" +
               (paintOptions.Contains(toShowVertGridLines) ? "border-right:1 " + lineStyle : "border-right:none;") +
               (paintOptions.Contains(toShowHorzGridLines) ? "border-bottom:1 " + lineStyle : "border-bottom:none;") +
               cellPadding + "}" + "</style>");
    buffer.AddNewLine();
    buffer.Add("<table class=\"default\" bgcolor=" + HTMLColor(Color()) + tableAttributes +
               " cellspacing=\"0\" cellpadding=" + IntToStr(FMargin) + ">");
    buffer.AddNewLine();

    const bool useColumns = FHeader->UseColumns();
    const TColumnsArray columns = useColumns ? FHeader->Columns().GetVisibleColumns() : TColumnsArray{};
    // Level of the deepest node that passes the filter. The main column is laid out as maxLevel +
    // 1 table columns, one for each possible indent and one for the text, so this must be known
    // before the header is written.
    const int32_t maxLevel = MaxSourceLevel(source, true);
    const TColumnIndex mainColumn = FHeader->MainColumn();

    if (useColumns) {
        DoBeforeHeaderExport(etHTML);
        buffer.Add("<tr class=\"header\" style=\"" + cellPadding + "\">");
        buffer.AddNewLine();
        for (TVirtualTreeColumn* column : columns) {
            DoBeforeColumnExport(etHTML, column);
            std::string cell = "<th height=\"" + IntToStr(FHeader->Height()) + "px\"";
            TAlignment alignment = column->CaptionAlignment();
            if (column->BiDiMode() != bdLeftToRight) {
                ChangeBiDiModeAlignment(alignment);
                cell += " dir=\"rtl\"";
            }
            cell += HTMLAlign(alignment);
            // The caption spans all the table columns that the main column is split into,
            // otherwise the captions behind it would stand above the wrong cells.
            if (maxLevel > 0 && column->Index() == mainColumn) cell += " colspan=\"" + IntToStr(maxLevel + 1) + "\"";
            cell += " bgcolor=" + HTMLColor(clBtnFace) + " width=\"" + IntToStr(column->Width()) + "px\">";
            if (!column->Text().empty()) cell += HTMLText(column->Text());
            buffer.Add(cell + "</th>");
            DoColumnExport(etHTML, column);
            DoAfterColumnExport(etHTML, column);
        }
        buffer.Add("</tr>");
        buffer.AddNewLine();
        DoAfterHeaderExport(etHTML);
    }

    TGetNextNodeProc next;
    for (PVirtualNode node = GetTextSourceStart(source, next); node; node = next(node)) {
        // The export mode is tested first, so the handler is not asked about nodes that are
        // excluded anyway.
        if (!CanExportNode(node) || !DoBeforeNodeExport(etHTML, node)) continue;
        const auto level = static_cast<int32_t>(GetNodeLevel(node));
        const std::string height = IntToStr(node->NodeHeight);
        buffer.Add(" <tr class=\"default\">");
        buffer.AddNewLine();
        // Without columns a row has a single cell, handled as the main one and read with NoColumn.
        const size_t cellCount = useColumns ? columns.size() : 1;
        for (size_t i = 0; i < cellCount; ++i) {
            TVirtualTreeColumn* column = useColumns ? columns[i] : nullptr;
            const TColumnIndex index = column ? column->Index() : NoColumn;
            // Each cell starts from the tree's own font, so a change made for the previous cell
            // doesn't carry over. The flag is cleared after the assignment, which would otherwise
            // count as a change itself; DoPaintText then gets its chance to alter the canvas font.
            canvas.Font().Assign(Font());
            SetFontChangedFlag(false);
            DoPaintText(node, canvas, index, ttNormal);
            // True whenever there is no column, so the two places below that read column->Color()
            // run only with a valid pointer.
            const bool parentColor = !column || column->Options().Contains(coParentColor);
            const bool isMain = !column || index == mainColumn;
            if (isMain) {
                // One empty cell for each level of indent.
                for (int32_t l = 0; l < level; ++l) {
                    if (parentColor)
                        buffer.Add(l == 0 ? " <td height=\"" + height + "px\">&nbsp;</td>" : " <td>&nbsp;</td>");
                    else
                        buffer.Add("<td class=\"noborder\" width=\"" + indentWidth + "\" height=\"" + height + "px\"" +
                                   " bgcolor=" + HTMLColor(column->Color()) + ">&nbsp;</td>");
                }
            }
            // The inline style is written only for a font changed for this cell; otherwise the
            // style of the default class applies and the output stays smaller.
            std::string cell = FontChangedFlag()
                                   ? " <td class=\"normalborder\" " + WriteStyle({}, canvas.Font()) + " height=\"" + height
                                   : " <td class=\"normalborder\"  height=\"" + height;
            cell += "px\"";
            TAlignment alignment = column ? column->Alignment() : FAlignment;
            if ((column ? column->BiDiMode() : BiDiMode()) != bdLeftToRight) {
                ChangeBiDiModeAlignment(alignment);
                cell += " dir=\"rtl\"";
            }
            cell += HTMLAlign(alignment);
            // Indent cells and span add up to maxLevel + 1 in every row: with maxLevel 3, a node
            // at level 1 has one indent cell and a span of 3. At the deepest level the span would
            // be 1 and is left out.
            if (isMain && maxLevel > 0 && level < maxLevel)
                cell += " colspan=\"" + IntToStr(maxLevel - level + 1) + "\"";
            if (!parentColor) cell += " bgcolor=" + HTMLColor(column->Color());
            buffer.Add(cell + ">" + HTMLText(GetText(node, index)) + "</td>");
        }
        DoNodeExport(etHTML, node);
        DoAfterNodeExport(etHTML, node);
        buffer.Add(" </tr>");
        buffer.AddNewLine();
    }
    buffer.Add("</table>");
    DoAfterTreeExport(etHTML);
    return buffer.AsString();
}

// --- Rich text -------------------------------------------------------------------------------------------

std::string TCustomVirtualStringTree::ContentToRTF(TVTTextSource source)
{
    TRTFWriter rtf;
    TBufferedAnsiString& buffer = rtf.Buffer;
    TCanvas& canvas = Canvas();
    const TFontChangeWatch watch(*this, canvas);
    DoBeforeTreeExport(etRTF);

    const bool useColumns = FHeader->UseColumns();
    const TColumnsArray columns = useColumns ? FHeader->Columns().GetVisibleColumns() : TColumnsArray{};
    const TColumnIndex mainColumn = FHeader->MainColumn();

    // Opens the one row definition of the table. The rows that follow carry no \trowd of their own
    // and keep these cell edges.
    buffer.Add("\\uc1\\trowd\\trgaph70");
    if (useColumns) {
        int32_t total = 0;
        for (TVirtualTreeColumn* column : columns) {
            // \cellx takes the right edge of a cell and not its width, so the widths are summed
            // up. Converting the sum keeps rounding errors from adding up: widths of 100 and 50
            // pixels at 96 pixels per inch give 1500 and 2250.
            total += column->Width();
            buffer.Add("\\cellx" + IntToStr(Twips(total)));
        }
        DoBeforeHeaderExport(etRTF);
        buffer.Add("\\pard\\intbl");
        for (TVirtualTreeColumn* column : columns) {
            DoBeforeColumnExport(etRTF, column);
            TAlignment alignment = column->CaptionAlignment();
            if (column->BiDiMode() != bdLeftToRight) ChangeBiDiModeAlignment(alignment);
            if (alignment == taRightJustify) buffer.Add("\\qr");
            if (alignment == taCenter) buffer.Add("\\qc");
            rtf.TextPlusFont(column->Text(), FHeader->Font());
            buffer.Add("\\cell");
            DoColumnExport(etRTF, column);
            DoAfterColumnExport(etRTF, column);
        }
        buffer.Add("\\row");
        DoAfterHeaderExport(etRTF);
    } else {
        // Without columns the row is one cell as wide as the client area.
        buffer.Add("\\cellx" + IntToStr(Twips(ClientWidth())));
    }

    // The indent string is rebuilt only when the level differs from that of the last exported
    // node. The value -1 matches no level, so the first node sets it.
    int32_t lastLevel = -1;
    std::string tabs;
    TGetNextNodeProc next;
    for (PVirtualNode node = GetTextSourceStart(source, next); node; node = next(node)) {
        if (!CanExportNode(node) || !DoBeforeNodeExport(etRTF, node)) continue;
        const auto level = static_cast<int32_t>(GetNodeLevel(node));
        const size_t cellCount = useColumns ? columns.size() : 1;
        for (size_t i = 0; i < cellCount; ++i) {
            TVirtualTreeColumn* column = useColumns ? columns[i] : nullptr;
            const TColumnIndex index = column ? column->Index() : NoColumn;
            const std::wstring text = GetText(node, index);
            // \pard drops the alignment of the previous cell, so left alignment needs no control
            // word; \intbl must follow it to keep the paragraph in the table.
            buffer.Add("\\pard\\intbl");
            TAlignment alignment = column ? column->Alignment() : FAlignment;
            if ((column ? column->BiDiMode() : BiDiMode()) != bdLeftToRight)
                ChangeBiDiModeAlignment(alignment);
            if (alignment == taRightJustify) buffer.Add("\\qr");
            if (alignment == taCenter) buffer.Add("\\qc");
            canvas.Font().Assign(Font());
            SetFontChangedFlag(false);
            DoPaintText(node, canvas, index, ttNormal);
            if (!column || index == mainColumn) {
                if (level != lastLevel) {
                    lastLevel = level;
                    tabs.clear();
                    for (int32_t l = 0; l < level; ++l) tabs += "\\tab";
                }
                // The space ends the last \tab; a node at level 2 gets \tab\tab and a space in
                // front of its text.
                if (level > 0) buffer.Add(tabs + " ");
            }
            rtf.TextPlusFont(text, canvas.Font());
            buffer.Add("\\cell");
        }
        buffer.Add("\\row");
        DoNodeExport(etRTF, node);
        DoAfterNodeExport(etRTF, node);
    }
    // A paragraph without \intbl closes the table.
    buffer.Add("\\pard\\par");
    DoAfterTreeExport(etRTF);
    // The tables are complete only now that the last cell has been written.
    return rtf.Document();
}

// --- Plain text ------------------------------------------------------------------------------------------

std::string TCustomVirtualStringTree::ContentToText(TVTTextSource source, char separator)
{
    return ContentToText(source, std::string(1, separator));
}

// The one layout of both plain texts. The ANSI one filters the nodes, fires the export events and
// quotes a text that holds a double quote too; the wide one does none of these, and repeats the
// separator for indents as the ANSI code page has it.
template <class S>
S TCustomVirtualStringTree::ContentToPlainText(TVTTextSource source, const S& separator)
{
    constexpr bool ansi = std::is_same_v<S, std::string>;
    using C = typename S::value_type;
    const auto convert = [](const std::wstring& text) -> S {
        if constexpr (ansi)
            return WideToAnsi(text);
        else
            return text;
    };
    // Does nothing for the wide text, so the loop below can call it for both.
    const auto exported = [this](PVirtualNode node) {
        if constexpr (ansi) {
            DoNodeExport(etText, node);
            DoAfterNodeExport(etText, node);
        }
    };
    TBufferedString<C> buffer;
    if constexpr (ansi) DoBeforeTreeExport(etText);
    // Counts all nodes of the source, so no node written below is deeper than tabs allows and
    // maxLevel - level doesn't become negative.
    const int32_t maxLevel = MaxSourceLevel(source, false);
    S tabSeparator = separator;
    if constexpr (!ansi) tabSeparator = AnsiToWide(WideToAnsi(separator));
    S tabs;
    for (int32_t l = 0; l < maxLevel; ++l) tabs += tabSeparator;
    // Takes as many separators as levels are asked for from the front of tabs, which holds
    // maxLevel of them, instead of building a string for each node.
    const auto indent = [&](int32_t levels) { return tabs.substr(0, static_cast<size_t>(levels) * separator.size()); };

    const bool useColumns = FHeader->UseColumns();
    const TColumnsArray columns = useColumns ? FHeader->Columns().GetVisibleColumns() : TColumnsArray{};
    const TColumnIndex mainColumn = FHeader->MainColumn();
    // The captions; the main column's is followed by room for the deepest indent.
    if (useColumns) {
        for (size_t i = 0; i < columns.size(); ++i) {
            buffer.Add(convert(columns[i]->Text()));
            // Leaves before the padding and the separator, so the caption line doesn't end with
            // either.
            if (i + 1 == columns.size()) break;
            if (columns[i]->Index() == mainColumn) buffer.Add(tabs);
            buffer.Add(separator);
        }
        buffer.AddNewLine();
    }

    TGetNextNodeProc next;
    for (PVirtualNode node = GetTextSourceStart(source, next); node; node = next(node)) {
        if constexpr (ansi) {
            if (!CanExportNode(node) || !DoBeforeNodeExport(etText, node)) continue;
        }
        const auto level = static_cast<int32_t>(GetNodeLevel(node));
        if (!useColumns) {
            buffer.Add(indent(level) + convert(GetText(node, NoColumn)));
            buffer.AddNewLine();
            exported(node);
            continue;
        }
        // The cells; the main column's text between its indent and its padding.
        for (size_t i = 0; i < columns.size(); ++i) {
            const TColumnIndex index = columns[i]->Index();
            S text = convert(GetText(node, index));
            // An empty separator would be found in any text and make every cell quoted, hence the
            // test in front. With a semicolon as separator, a;b becomes "a;b".
            if ((!separator.empty() && text.find(separator) != S::npos) || (ansi && text.find(C('"')) != S::npos))
                text = Quoted(text);
            // Added after the quoting, so that the separators of the indent stay outside the
            // quotes and count as empty fields. The main column thus takes maxLevel + 1 fields in
            // every row: with maxLevel 2 and a semicolon, text a at level 1 is written as ;a; and
            // at level 0 as a;; before the next column's separator.
            if (index == mainColumn) text = indent(level) + text + indent(maxLevel - level);
            buffer.Add(text);
            if (i + 1 < columns.size()) buffer.Add(separator);
        }
        exported(node);
        buffer.AddNewLine();
    }
    if constexpr (ansi) DoAfterTreeExport(etText);
    return buffer.AsString();
}

std::string TCustomVirtualStringTree::ContentToText(TVTTextSource source, const std::string& separator)
{
    return ContentToPlainText(source, separator);
}

std::wstring TCustomVirtualStringTree::ContentToUnicode(TVTTextSource source, const std::wstring& separator)
{
    return ContentToPlainText(source, separator);
}

// --- Clipboard blocks ------------------------------------------------------------------------------------

HGLOBAL TCustomVirtualStringTree::ContentToClipboard(uint16_t format, TVTTextSource source)
{
    // The result is a block owned by the caller, or null for an unknown format as well as for a
    // failed allocation.
    std::string text;
    if (format == CF_TEXT)
        text = ContentToText(source, '\t');
    else if (format == CF_UNICODETEXT) {
        const std::wstring wide = ContentToUnicode(source, L"\t");
        // Returned from here because the size is counted in wide characters, terminating zero
        // included; the other formats share the byte-sized block at the end.
        return GlobalBlock(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    } else if (format == CF_CSVTEXT)
        text = ContentToText(source, ListSeparator());
    else if (format == CF_RICHTEXT || format == CF_RICHTEXTNOOBJECTS)
        text = ContentToRTF(source);
    else if (format == CF_HTMLFORMAT)
        text = HTMLEnvelope(ContentToHTML(source));
    else
        return nullptr;
    // The extra byte copies the terminating zero, by which readers of these text formats find the
    // end.
    return GlobalBlock(text.c_str(), text.size() + 1);
}
