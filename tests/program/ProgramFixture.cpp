/*
 * Runs the built program as a separate process beside a simulated board and works it from outside,
 * through window handles, screen pixels and mouse and key input. The suite's setup fixes one
 * installation folder for the whole test process; each test then gets a fresh board and settings
 * file, and StartProgram fills Program and Main, on which the screen and input helpers depend. The
 * finders poll until a window or control shows, the clicking helpers build on them, and
 * RunOperation joins both to judge a board operation by the lines it adds to the log.
 */
#include "ProgramFixture.h"

#include "ChildProcess.h"
#include "IniFiles.h"
#include "ModulFile.h"
#include "SysUtils.h"
#include "WindowPicture.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

namespace {

// Rows of the navigation list are this high (its design); the title row above them is hidden.
constexpr int32_t NavigationRowHeight = 36;

// A static inside a function, so the folder is constructed on first use and then shared by the
// suite's static methods. It stays empty until SetUpTestSuite fills it, which is also how that
// method knows whether it has run.
std::string& InstalledFolder()
{
    static std::string folder;
    return folder;
}

// The number of line ends in a text (CR LF, or CR or LF alone).
size_t LineEnds(const std::string& text)
{
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        ++count;
        // CR LF is one line end, so its LF is stepped over: "a\r\nb\n\r" counts 3, not 4.
        // RunOperation uses this count as an index into the copied lines, so one end too many
        // would cut off the first line of an operation.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return count;
}

// A caption without its mnemonic marks, as the eye reads it.
std::string Unmarked(const std::string& caption)
{
    // Every ampersand goes, a doubled one included, so a caption to compare with must be given
    // without any.
    std::string text;
    for (char c : caption)
        if (c != '&') text += c;
    return text;
}

using TGetValue = int32_t(__stdcall*)(int32_t id, char* buffer, int32_t size, int32_t flag);

// A text of an installed language library, asked as the program asks it.
std::string LibraryText(const std::string& library, int32_t id)
{
    // Libraries stay loaded for the life of the test process, since texts are asked for again and
    // again inside polling loops. One that failed to load leaves a null entry and is tried again
    // at the next call.
    static std::map<std::string, HMODULE> loaded;
    HMODULE& module = loaded[library];
    if (!module) module = LoadLibraryA(library.c_str());
    auto getValue = module ? reinterpret_cast<TGetValue>(reinterpret_cast<void*>(GetProcAddress(module, "getValue")))
                           : nullptr;
    if (!getValue) {
        ADD_FAILURE() << "no language library " << library;
        return {};
    }
    // The first call passes no buffer and only asks for the length. For a length of 5 the buffer
    // gets 6 characters, and the resize after the second call cuts the extra one off again.
    const int32_t length = getValue(id, nullptr, 0, 0);
    // An id without a text gives an empty string and no test failure, unlike a missing library
    // above.
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    getValue(id, text.data(), length + 1, 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

} // namespace

// --- Life cycle -----------------------------------------------------------------------------------------

void ProgramTest::SetUpTestSuite()
{
    // googletest calls this once for each suite that uses the fixture; the folder of the first
    // call serves them all.
    if (!InstalledFolder().empty()) return;
    // A folder named here holds the program as a user unpacked it, apart from the build: run from
    // there, whatever its length. (Which program ran is recorded with each test: see StartProgram.)
    const DWORD size = GetEnvironmentVariableA("BRACKENVOLT_PROGRAM_FOLDER", nullptr, 0);
    // With no buffer the call returns the size including the terminating null, and with a large
    // enough one the length without it: a value of 10 characters gives 11 here and 10 below, so
    // the resize drops the null. An unset variable gives 0.
    if (size > 0) {
        std::string unpacked(size, '\0');
        unpacked.resize(GetEnvironmentVariableA("BRACKENVOLT_PROGRAM_FOLDER", unpacked.data(), size));
        InstalledFolder() = IncludeTrailingPathDelimiter(unpacked);
        return;
    }
    InstalledFolder() = MakeScratchFolder("program");
    InstallProgram(InstalledFolder());
}

// The order matters: the old settings file goes before the new settings are written, and the board
// must have started before its port name can be one of them. A fatal failure here makes googletest
// skip the test's body, but TearDown still runs.
void ProgramTest::SetUp()
{
    // Each program started fails the test on the lines of its fault log; a test starts with none.
    DeleteFileA(FaultLog().c_str());
    // This file lies in the user's application data, not in the installation folder, so without
    // the deletion a test would start with the settings that the one before left.
    DeleteFileA(SettingsFile().c_str());
    // The marker that lets Ctrl+Home open the debug log. A test that stopped before removing it
    // would otherwise leave the switch working for the next one.
    DeleteFileA((Folder() + "KelmFarow").c_str());
    TSimulatorOptions options;
    options.Controller = "ATmega328P";
    options.Timing = true; // the board's real delays, so that a transfer takes its time on the screen
    Sim = std::make_unique<TSimulator>(options);
    ASSERT_TRUE(Sim->Started()) << Sim->StartError();
    // The settings a first start would have after the user chose the board's port and controller.
    Setting("Interface", "ProgrammerCom", Sim->PortName());
    // The setting holds a position in the sorted list, not a name, so it is worked out from the
    // installed definition file and follows when controllers are added there.
    Setting("ProgramOptions", "Microcontroller", std::to_string(ControllerIndex("ATmega328P")));
    Setting("ProgramOptions", "LanguageID", Language);
}

// The failure picture comes first, while the program's windows are still up. Program is released
// before Sim, so the board outlives the object that stands for the program using it.
void ProgramTest::TearDown()
{
    if (HasFailure()) Shot("failure");
    Program.reset();
    Sim.reset();
}

const std::string& ProgramTest::Folder() { return InstalledFolder(); }

std::string ProgramTest::FaultLog() { return InstalledFolder() + "faults.log"; }

std::string ProgramTest::SettingsFile()
{
    // TRUE has the system create the folder when it does not exist yet.
    char appData[MAX_PATH] = {};
    SHGetSpecialFolderPathA(nullptr, appData, CSIDL_APPDATA, TRUE);
    return std::string(appData) + "\\Korvath\\Brackenvolt.ini";
}

std::string ProgramTest::FirmwareFile(const std::string& name)
{
    // Wine by default maps the root of the Unix file system to Z:, which is how a Windows program
    // reaches these files.
    std::string path = "Z:/usr/share/arduino/hardware/arduino/avr/bootloaders/" + name;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::vector<uint8_t> ProgramTest::BootLoaderFlash()
{
    // The image runs from the boot loader's start to the flash's end.
    std::ifstream in(SelfFolder() + "ATmegaBOOT_168_atmega328.bin", std::ios::binary);
    // A file that cannot be opened reads as an empty image, which the check below reports.
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), {}};
    constexpr size_t FlashSize = 32768;
    // A fatal assertion cannot be used in a function that returns a value, so the lines below must
    // cope with a bad image too. For one of 40000 bytes the min keeps the unsigned subtraction at
    // 0 instead of wrapping around, and the last resize cuts the result to 32768.
    EXPECT_TRUE(!image.empty() && image.size() <= FlashSize) << "no flash image of the boot loader beside the test";
    // Fills the space before the image with 0xFF, the value of erased flash: an image of 2048
    // bytes is preceded by 30720 of them.
    std::vector<uint8_t> flash(FlashSize - std::min(image.size(), FlashSize), 0xFF);
    flash.insert(flash.end(), image.begin(), image.end());
    flash.resize(FlashSize, 0xFF);
    return flash;
}

// Counts from 0. A name that is not in the file fails the test and returns the number of names,
// one past the last valid position.
int32_t ProgramTest::ControllerIndex(const std::string& name)
{
    std::vector<std::string> names;
    for (const auto& modul : ReadModulFile(Folder() + "Microcontroller.rem").Moduls) names.push_back(modul->Name);
    // The list sorts as the system's sorted lists do: by the user's locale, ignoring case.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_LESS_THAN;
    });
    const auto found = std::find(names.begin(), names.end(), name);
    EXPECT_NE(found, names.end()) << name << " is not in the definition file";
    return static_cast<int32_t>(found - names.begin());
}

