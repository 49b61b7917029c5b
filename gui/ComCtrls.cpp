/*
 * Wraps the Windows rich edit, progress bar and status bar as controls driven by window messages.
 * The progress bar and the status panels keep their values in fields, so they can be set before a
 * window exists; CreateHandleState sends them to each new window and the setters pass on later
 * changes. The rich edit's text, selection and formatting live in the window itself, and
 * TTextAttributes and TRichEditStrings are views that ask it each time. Line edits go through the
 * selection, so inserting or deleting a line moves the caret.
 */
#include "ComCtrls.h"

#include "FaultTrap.h"
#include "Format.h"
#include "RTLConsts.h"
#include "Streams.h"

#include <commctrl.h>

#include <algorithm>
#include <fstream>

namespace {

// The rich edit's window class lives in its own library.
void LoadRichEdit()
{
    // Loading the library registers the class. The handle is never freed, so the class stays
    // available to every later rich edit.
    static const HMODULE library = LoadLibraryA("riched20.dll");
    if (!library) RaiseLastOSError();
}

// Called by the control, perhaps many times, while Content streams out; cookie carries the address
// of Content's string. Returning 0 asks for the next piece, a nonzero value stops.
DWORD CALLBACK AppendToString(DWORD_PTR cookie, LPBYTE buffer, LONG count, LONG* done)
{
    try {
        reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(count));
    } catch (...) {
        // Not across the rich edit's frames: the text is refused, which ends the streaming.
        TrapCallbackException("the rich edit's streaming out");
        *done = 0;
        return 1;
    }
    *done = count;
    return 0;
}

} // namespace

// --- TTextAttributes -------------------------------------------------------------------------------

