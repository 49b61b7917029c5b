// What the user keeps: the memories read from the board, saved through the file dialog as Intel
// HEX files (and nothing of a read that failed), and the log saved as rich text. Each file is read
// back apart from the program: the HEX files by the test's own strict reading of the format, the
// log by its own reading of rich text.
#include "ProgramFixture.h"
#include "RandomBytes.h"
#include "StrictHex.h"

#include "IniFiles.h"

#include <gmock/gmock.h>

#include <fstream>
#include <iterator>

namespace {

struct TReadCase {
    const char* Memory;
    size_t Size; // the ATmega328P's
    int32_t Group;
    int32_t SaveTitle;
    const char* FileName;
};

constexpr TReadCase ReadCases[] = {
    {"flash", 32768, 510, 32, "read.hex"},
    {"eeprom", 1024, 516, 33, "read.eep"},
};

// Contents the program cannot have made up: random bytes with an erased stretch between.
std::vector<uint8_t> Contents(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes = RandomBytes(size, seed);
    std::fill(bytes.begin() + static_cast<ptrdiff_t>(size / 4), bytes.begin() + static_cast<ptrdiff_t>(size / 2), 0xFF);
    return bytes;
}

std::string FileText(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of a text as the log's window gives it, without the empty ones at the end.
std::vector<std::string> TextLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(line);
            line.clear();
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += text[i];
        }
    }
    lines.push_back(line);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// The lines without the empty ones at the end: a copy leaves out the last paragraph of the
// document that a saved file has.
std::vector<TCopiedLine> Trimmed(std::vector<TCopiedLine> lines)
{
    while (!lines.empty() && lines.back().Text.empty()) lines.pop_back();
    return lines;
}

std::vector<std::string> TextsOf(const std::vector<TCopiedLine>& lines)
{
    std::vector<std::string> texts;
    for (const TCopiedLine& line : Trimmed(lines)) texts.push_back(line.Text);
    return texts;
}

} // namespace

TEST_F(ProgramTest, TheMemoriesReadFromTheBoardAreSavedAsItHoldsThem)
{
    for (const TReadCase& c : ReadCases) ASSERT_TRUE(Sim->Write(c.Memory, 0, Contents(c.Size, static_cast<uint32_t>(c.Size))));
    StartProgram();
    ChoosePage(TPage::Programming);
    for (const TReadCase& c : ReadCases) {
        SCOPED_TRACE(c.Memory);
        const std::string file = Folder() + c.FileName;
        DeleteFileA(file.c_str());
        const HWND read = ShownControl(Group(c.Group), "TButton", Text(511));
        ASSERT_NE(read, nullptr);
        // The read ends in the save dialog; the file is written once it is answered.
        Click(read);
        ASSERT_TRUE(AnswerFileDialog(c.SaveTitle, file, OperationBound));
        ASSERT_TRUE(Screen::WaitFor([&] { return Screen::Enabled(read); }, ShowBound));
        EXPECT_EQ(StrictMemory(file, c.Size), Sim->Read(c.Memory, 0, static_cast<int32_t>(c.Size)))
            << "the saved file does not hold what the board holds";
        const std::vector<TCopiedLine> log = LogLines();
        EXPECT_TRUE(Contains(log, Text(3074), RGB(0, 0x80, 0))) << testing::PrintToString(log);
        EXPECT_THAT(LinesOfColor(log, RGB(255, 0, 0)), testing::IsEmpty());
    }

    // The EEPROM changes on the board; read again, it goes to the file only when the user says so.
    const TReadCase& eeprom = ReadCases[1];
    const std::string file = Folder() + eeprom.FileName;
    const std::string kept = FileText(file);
    ASSERT_TRUE(Sim->Write(eeprom.Memory, 0, Contents(eeprom.Size, 99)));
    const HWND read = ShownControl(Group(eeprom.Group), "TButton", Text(511));
    const auto readAgain = [&] {
        Click(read);
        const HWND dialog = WaitForWindow(Text(eeprom.SaveTitle), OperationBound);
        EXPECT_NE(dialog, nullptr);
        return dialog;
    };
    // Escape in the file dialog: nothing is saved, and nothing else is asked.
    HWND dialog = readAgain();
    ASSERT_NE(dialog, nullptr);
    UserInput::Key(VK_ESCAPE);
    ASSERT_TRUE(WaitUntilGone(dialog));
    ASSERT_TRUE(Screen::WaitFor([&] { return Screen::Enabled(read); }, ShowBound));
    EXPECT_EQ(Program->VisibleWindows(), std::vector<HWND>{Main});
    EXPECT_EQ(FileText(file), kept);

    // The same name again: the system's file dialog asks, then the program; No to the program
    // keeps the file, Enter (Yes) replaces it.
    for (const WORD answer : {WORD('N'), WORD(VK_RETURN)}) {
        SCOPED_TRACE(answer == 'N' ? "No" : "Enter");
        ASSERT_TRUE(readAgain());
        UserInput::Type(file);
        UserInput::Key(VK_RETURN);
        HWND systemQuestion = nullptr;
        ASSERT_TRUE(Screen::WaitFor([&] {
            for (HWND w : Program->VisibleWindows())
                if (w != Main && !Screen::Controls(w, "Button", "&Yes").empty() && Screen::Controls(w, "Edit").empty())
                    systemQuestion = w;
            return systemQuestion != nullptr;
        }, ShowBound)) << "the file dialog did not ask before replacing the file";
        ClickBoxButton(systemQuestion, "Yes");
        const HWND question = WaitForBox(eeprom.FileName + Text(78));
        ASSERT_NE(question, nullptr) << "the program did not ask before replacing the file";
        ASSERT_TRUE(Screen::WaitFor([&] { return GetForegroundWindow() == question; }, ShowBound));
        UserInput::Key(answer);
        ASSERT_TRUE(WaitUntilGone(question));
        ASSERT_TRUE(Screen::WaitFor([&] { return Screen::Enabled(read); }, ShowBound));
        if (answer == 'N') {
            EXPECT_EQ(FileText(file), kept) << "No replaced the file";
        } else {
            EXPECT_EQ(StrictMemory(file, eeprom.Size), Contents(eeprom.Size, 99)) << "Enter did not replace the file";
        }
    }

    // A flash read that the board breaks off at its third page: the log and a box say so, and
    // nothing is offered for saving.
    const TReadCase& flash = ReadCases[0];
    const std::string flashFile = Folder() + flash.FileName;
    const std::string flashKept = FileText(flashFile);
    ASSERT_TRUE(Sim->InjectFault(TSimFault::Status, 0xFF, {0x30A4, 3}));
    const std::vector<TCopiedLine> lines =
        RunOperation(ShownControl(Group(flash.Group), "TButton", Text(511)), TOutcome::Failure, [&] {
            const HWND box = WaitForBox(34);
            ASSERT_NE(box, nullptr) << "no box says that the flash could not be read: " << Situation();
            Shot("read-failed");
            ClickBoxButton(box, "OK");
            ASSERT_TRUE(WaitUntilGone(box));
        });
    EXPECT_TRUE(Contains(lines, Text(3075), RGB(255, 0, 0))) << testing::PrintToString(lines);
    WaitForStillScreen();
    EXPECT_EQ(Program->VisibleWindows(), std::vector<HWND>{Main}) << "something was offered after the failed read";
    EXPECT_EQ(FileText(flashFile), flashKept);
    ExitProgram();
}