// The folder is made first, because an INI file can be created but not the folders above it. A
// later call for the same key replaces the value, so a test can override what SetUp wrote.
void ProgramTest::Setting(const std::string& section, const std::string& key, const std::string& value)
{
    ForceDirectories(ExtractFilePath(SettingsFile()));
    TIniFile(SettingsFile()).WriteString(section, key, value);
}

// Follows the member Language at the time of the call. SetUp has already written LanguageID by
// then, so a test that changes Language must write that setting as well, or it looks for texts in
// another language than it set for the program.
std::string ProgramTest::Text(int32_t id) const { return LibraryText(Folder() + Language + ".dll", id); }

// Replaces Program and Main, so window handles from an earlier start no longer count. A failed
// assertion leaves only this method; the calling test runs on unless it checks for the failure.
void ProgramTest::StartProgram(const std::string& arguments)
{
    Program = std::make_unique<TProgramProcess>(Folder(), arguments);
    ASSERT_TRUE(Program->Started());
    // In the test's report, for a run that must know which program it drove (an unpacked package's).
    RecordProperty("program", Program->ImagePath());
    Main = WaitForWindow(Text(0), StartBound);
    ASSERT_NE(Main, nullptr) << "the main window did not appear";
    // The splash has gone once the main window shows; the window is the user's to work with.
    ASSERT_TRUE(Screen::WaitFor([&] { return Program->VisibleWindows().size() == 1; }, ShowBound))
        << "a window beside the main window stayed";
    // Keys go to whichever window is in front, so the method returns only once that is the main
    // window.
    SetForegroundWindow(Main);
    ASSERT_TRUE(Screen::WaitFor([&] { return GetForegroundWindow() == Main; }, ShowBound));
}