CHARFORMAT2A TTextAttributes::Get() const
{
    CHARFORMAT2A format{};
    format.cbSize = sizeof(format);
    SendMessageA(FEdit.Handle(), EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return format;
}

// Only the attributes named in dwMask are applied, so callers set one and leave the rest of the
// selection's formatting alone. With an empty selection the format applies to text typed next at
// the caret.
void TTextAttributes::Set(CHARFORMAT2A& format)
{
    format.cbSize = sizeof(format);
    SendMessageA(FEdit.Handle(), EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

TColor TTextAttributes::Color() const
{
    const CHARFORMAT2A format = Get();
    // Text in automatic colour follows the system's window text colour, so it maps to
    // clWindowText, and SetColor maps it back.
    return (format.dwEffects & CFE_AUTOCOLOR) ? clWindowText : static_cast<TColor>(format.crTextColor);
}

void TTextAttributes::SetColor(TColor color)
{
    CHARFORMAT2A format{};
    format.dwMask = CFM_COLOR;
    if (color == clWindowText) format.dwEffects = CFE_AUTOCOLOR;
    else format.crTextColor = ColorToRGB(color);
    Set(format);
}

TFontStyles TTextAttributes::Style() const
{
    const CHARFORMAT2A format = Get();
    TFontStyles style;
    if (format.dwEffects & CFE_BOLD) style.Include(fsBold);
    if (format.dwEffects & CFE_ITALIC) style.Include(fsItalic);
    if (format.dwEffects & CFE_UNDERLINE) style.Include(fsUnderline);
    if (format.dwEffects & CFE_STRIKEOUT) style.Include(fsStrikeOut);
    return style;
}

void TTextAttributes::SetStyle(TFontStyles style)
{
    CHARFORMAT2A format{};
    // All four bits are in the mask, so a style missing from the set is switched off: passing only
    // fsBold on italic text leaves it bold and upright.
    format.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
    if (style.Contains(fsBold)) format.dwEffects |= CFE_BOLD;
    if (style.Contains(fsItalic)) format.dwEffects |= CFE_ITALIC;
    if (style.Contains(fsUnderline)) format.dwEffects |= CFE_UNDERLINE;
    if (style.Contains(fsStrikeOut)) format.dwEffects |= CFE_STRIKEOUT;
    Set(format);
}

std::string TTextAttributes::Name() const { return Get().szFaceName; }

void TTextAttributes::SetName(const std::string& name)
{
    CHARFORMAT2A format{};
    format.dwMask = CFM_FACE;
    lstrcpynA(format.szFaceName, name.c_str(), LF_FACESIZE);
    Set(format);
}

// Twenty twips make a point; the division drops fractions, so 210 twips (10.5 points) reads as 10.
int32_t TTextAttributes::Size() const { return Get().yHeight / 20; }   // twips

void TTextAttributes::SetSize(int32_t points)
{
    CHARFORMAT2A format{};
    format.dwMask = CFM_SIZE;
    format.yHeight = points * 20;
    Set(format);
}

// --- TRichEditStrings ---------------------------------------------------------------------------

int32_t TRichEditStrings::Count() const
{
    HWND w = FEdit.Handle();
    // An empty control still reports one line, of length 0, and so counts as 0; "a\rb\r" reports 3
    // and counts as 2. EM_LINELENGTH takes a character position, not a line number, hence the
    // EM_LINEINDEX inside.
    auto count = static_cast<int32_t>(SendMessageA(w, EM_GETLINECOUNT, 0, 0));
    // The empty line after a final line break is no line of its own.
    if (count > 0 && SendMessageA(w, EM_LINELENGTH, static_cast<WPARAM>(SendMessageA(w, EM_LINEINDEX, count - 1, 0)), 0) == 0) --count;
    return count;
}

std::string TRichEditStrings::Strings(int32_t index) const
{
    if (index < 0 || index >= Count()) throw EListError(Format(SListIndexError, index));
    HWND w = FEdit.Handle();
    const auto start = SendMessageA(w, EM_LINEINDEX, static_cast<WPARAM>(index), 0);
    const auto length = SendMessageA(w, EM_LINELENGTH, static_cast<WPARAM>(start), 0);
    // EM_GETLINE expects the buffer size in its first WORD and writes no terminator. The extra two
    // bytes make room for that WORD even on an empty line: length 5 gives a buffer of 7, and the
    // returned count trims it.
    std::string line(static_cast<size_t>(std::max<LRESULT>(length, 0)) + sizeof(WORD), '\0');
    *reinterpret_cast<WORD*>(line.data()) = static_cast<WORD>(line.size());
    const auto got = SendMessageA(w, EM_GETLINE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(line.data()));
    line.resize(static_cast<size_t>(got));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

void TRichEditStrings::Insert(int32_t index, const std::string& s)
{
    const int32_t count = Count();
    if (index < 0 || index > count) throw EListError(Format(SListIndexError, index));
    HWND w = FEdit.Handle();
    int32_t at;
    std::string text = s + "\r";
    // Before an existing line the new text brings its break behind it. At the end it depends on
    // the last line: adding b to "a" gives "a\rb", adding it to "a\r" gives "a\rb\r".
    if (index < count) {
        at = static_cast<int32_t>(SendMessageA(w, EM_LINEINDEX, static_cast<WPARAM>(index), 0));
    } else {
        at = FEdit.GetTextLen();
        // Appending after a last line that has no line break yet.
        if (at > 0 && SendMessageA(w, EM_LINELENGTH, static_cast<WPARAM>(at), 0) > 0) text = "\r" + s;
    }
    CHARRANGE range{at, at};
    SendMessageA(w, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    SendMessageA(w, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void TRichEditStrings::Delete(int32_t index)
{
    if (index < 0 || index >= Count()) throw EListError(Format(SListIndexError, index));
    HWND w = FEdit.Handle();
    const auto start = static_cast<LONG>(SendMessageA(w, EM_LINEINDEX, static_cast<WPARAM>(index), 0));
    auto end = static_cast<LONG>(SendMessageA(w, EM_LINEINDEX, static_cast<WPARAM>(index + 1), 0));
    // EM_LINEINDEX gives -1 when there is no next line, so the last line is cut up to the end of
    // the text. Otherwise the range takes the line's own break with it.
    if (end < 0) end = FEdit.GetTextLen();
    CHARRANGE range{start, end};
    SendMessageA(w, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    SendMessageA(w, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
}

void TRichEditStrings::Clear() { FEdit.Clear(); }

std::string TRichEditStrings::Content() const
{
    std::string content;
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&content), 0, AppendToString};
    SendMessageA(FEdit.Handle(), EM_STREAMOUT, FEdit.PlainText ? SF_TEXT : SF_RTF, reinterpret_cast<LPARAM>(&stream));
    return content;
}

void TRichEditStrings::SaveToStream(TStream& stream) const
{
    const std::string content = Content();
    stream.WriteBuffer(content.data(), static_cast<int32_t>(content.size()));
}

void TRichEditStrings::SaveToFile(const std::string& fileName) const
{
    // Taken before the file is opened, so an exception here leaves an existing file as it was.
    const std::string content = Content();
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    if (!file) throw EFCreateError(Format(SFCreateError, fileName, SysErrorMessage(GetLastError())));
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Flushed here because the stream's destructor would swallow a failed write.
    if (!file.flush()) throw EWriteError(SWriteError);
}

// --- TRichEdit ------------------------------------------------------------------------------------

const TClassInfo& TRichEdit::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TRichEdit>("TRichEdit", &TWinControl::StaticClassInfo());
    return info;
}

TRichEdit::TRichEdit(TComponent* owner) : TWinControl(owner), FLines(*this), FSelAttributes(*this)
{
    SetControlStyle(ControlStyle() - TControlStyle{csClickEvents, csSetCaption});
    SetTabStop(true);
    SetBounds(0, 0, 185, 89);
}

void TRichEdit::CreateParams(TCreateParams& p)
{
    LoadRichEdit();
    TWinControl::CreateParams(p);
    CreateSubClass(p, RICHEDIT_CLASSA);
    p.Style |= ES_MULTILINE | ES_WANTRETURN | ES_NOHIDESEL | ES_AUTOVSCROLL;
    if (FScrollBars == ssVertical || FScrollBars == ssBoth) p.Style |= WS_VSCROLL;
    if (FScrollBars == ssHorizontal || FScrollBars == ssBoth) p.Style |= WS_HSCROLL | ES_AUTOHSCROLL;
    if (FReadOnly) p.Style |= ES_READONLY;
    p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TRichEdit::CreateHandleState()
{
    TWinControl::CreateHandleState();
    // The control sends EN_CHANGE only when the event mask asks for it; without this OnChange
    // would stay silent.
    SendMessageA(Handle(), EM_SETEVENTMASK, 0, ENM_CHANGE);
    // Unlimited text: a log grows for as long as the program runs.
    SendMessageA(Handle(), EM_EXLIMITTEXT, 0, 0x7FFFFFFE);
}

void TRichEdit::SetScrollBars(TScrollStyle value)
{
    if (value == FScrollBars) return;
    FScrollBars = value;
    // The scroll bar styles are set in CreateParams, so the change needs a new window.
    RecreateWnd();
}

void TRichEdit::SetReadOnly(bool value)
{
    // Stored for CreateParams, which turns it into ES_READONLY; an existing window is switched in
    // place.
    FReadOnly = value;
    if (HandleAllocated()) SendMessageA(Handle(), EM_SETREADONLY, value, 0);
}

CHARRANGE TRichEdit::Selection()
{
    CHARRANGE range{};
    SendMessageA(Handle(), EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    return range;
}

void TRichEdit::Select(int32_t start, int32_t end)
{
    CHARRANGE range{start, end};
    SendMessageA(Handle(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}

int32_t TRichEdit::SelStart() { return Selection().cpMin; }

void TRichEdit::SetSelStart(int32_t value) { Select(value, value); }

int32_t TRichEdit::SelLength()
{
    const CHARRANGE r = Selection();
    return r.cpMax - r.cpMin;
}

void TRichEdit::SetSelLength(int32_t value)
{
    // Counts from the present start, so it belongs after SetSelStart, which collapses the
    // selection: start 5, then length 3, selects 5 to 8.
    const int32_t start = SelStart();
    Select(start, start + value);
}

std::string TRichEdit::SelText()
{
    // The selection counts characters, the text comes in bytes of the code page: two at most per
    // character, and the control is told the buffer's size.
    std::string text(2 * static_cast<size_t>(SelLength()) + 1, '\0');
    GETTEXTEX query{static_cast<DWORD>(text.size()), GT_SELECTION, CP_ACP, nullptr, nullptr};
    text.resize(static_cast<size_t>(
        SendMessageA(Handle(), EM_GETTEXTEX, reinterpret_cast<WPARAM>(&query), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

void TRichEdit::SetSelText(const std::string& text)
{
    SendMessageA(Handle(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

int32_t TRichEdit::GetTextLen()
{
    // Counts characters exactly, with a line break as one, so the result fits the positions that
    // Insert and Delete put in a CHARRANGE.
    GETTEXTLENGTHEX query{GTL_NUMCHARS | GTL_PRECISE, CP_ACP};
    return static_cast<int32_t>(SendMessageA(Handle(), EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&query), 0));
}

void TRichEdit::Clear() { SetWindowTextA(Handle(), ""); }

void TRichEdit::WndProc(TMessage& m)
{
    // The high word of WParam carries the notification code. CN_COMMAND ends here whatever its
    // code, so the base class does not see it.
    if (m.Msg == CN_COMMAND) {
        if (HIWORD(m.WParam) == EN_CHANGE && OnChange) OnChange(this);
        return;
    }
    TWinControl::WndProc(m);
}

// --- TProgressBar ---------------------------------------------------------------------------------

const TClassInfo& TProgressBar::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TProgressBar>("TProgressBar", &TWinControl::StaticClassInfo());
    return info;
}

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner)
{
    SetControlStyle(ControlStyle() - TControlStyle{csClickEvents, csSetCaption});
    SetBounds(0, 0, 150, 17);
}

void TProgressBar::CreateParams(TCreateParams& p)
{
    TWinControl::CreateParams(p);
    CreateSubClass(p, PROGRESS_CLASSA);
}

void TProgressBar::CreateHandleState()
{
    TWinControl::CreateHandleState();
    // The range goes before the position: the control clamps to the range it has, so position 150
    // of 0 to 200 would be cut at the default 100 if sent first.
    SendMessageA(Handle(), PBM_SETRANGE32, static_cast<WPARAM>(FMin), FMax);
    SendMessageA(Handle(), PBM_SETSTEP, static_cast<WPARAM>(FStep), 0);
    SendMessageA(Handle(), PBM_SETPOS, static_cast<WPARAM>(FPosition), 0);
}

void TProgressBar::SetRange(int32_t min, int32_t max)
{
    FMin = min;
    // A max below min is raised to it: 10 and 5 give the range 10 to 10 and pull the position to
    // 10. This also keeps the bounds in the order std::clamp requires.
    FMax = std::max(min, max);
    FPosition = std::clamp(FPosition, FMin, FMax);
    if (HandleAllocated()) SendMessageA(Handle(), PBM_SETRANGE32, static_cast<WPARAM>(FMin), FMax);
}

void TProgressBar::SetPosition(int32_t value)
{
    FPosition = std::clamp(value, FMin, FMax);
    if (HandleAllocated()) SendMessageA(Handle(), PBM_SETPOS, static_cast<WPARAM>(FPosition), 0);
}

void TProgressBar::SetStep(int32_t value)
{
    FStep = value;
    if (HandleAllocated()) SendMessageA(Handle(), PBM_SETSTEP, static_cast<WPARAM>(value), 0);
}

void TProgressBar::StepIt()
{
    int32_t next = FPosition + FStep;
    // Carries the excess over to the start: in 0 to 100 with step 10, 95 goes to 105 and then 5,
    // while exactly 100 stays. A negative step does not wrap; SetPosition stops it at FMin.
    if (next > FMax) next = FMin + (next - FMax);
    SetPosition(next);
}

// --- TStatusBar -----------------------------------------------------------------------------------

void TStatusPanel::SetWidth(int32_t width)
{
    FWidth = width;
    FBar.UpdatePanels();
}

void TStatusPanel::SetText(const std::string& text)
{
    FText = text;
    FBar.UpdatePanels();
}

TStatusPanel& TStatusPanels::Add()
{
    // Each panel is allocated on its own, so references handed out stay valid while the vector
    // grows; Clear ends them.
    FItems.push_back(std::make_unique<TStatusPanel>(FBar));
    FBar.UpdatePanels();
    return *FItems.back();
}

TStatusPanel& TStatusPanels::operator[](int32_t index)
{
    if (index < 0 || index >= Count()) throw EListError(Format(SListIndexError, index));
    return *FItems[static_cast<size_t>(index)];
}

void TStatusPanels::Clear()
{
    FItems.clear();
    FBar.UpdatePanels();
}

const TClassInfo& TStatusBar::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TStatusBar>("TStatusBar", &TWinControl::StaticClassInfo());
    return info;
}

TStatusBar::TStatusBar(TComponent* owner) : TWinControl(owner), FPanels(*this)
{
    SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls} - TControlStyle{csClickEvents, csSetCaption});
    SetBounds(0, 0, 200, 19);
    SetAlign(alBottom);
}

void TStatusBar::CreateParams(TCreateParams& p)
{
    TWinControl::CreateParams(p);
    CreateSubClass(p, STATUSCLASSNAMEA);
    // Our layout places the bar; it must not move itself.
    p.Style |= CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER;
}

void TStatusBar::CreateHandleState()
{
    TWinControl::CreateHandleState();
    // Panels added before the window existed are sent now, since UpdatePanels returns early
    // without a handle.
    UpdatePanels();
}

void TStatusBar::UpdatePanels()
{
    if (!HandleAllocated()) return;
    std::vector<int> edges;
    int right = 0;
    for (int32_t i = 0; i < FPanels.Count(); ++i) {
        right += FPanels[i].Width();
        // The control wants right edges, not widths, and -1 runs to the bar's border: widths 50,
        // 80, 100 give 50, 130, -1, so the last width has no effect.
        edges.push_back(i + 1 == FPanels.Count() ? -1 : right);
    }
    if (edges.empty()) edges.push_back(-1);
    SendMessageA(Handle(), SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    for (int32_t i = 0; i < FPanels.Count(); ++i)
        SendMessageA(Handle(), SB_SETTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(FPanels[i].Text().c_str()));
}
