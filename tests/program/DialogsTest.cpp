// What the options and the about box show: the settings as they are stored and every language
// library beside the program; the program's version, the operating system and the machine's
// memory. Each figure is found out by the test itself, apart from the program.
#include "ProgramFixture.h"

#include "SysUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The menu bar's items from the left.
enum TMenuItem : int32_t { miOptions = 1, miAbout = 3 };

using TLanguageExport = int32_t(__stdcall*)(char* buffer, int32_t size, int32_t flag);

// "ID - Name" of a language library, asked through its two exports.
std::string LanguageItem(const std::string& library)
{
    HMODULE module = LoadLibraryA(library.c_str());
    if (!module) return "cannot load " + library;
    std::string parts[2];
    const char* exports[2] = {"getLangID", "getLangFull"};
    for (int i = 0; i < 2; ++i) {
        auto ask = reinterpret_cast<TLanguageExport>(reinterpret_cast<void*>(GetProcAddress(module, exports[i])));
        if (!ask) return library + " has no " + exports[i];
        const int32_t length = ask(nullptr, 0, 0);
        std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
        ask(text.data(), length + 1, 1);
        text.resize(static_cast<size_t>(std::max(length, 0)));
        parts[i] = text;
    }
    return parts[0] + " - " + parts[1];
}

// A figure as the program writes it: thousands grouped by the user's separator.
std::string Grouped(uint64_t value)
{
    char separator[8] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, sizeof separator);
    std::string digits = std::to_string(value), text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += separator;
        text += digits[i];
    }
    return text;
}

// The number in a figure read from the screen, its separators left out ("87.5 %" gives 87.5).
double Number(const std::string& figure)
{
    char decimal[8] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, sizeof decimal);
    std::string digits;
    for (char c : figure)
        if (c >= '0' && c <= '9') digits += c;
        else if (c == decimal[0]) digits += '.';
    return std::strtod(digits.c_str(), nullptr);
}

MEMORYSTATUSEX Memory()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    GlobalMemoryStatusEx(&status);
    return status;
}

} // namespace

TEST_F(ProgramTest, TheOptionsShowTheStoredSettingsAndEveryLanguageBesideTheProgram)
{
    Setting("ProgramOptions", "AskOnShutDown", "0");
    Setting("ProgramOptions", "Spien", "1");
    Setting("Messages", "ShowReloadMessage", "0");
    StartProgram();
    ChooseMenu(miOptions);
    const HWND dialog = WaitForWindow(Text(1000));
    ASSERT_NE(dialog, nullptr);
    for (const auto& [caption, ticked] : {std::pair{1005, false}, std::pair{1013, true}, std::pair{1014, false}}) {
        const HWND box = ShownControl(dialog, "TCheckBox", Text(caption));
        EXPECT_TRUE(box && Screen::Checked(box) == ticked) << Text(caption) << " is not " << (ticked ? "ticked" : "clear");
    }

    // The language page: one item for each library beside the program, the one in use chosen.
    const HWND pages = ShownControl(dialog, "TVirtualStringTree", "");
    ASSERT_NE(pages, nullptr);
    UserInput::Click({Screen::RectOf(pages).left + 40, Screen::RectOf(pages).top + 8});
    UserInput::Key(VK_DOWN);
    std::vector<std::string> expected;
    TSearchRec rec;
    for (int32_t found = FindFirst(Folder() + "*.dll", faAnyFile, rec); found == 0; found = FindNext(rec))
        expected.push_back(LanguageItem(Folder() + rec.Name));
    FindClose(rec);
    ASSERT_GE(expected.size(), 2u);
    std::vector<std::string> shown;
    std::string chosen;
    ASSERT_TRUE(Screen::WaitFor([&] {
        shown.clear();
        for (HWND item : Screen::Controls(dialog, "TRadioButton"))
            if (Screen::IsShown(item)) {
                shown.push_back(Screen::TextOf(item));
                if (Screen::Checked(item)) chosen = shown.back();
            }
        return !shown.empty();
    }, ShowBound)) << "the language page shows no languages";
    std::sort(expected.begin(), expected.end());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(chosen, LanguageItem(Folder() + Language + ".dll"));
    Shot("languages");
    ClickButton(dialog, Text(1003));
    ASSERT_TRUE(WaitUntilGone(dialog));
    // As the settings say, no question before closing.
    ChooseMenu(0);
    EXPECT_EQ(Program->WaitForExit(ShowBound), 0);
}