// Item 0 is the exit command and text 3 its question. The process must then end by itself with
// exit code 0.
void ProgramTest::ExitProgram()
{
    ChooseMenu(0);
    const HWND box = WaitForBox(3);
    ASSERT_NE(box, nullptr) << "no question before closing";
    ClickBoxButton(box, "Yes");
    EXPECT_EQ(Program->WaitForExit(ShowBound), 0);
}

// --- The screen -----------------------------------------------------------------------------------------

HWND ProgramTest::WaitForWindow(const std::string& title, uint32_t ms) const
{
    return Program->WaitForWindow(title, ms);
}

HWND ProgramTest::WaitForBox(int32_t message) const { return WaitForBox(Text(message)); }

// Looks for the message in the static controls of the program's windows, not for a title, as
// several boxes may share one. Returns null after ShowBound without failing the test, so the
// caller has to check.
HWND ProgramTest::WaitForBox(const std::string& message) const
{
    HWND box = nullptr;
    Screen::WaitFor([&] {
        for (HWND w : Program->VisibleWindows())
            if (!Screen::Controls(w, "Static", message).empty()) box = w;
        return box != nullptr;
    }, ShowBound);
    return box;
}

// A window that is only hidden counts as gone, just like a destroyed one.
bool ProgramTest::WaitUntilGone(HWND window, uint32_t ms) const
{
    return Screen::WaitFor([&] { return !IsWindow(window) || !IsWindowVisible(window); }, ms);
}

// Searches anew at each look, so a control created after the call is found too. The failure is not
// fatal and null is returned, so callers that go on with the handle must check it.
HWND ProgramTest::ShownControl(HWND top, const std::string& windowClass, const std::string& text) const
{
    HWND found = nullptr;
    Screen::WaitFor([&] { return (found = Screen::Shown(top, windowClass, text)) != nullptr; }, ShowBound);
    EXPECT_NE(found, nullptr) << "the screen shows no " << windowClass << " \"" << text << "\"";
    return found;
}

