// The controller definitions as the user meets them when their file beside the program is damaged.
#include "ProgramFixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// The installed definition file cut short for one test, and whole again after it.
class TCutDefinitionFile {
public:
    TCutDefinitionFile(const std::string& path, size_t kept) : FPath(path)
    {
        std::ifstream in(path, std::ios::binary);
        FWhole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        Cut = FWhole.substr(0, kept);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << Cut;
    }
    ~TCutDefinitionFile() { std::ofstream(FPath, std::ios::binary | std::ios::trunc) << FWhole; }
    TCutDefinitionFile(const TCutDefinitionFile&) = delete;
    TCutDefinitionFile& operator=(const TCutDefinitionFile&) = delete;

    std::string Cut;

private:
    std::string FPath;
    std::string FWhole;
};

} // namespace

TEST_F(ProgramTest, ADamagedDefinitionFileIsReportedInTheLanguageOfTheInterface)
{
    const TCutDefinitionFile file(Folder() + "Microcontroller.rem", 5000);
    // The damage begins with the record begun last before the cut.
    const size_t damaged = file.Cut.rfind("TPF0");
    ASSERT_NE(damaged, std::string::npos);
    // The controllers before it, by the names their records carry; the first of them in the list's
    // order is chosen.
    std::vector<std::string> names;
    const std::string nameProperty = "\x04Name\x06";
    for (size_t at = file.Cut.find(nameProperty); at < damaged; at = file.Cut.find(nameProperty, at + 1)) {
        const size_t length = static_cast<uint8_t>(file.Cut[at + nameProperty.size()]);
        names.push_back(file.Cut.substr(at + nameProperty.size() + 1, length));
    }
    ASSERT_FALSE(names.empty());
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_LESS_THAN;
    });
    Setting("ProgramOptions", "Microcontroller", "0");
    Program = std::make_unique<TProgramProcess>(Folder(), "");
    ASSERT_TRUE(Program->Started());
    // The report comes while the program starts, in English as the interface is.
    const HWND box = WaitForWindow("Error", StartBound);
    ASSERT_NE(box, nullptr) << "the damage is not reported";
    const std::string expected = "Not every controller of Microcontroller.rem can be offered:\r\n"
                                 "The file is damaged from byte " + std::to_string(damaged) + " on.";
    std::vector<std::string> texts;
    for (HWND text : Screen::Controls(box, "Static")) texts.push_back(Screen::TextOf(text));
    EXPECT_THAT(texts, testing::Contains(expected));
    Shot("damaged-definitions");
    ClickBoxButton(box, "OK");

    // The program goes on with the controllers before the damage.
    Main = WaitForWindow(Text(0), StartBound);
    ASSERT_NE(Main, nullptr) << "the main window did not appear";
    SetForegroundWindow(Main);
    ASSERT_TRUE(Screen::WaitFor([&] { return GetForegroundWindow() == Main; }, ShowBound));
    ChoosePage(TPage::Controller);
    const HWND controllers = ShownControl(Main, "TComboBox", names.front());
    ASSERT_NE(controllers, nullptr) << "the controllers before the damage are not offered";
    EXPECT_TRUE(Screen::Enabled(controllers));

    // Why the file could not be read, in the class library's words, waits for the debug log: the
    // file's record was cut short.
    std::ofstream(Folder() + "KelmFarow") << "";
    UserInput::Key(VK_HOME, {VK_CONTROL});
    const HWND debug = WaitForWindow("Debug Log");
    ASSERT_NE(debug, nullptr) << "Ctrl+Home did not open the debug log";
    const std::vector<HWND> logs = Screen::Controls(debug, "TRichEdit");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(Screen::TextOf(logs[0]), "Debug Window\r\nStream-Lesefehler\r\n");
    Shot("damaged-definitions-debug-log");
    ExitProgram();
}