TEST_F(ProgramTest, TheLogIsSavedWithTheLinesAndColoursItShows)
{
    StartProgram();
    ChoosePage(TPage::Programming);
    // A signature checked and one that cannot be read: lines in grey, black, green and red.
    RunOperation(519, 521);
    ASSERT_TRUE(Sim->InjectFault(TSimFault::Status, 1, {0x30A0}));
    RunOperation(519, 521, TOutcome::Failure);
    const HWND log = ShownControl(Main, "TRichEdit", "");
    const std::vector<TCopiedLine> shown = Trimmed(LogLines());
    ASSERT_TRUE(Contains(shown, Text(3044), RGB(255, 0, 0))) << testing::PrintToString(shown);

    const std::string file = Folder() + "session.rtf";
    DeleteFileA(file.c_str());
    const auto openSaveDialog = [&] {
        ClickText(Main, Text(611));
        const HWND dialog = WaitForWindow(Text(76));
        EXPECT_NE(dialog, nullptr) << "no file dialog \"" << Text(76) << "\"";
        return dialog;
    };
    // The program asks before it replaces a file; the answer is given by a key.
    const auto answerQuestion = [&](WORD key) {
        const HWND question = WaitForBox(std::string("session.rtf") + Text(78));
        ASSERT_NE(question, nullptr) << "the program did not ask before replacing the file";
        ASSERT_TRUE(Screen::WaitFor([&] { return GetForegroundWindow() == question; }, ShowBound));
        UserInput::Key(key);
        ASSERT_TRUE(WaitUntilGone(question));
    };
    // Escape in the file dialog writes nothing (seen once the next click has been taken).
    HWND dialog = openSaveDialog();
    ASSERT_NE(dialog, nullptr);
    UserInput::Key(VK_ESCAPE);
    ASSERT_TRUE(WaitUntilGone(dialog));
    ASSERT_NE(openSaveDialog(), nullptr);
    EXPECT_EQ(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES) << "Escape saved the log";

    // Saved, the file holds the log's lines in their colours, and its text is the window's.
    ASSERT_TRUE(AnswerFileDialog(76, file));
    std::vector<TCopiedLine> saved;
    EXPECT_TRUE(Screen::WaitFor([&] { return (saved = Trimmed(RichTextLines(FileText(file)))) == shown; }, ShowBound))
        << testing::PrintToString(saved);
    EXPECT_EQ(TextsOf(saved), TextLines(Screen::TextOf(log)));
    EXPECT_EQ(TIniFile(SettingsFile()).ReadString("ProgramOptions", "LastLogDir", ""), Folder());

    // Saved again over it after one more line: No keeps the file, Enter (Yes) replaces it.
    RunOperation(519, 521);
    ASSERT_NE(openSaveDialog(), nullptr);
    ASSERT_TRUE(AnswerFileDialog(76, file));
    answerQuestion('N');
    ASSERT_NE(openSaveDialog(), nullptr);
    EXPECT_EQ(Trimmed(RichTextLines(FileText(file))), saved) << "No replaced the file";
    ASSERT_TRUE(AnswerFileDialog(76, file));
    answerQuestion(VK_RETURN);
    const std::vector<std::string> now = TextLines(Screen::TextOf(log));
    std::vector<std::string> replaced;
    EXPECT_TRUE(Screen::WaitFor([&] { return (replaced = TextsOf(RichTextLines(FileText(file)))) == now; }, ShowBound))
        << "Enter did not replace the file: " << testing::PrintToString(replaced);
    ExitProgram();
}