HWND ProgramTest::HexView() const
{
    // The tree right of the navigation list.
    HWND view = nullptr;
    // The navigation list is a tree of the same class, so position tells them apart: with the main
    // window's left edge at 200, a tree starting at 204 is passed over and one at 420 is taken.
    Screen::WaitFor([&] {
        for (HWND tree : Screen::Controls(Main, "TVirtualStringTree"))
            if (Screen::IsShown(tree) && Screen::RectOf(tree).left > Screen::RectOf(Main).left + 100) view = tree;
        return view != nullptr;
    }, ShowBound);
    EXPECT_NE(view, nullptr) << "no hex view shows";
    return view;
}

HWND ProgramTest::Group(int32_t caption) const { return ShownControl(Main, "TGroupBox", Text(caption)); }

std::vector<TCopiedLine> ProgramTest::LogLines() const
{
    const HWND log = ShownControl(Main, "TRichEdit", "");
    // ShownControl has already failed the test when there is no log, so an empty result needs no
    // report of its own.
    return log ? CopyLog(log) : std::vector<TCopiedLine>{};
}

std::string ProgramTest::Situation(HWND control) const
{
    const auto name = [](HWND w) {
        if (!w) return std::string("none");
        return Screen::ClassOf(w) + " \"" + Screen::TextOf(w) + "\"" + (IsWindowEnabled(w) ? "" : " (disabled)") +
            (IsWindowVisible(w) ? "" : " (hidden)");
    };
    std::string text = "foreground: " + name(GetForegroundWindow());
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // Focus and capture belong to the thread that owns the window, so they are asked for by the
    // main window's thread; GetFocus would tell only about the test's own. cbSize must be set
    // before the call or it fails.
    if (Main && GetGUIThreadInfo(GetWindowThreadProcessId(Main, nullptr), &info))
        text += "; the program's active window: " + name(info.hwndActive) + ", focus: " + name(info.hwndFocus) +
            ", capture: " + name(info.hwndCapture) + ", flags " + std::to_string(info.flags);
    if (Program) {
        text += "; its shown windows:";
        for (HWND w : Program->VisibleWindows()) text += " " + name(w);
    }
    // Climbs from the control through its parents, because a control takes no click while a window
    // around it is disabled, even if it is enabled itself.
    for (HWND w = control; w; w = GetParent(w)) text += (w == control ? "; the control: " : " in ") + name(w);
    return text;
}

// The test's name leads the file name, so tests can use the same picture names; a second picture
// of one name in one test replaces the first. A restless screen is only printed and does not fail
// the test, unlike in WaitForStillScreen.
void ProgramTest::Shot(const std::string& name, bool settled) const
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string prefix = test ? std::string(test->name()) + "-" : std::string();
    // Taken once the screen has settled, as the eye sees it a moment later; a moment of a
    // running operation is taken as it is.
    if (settled && !ScreenSettles()) std::printf("The picture %s was taken while the screen kept changing.\n", name.c_str());
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SaveScreenPicture(screen, SelfFolder() + prefix + name + ".bmp");
}

void ProgramTest::WaitForStillScreen() const
{
    RECT changing{};
    EXPECT_TRUE(ScreenSettles(&changing)) << "the screen kept changing between " << changing.left << "," << changing.top
                                          << " and " << changing.right << "," << changing.bottom;
}