TEST_F(ProgramTest, TheAboutBoxShowsTheVersionTheSystemAndTheMemory)
{
    StartProgram();
    const MEMORYSTATUSEX before = Memory();
    ChooseMenu(miAbout);
    const HWND box = WaitForWindow(Text(2001));
    ASSERT_NE(box, nullptr);
    const RECT all = Screen::RectOf(box);

    // The version of the program's file, and the maker's addresses as links on the banner.
    DWORD ignored = 0;
    const std::string program = Folder() + "Brackenvolt.exe";
    std::vector<char> data(GetFileVersionInfoSizeA(program.c_str(), &ignored));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(!data.empty() && GetFileVersionInfoA(program.c_str(), 0, static_cast<DWORD>(data.size()), data.data()) &&
                VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length));
    char version[80];
    std::snprintf(version, sizeof version, "Version:  %u.%u.%u Build: %u", unsigned{HIWORD(info->dwFileVersionMS)},
                  unsigned{LOWORD(info->dwFileVersionMS)}, unsigned{HIWORD(info->dwFileVersionLS)},
                  unsigned{LOWORD(info->dwFileVersionLS)});
    const Screen::TTextLook onBanner{.Color = RGB(255, 255, 255)};
    EXPECT_TRUE(Screen::WaitFor([&] { return Screen::CountText(all, version, onBanner) == 1; }, ShowBound))
        << "the box does not show \"" << version << "\"";
    for (const char* link : {"support@korvath.example", "www.korvath.example"})
        EXPECT_EQ(Screen::CountText(all, link, {.Underline = true, .Color = RGB(255, 255, 255)}), 1) << link;

    // The system: its product name, then its service pack and build.
    OSVERSIONINFOA os{};
    os.dwOSVersionInfoSize = sizeof os;
    ASSERT_TRUE(GetVersionExA(&os));
    const std::string tail = std::string(os.szCSDVersion) + " (Build " + std::to_string(os.dwBuildNumber) + ")";
    char product[256] = {};
    DWORD size = sizeof product;
    RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductName", RRF_RT_REG_SZ,
                 nullptr, product, &size);
    std::vector<RECT> name, end;
    EXPECT_TRUE(Screen::WaitFor([&] {
        name = Screen::FindText(all, product);
        end = Screen::FindText(all, tail);
        return name.size() == 1 && end.size() == 1 && name[0].top == end[0].top && name[0].right < end[0].left;
    }, ShowBound)) << "the box does not show \"" << product << " ... " << tail << "\" on one line";

    // The memory: each row's figure right of its caption, once the box has it.
    const auto figure = [&](int32_t caption) {
        const std::vector<RECT> at = Screen::FindText(all, Text(caption));
        if (at.size() != 1) return std::string();
        char separators[8] = {}, decimal[8] = {};
        GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separators, sizeof separators);
        GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, sizeof decimal);
        return Screen::ReadText({at[0].right, at[0].top - 4, all.right, at[0].bottom + 4},
                                std::string("0123456789 KB%") + separators + decimal);
    };
    std::string total, available, share;
    ASSERT_TRUE(Screen::WaitFor([&] {
        total = figure(2003), available = figure(2004), share = figure(2005);
        return total.size() > 3 && available.size() > 3 && share.size() > 2;
    }, ShowBound)) << "the memory rows show no figures: \"" << total << "\", \"" << available << "\", \"" << share
                   << "\" (captions seen " << Screen::CountText(all, Text(2003)) << " times)";
    const MEMORYSTATUSEX after = Memory();
    Shot("about");
    EXPECT_EQ(total, Grouped(before.ullTotalPhys / 1024) + " KB");
    // What is available changes from moment to moment: it lies near what this process saw
    // before and after (never more than the total, which a 32-bit process sees cut to 32 bits),
    // and the free share is what the two figures shown make.
    const auto availableKbOf = [](const MEMORYSTATUSEX& m) {
        return static_cast<double>(std::min(m.ullAvailPhys, m.ullTotalPhys) / 1024);
    };
    const double totalKb = static_cast<double>(before.ullTotalPhys / 1024), availableKb = Number(available);
    const double margin = totalKb / 20;
    EXPECT_EQ(available.substr(available.size() - 3), " KB");
    EXPECT_GE(availableKb, std::min(availableKbOf(before), availableKbOf(after)) - margin) << available;
    EXPECT_LE(availableKb, std::max(availableKbOf(before), availableKbOf(after)) + margin) << available;
    EXPECT_LE(availableKb, totalKb) << available;
    EXPECT_EQ(share.substr(share.size() - 2), " %");
    EXPECT_NEAR(Number(share), availableKb * 100 / totalKb, 0.1) << share;

    ClickButton(box, Text(2006));
    ASSERT_TRUE(WaitUntilGone(box));
    ExitProgram();
}