// Compares pictures taken StillInterval apart until two agree. The first look has nothing to
// compare with, its sizes differ and it never counts as settled, so even a still screen takes two
// looks, about 500 ms.
bool ProgramTest::ScreenSettles(RECT* changing) const
{
    // The caret blinks while the screen is still: its place, now and at the last look, does not count.
    const auto caret = [&] {
        // The caret's rectangle comes in the client coordinates of its window and is mapped to the
        // screen to match the pixels. Without a caret the rectangle is empty, contains no point
        // and so excuses no change.
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (!Main || !GetGUIThreadInfo(GetWindowThreadProcessId(Main, nullptr), &info) || !info.hwndCaret) return RECT{};
        MapWindowPoints(info.hwndCaret, nullptr, reinterpret_cast<POINT*>(&info.rcCaret), 2);
        return info.rcCaret;
    };
    const int32_t width = GetSystemMetrics(SM_CXSCREEN);
    const RECT screen{0, 0, width, GetSystemMetrics(SM_CYSCREEN)};
    std::vector<COLORREF> last;
    RECT lastCaret{};
    return Screen::WaitFor([&] {
        Sleep(StillInterval);
        const RECT nowCaret = caret();
        std::vector<COLORREF> now = Screen::Pixels(screen);
        const bool comparable = now.size() == last.size();
        bool settled = comparable;
        // Starts inside out so that the first changed pixel sets all four sides. On a screen 800
        // wide, index 1605 is x 5, y 2 and gives 5,2 to 6,3, the right and bottom edges lying just
        // outside, as in any RECT.
        RECT changed{width, screen.bottom, -1, -1};
        for (size_t i = 0; comparable && i < now.size(); ++i) {
            if (now[i] == last[i]) continue;
            const POINT at{static_cast<LONG>(i) % width, static_cast<LONG>(i) / width};
            // Both places are needed: a caret that moved has vanished from the old one and
            // appeared at the new one.
            if (PtInRect(&nowCaret, at) || PtInRect(&lastCaret, at)) continue;
            settled = false;
            changed = {std::min(changed.left, at.x), std::min(changed.top, at.y), std::max(changed.right, at.x + 1),
                       std::max(changed.bottom, at.y + 1)};
        }
        if (changing && comparable && !settled) *changing = changed;
        // The picture and its caret are kept as a pair and only after the comparison, so the next
        // look measures against this one and not against the first.
        last = std::move(now);
        lastCaret = nowCaret;
        return settled;
    }, StillBound);
}

// --- The user's hands -----------------------------------------------------------------------------------

void ProgramTest::Click(HWND control) const
{
    // A click goes to a point of the screen, not to a handle, so on a covered control it would
    // reach the window on top. The assertions leave only this method, and callers go on after a
    // failure.
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(Screen::IsShown(control)) << Screen::ClassOf(control) << " \"" << Screen::TextOf(control)
                                          << "\" is covered";
    UserInput::Click(UserInput::CentreOf(control));
}

bool ProgramTest::OpenList(HWND combo) const
{
    Click(combo);
    return Screen::WaitFor([&] { return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; }, ShowBound);
}

bool ProgramTest::ChooseFromList(HWND combo, const std::string& text) const
{
    if (!OpenList(combo)) return false;
    UserInput::Key(VK_HOME);
    // Home puts the walk at entry 0, so 300 steps reach entry 300 at the furthest. The bound ends
    // the walk when the text is not in the list; Enter then takes whatever entry was reached, and
    // the false result comes after the full ShowBound.
    for (int32_t i = 0; i < 300 && Screen::TextOf(combo) != text; ++i) UserInput::Key(VK_DOWN);
    UserInput::Key(VK_RETURN);
    return Screen::WaitFor([&] { return Screen::TextOf(combo) == text; }, ShowBound);
}

void ProgramTest::ClickButton(HWND top, const std::string& caption) const
{
    HWND button = ShownControl(top, "TButton", caption);
    ASSERT_NE(button, nullptr);
    // A disabled button ignores clicks, so one still waiting for the program to enable it would
    // lose this click and the test would fail later, far from the cause.
    ASSERT_TRUE(Screen::WaitFor([&] { return Screen::Enabled(button); }, ShowBound)) << caption << " stays disabled";
    Click(button);
}

void ProgramTest::ClickText(HWND top, const std::string& text) const
{
    std::vector<RECT> found;
    // Two matches are as bad as none, since nothing would say which to click; the wait also lets a
    // text that is still being replaced disappear.
    Screen::WaitFor([&] { return (found = Screen::FindText(Screen::RectOf(top), text)).size() == 1; }, ShowBound);
    ASSERT_EQ(found.size(), 1u) << "\"" << text << "\" is not shown once";
    UserInput::Click({(found[0].left + found[0].right) / 2, (found[0].top + found[0].bottom) / 2});
}

void ProgramTest::ClickBoxButton(HWND box, const std::string& caption) const
{
    // Message boxes have the system's own "Button" class, not the "TButton" that ClickButton looks
    // for. There is no waiting here, so the box must have been found first.
    for (HWND button : Screen::Controls(box, "Button"))
        if (Unmarked(Screen::TextOf(button)) == caption) return Click(button);
    ADD_FAILURE() << "the box has no button " << caption;
}

HWND ProgramTest::NavigationList() const
{
    HWND list = nullptr;
    // Takes the tree whose left edge is furthest left, without asking whether it shows; null when
    // the window has no tree.
    for (HWND tree : Screen::Controls(Main, "TVirtualStringTree"))
        if (!list || Screen::RectOf(tree).left < Screen::RectOf(list).left) list = tree;
    return list;
}

void ProgramTest::ChoosePage(TPage page) const
{
    const HWND list = NavigationList();
    ASSERT_NE(list, nullptr);
    const RECT r = Screen::RectOf(list);
    const int32_t row = static_cast<int32_t>(page);
    // Aims at the middle of the row: Eeprom is row 3, so the point lies 2 * 36 + 18 = 90 pixels
    // below the list's top. The list must not be scrolled.
    UserInput::Click({(r.left + r.right) / 2, r.top + (row - 1) * NavigationRowHeight + NavigationRowHeight / 2});
    // Each page has a control that only it shows.
    const auto shown = [&] {
        switch (page) {
        // A combo box alone does not mark the controller page, so the button that marks the
        // programming page must be absent as well.
        case TPage::Controller: return Screen::Shown(Main, "TComboBox", "") && !Screen::Shown(Main, "TButton", Text(509));
        case TPage::Flash:
        case TPage::Eeprom: return Screen::Shown(Main, "TButton", Text(601)) != nullptr;
        case TPage::Programming: return Screen::Shown(Main, "TButton", Text(509)) != nullptr;
        }
        return false;
    };
    ASSERT_TRUE(Screen::WaitFor(shown, ShowBound)) << "page " << row << " did not show";
}

// Finds the items by reading pixels, so captions of another length or language need no change
// here. Only the main window's bar is read, and the click falls between the item's first and last
// column of ink.
void ProgramTest::ChooseMenu(int32_t item) const
{
    WaitForStillScreen();
    // The menu bar lies right above the client area; its items are the groups of ink on it, left
    // to right, apart by more than a blank.
    RECT client{};
    GetClientRect(Main, &client);
    MapWindowPoints(Main, nullptr, reinterpret_cast<POINT*>(&client), 2);
    const int32_t barHeight = GetSystemMetrics(SM_CYMENU);
    const RECT bar{client.left, client.top - barHeight, client.right, client.top};
    const int32_t width = bar.right - bar.left;
    std::vector<std::pair<int32_t, int32_t>> items;
    // A window that has just come up may not have drawn its menu bar yet.
    Screen::WaitFor([&] {
        const std::vector<COLORREF> pixels = Screen::Pixels(bar);
        const COLORREF background = Screen::Background(pixels);
        // Folds the bar into one row: a column has ink if any of its pixels differs from the
        // background. The two outermost rows at the top and bottom stay out, since a line along
        // the edge would put ink in every column and join all items into one.
        std::vector<bool> ink(static_cast<size_t>(width), false);
        for (int32_t y = 2; y < barHeight - 2; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (pixels[static_cast<size_t>(y * width + x)] != background) ink[static_cast<size_t>(x)] = true;
        items.clear();
        constexpr int32_t Blank = 7;
        // Columns up to 7 apart belong to the same item: after ink ending at column 30, ink at 37
        // extends the item and ink at 38 starts the next.
        for (int32_t x = 0; x < width; ++x) {
            if (!ink[static_cast<size_t>(x)]) continue;
            if (!items.empty() && x - items.back().second <= Blank)
                items.back().second = x;
            else
                items.push_back({x, x});
        }
        return item < static_cast<int32_t>(items.size());
    }, ShowBound);
    ASSERT_LT(item, static_cast<int32_t>(items.size())) << "the menu bar shows " << items.size() << " items";
    const auto [first, last] = items[static_cast<size_t>(item)];
    UserInput::Click({bar.left + (first + last) / 2, (bar.top + bar.bottom) / 2});
}

void ProgramTest::OpenImage(const std::string& file, int32_t dialogTitle) const
{
    ClickButton(Main, Text(601));
    ASSERT_TRUE(AnswerFileDialog(dialogTitle, file));
}

// Reports a missing dialog without a fatal assertion, since it must return a value. A dialog that
// does not close on Enter gives false once ShowBound has passed.
bool ProgramTest::AnswerFileDialog(int32_t dialogTitle, const std::string& file, uint32_t ms) const
{
    const HWND dialog = WaitForWindow(Text(dialogTitle), ms);
    EXPECT_NE(dialog, nullptr) << "no file dialog \"" << Text(dialogTitle) << "\"";
    if (!dialog) return false;
    // The dialog starts with the focus in its file name; the user types the name and presses Enter.
    EXPECT_TRUE(Screen::WaitFor([&] { return Screen::ClassOf(Screen::Focus(dialog)) == "Edit"; }, ShowBound));
    UserInput::Type(file);
    UserInput::Key(VK_RETURN);
    return WaitUntilGone(dialog);
}

std::vector<TCopiedLine> ProgramTest::RunOperation(HWND button, TOutcome outcome,
                                                   const std::function<void()>& meanwhile) const
{
    // Every operation ends with the line that the board was let go; the button is back then.
    const HWND log = ShownControl(Main, "TRichEdit", "");
    if (!log) return {};
    const std::string end = Text(3003);
    // Counts the end lines instead of looking for one, because the log keeps those of earlier
    // operations: with 2 there before the click, the wait is for a third.
    const auto ends = [&] {
        const std::string text = Screen::TextOf(log);
        int32_t count = 0;
        for (size_t at = text.find(end); at != std::string::npos; at = text.find(end, at + 1)) ++count;
        return count;
    };
    // Both counts must be taken before the click, or a quick operation's lines would pass for old
    // ones.
    const int32_t before = ends();
    const size_t linesBefore = LineEnds(Screen::TextOf(log));
    Click(button);
    if (meanwhile) meanwhile();
    // Click and meanwhile report through assertions that do not stop this method. Without this
    // check a click that never happened would be waited on for OperationBound, five minutes; a
    // null button also ends here.
    if (HasFatalFailure()) return {};
    const bool ended = Screen::WaitFor([&] { return ends() > before && Screen::Enabled(button); }, OperationBound);
    EXPECT_TRUE(ended) << "the operation did not end: " << Situation(button);
    if (!ended) return {};

    // The operation's own lines: those after the ones the log held before (a line ends each).
    const std::vector<TCopiedLine> lines = CopyLog(log);
    EXPECT_GE(lines.size(), linesBefore) << "the log lost lines";
    // The test has failed already, but the iterator below would run past the end of the lines.
    if (lines.size() < linesBefore) return {};
    // With 12 line ends before the click and 20 lines now, the last 8 are the operation's.
    const std::vector<TCopiedLine> added(lines.begin() + static_cast<ptrdiff_t>(linesBefore), lines.end());
    // Guards the split itself: if the log's text and its copied form counted lines differently,
    // the end line could fall outside the part taken, and the colour check would judge the wrong
    // lines.
    EXPECT_TRUE(std::any_of(added.begin(), added.end(), [&](const TCopiedLine& line) { return line.Text == end; }))
        << "the lines told apart as the operation's are not: " << testing::PrintToString(added);
    const std::vector<TCopiedLine> red = LinesOfColor(added, RGB(255, 0, 0));
    if (outcome == TOutcome::Success)
        EXPECT_TRUE(red.empty()) << "the operation wrote a failure: " << testing::PrintToString(added);
    else
        EXPECT_FALSE(red.empty()) << "the operation wrote no failure: " << testing::PrintToString(added);
    return added;
}

std::vector<TCopiedLine> ProgramTest::RunOperation(int32_t group, int32_t button, TOutcome outcome) const
{
    const HWND box = Group(group);
    if (!box) return {};
    // A button that is not found is passed on as null; Click then fails fatally and the other
    // overload returns no lines.
    return RunOperation(ShownControl(box, "TButton", Text(button)), outcome);
}
