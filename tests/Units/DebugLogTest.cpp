// The debug-log window as a real window.
#include "BoardTestSupport.h"
#include "ModulFile.h"
#include "RTLConsts.h"
#include "Streams.h"
#include "u_DebugLog.h"

#include <gtest/gtest.h>

namespace {

// Opens the debug log through ShowDebugLog and reads back what its rich edit holds, with lines
// arriving through the static AddDebugLog. The tests share the global FormDebug, which points at
// the open window and is null while there is none; a line added while it is null is dropped. The
// application and its main form carry over from test to test, so set-up creates the form once and
// then puts it at known bounds. The log window itself is freed after each test, so every test
// starts with it closed.
class DebugLog : public testing::Test {
protected:
    void SetUp() override
    {
        Application->Initialize();
        // The first form created through the application becomes its main form, so a later test in
        // the same process finds it here and needs no second one.
        if (!Application->MainForm()) {
            TForm* main = nullptr;
            Application->CreateForm(main);
        }
        Application->MainForm()->SetBounds(100, 50, 800, 600);
    }
    void TearDown() override
    {
        if (FormDebug) FormDebug->Free();
    }
};

TEST_F(DebugLog, OpensBesideTheMainWindowWithItsLayout)
{
    ShowDebugLog();
    ASSERT_NE(FormDebug, nullptr);
    EXPECT_TRUE(IsWindowVisible(FormDebug->Handle()));
    // Follows from the main form's bounds: left 100 plus width 800 gives 900, while top and height
    // are the same as the main form's.
    EXPECT_EQ(FormDebug->Left(), 900);
    EXPECT_EQ(FormDebug->Top(), 50);
    EXPECT_EQ(FormDebug->Height(), 600);
    EXPECT_EQ(FormDebug->Caption(), "Debug Log");
    EXPECT_EQ(FormDebug->ClientWidth(), 592);
    EXPECT_EQ(FormDebug->Font().Name(), "Tahoma");
    EXPECT_EQ(FormDebug->Font().Size(), 8);

    TRichEdit& log = *FormDebug->RichEdit1;
    EXPECT_EQ(log.Left(), 0);
    EXPECT_EQ(log.Top(), 0);
    EXPECT_EQ(log.Width(), 597);
    EXPECT_EQ(log.Anchors(), (TAnchors{akLeft, akTop, akRight, akBottom}));
    const LONG style = GetWindowLongA(log.Handle(), GWL_STYLE);
    EXPECT_TRUE(style & WS_VSCROLL);
    EXPECT_TRUE(style & ES_DISABLENOSCROLL) << "the scroll bar shows also while the text fits";
    EXPECT_EQ(log.Lines().Strings(0), "Debug Window");

    TButton& clear = *FormDebug->Button1;
    EXPECT_EQ(clear.Caption(), "Clear Log");
    EXPECT_EQ(clear.Width(), 107);
    EXPECT_EQ(clear.Height(), 25);
    EXPECT_EQ(clear.Anchors(), (TAnchors{akRight, akBottom}));
    // The log and the button keep their distances to the right and bottom edges.
    EXPECT_EQ(FormDebug->ClientWidth() - (clear.Left() + clear.Width()), 592 - (468 + 107));
    // The window takes its height from the main form, so the lower edges are compared as
    // distances, not coordinates: 490 - (448 + 25) leaves 17 below the button, and 490 - 433
    // leaves 57 below the log.
    EXPECT_EQ(FormDebug->ClientHeight() - (clear.Top() + clear.Height()), 490 - (448 + 25));
    EXPECT_EQ(FormDebug->ClientHeight() - (log.Top() + log.Height()), 490 - 433);
}

TEST_F(DebugLog, LinesWrittenWhileClosedAreLost)
{
    TFormDebug::AddDebugLog({}, clRed, "before");
    ShowDebugLog();
    TFormDebug::AddDebugLog({fsBold}, clRed, "Receive Timeout");
    TFormDebug::AddDebugLog({}, clGray, "Wait Time: 7000ms");
    const std::vector<TLogLine> lines = LogControlLines(*FormDebug->RichEdit1);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].Text, "Debug Window");
    EXPECT_EQ(lines[1], (TLogLine{{fsBold}, clRed, "Receive Timeout"}));
    EXPECT_EQ(lines[2], (TLogLine{{}, clGray, "Wait Time: 7000ms"}));
}

// The definition file is read at start-up, before the log can be open: why a damaged one could
// not be read waits for the log's opening, once; the board's lines written meanwhile are lost.
TEST_F(DebugLog, TheReasonOfADamagedDefinitionFileWaitsForTheLogToOpen)
{
    TMemoryStream damaged;
    const std::string bytes = std::string(ModulFileHeader) + "TPF1\x06TModul";   // not the stream's signature
    damaged.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing left the position at the end of the stream; the reader has to start at the header.
    damaged.SetPosition(0);
    EXPECT_FALSE(ReadModulFile(damaged).Error.empty());
    TFormDebug::AddDebugLog({}, clRed, "Receive Timeout");
    ShowDebugLog();
    EXPECT_EQ(DebugLines(), (std::vector<TLogLine>{{{}, clWindowText, "Debug Window"}, {{}, clRed, SInvalidImage}}));

    FormDebug->Free();
    ShowDebugLog();
    EXPECT_EQ(DebugLines(), std::vector<TLogLine>{(TLogLine{{}, clWindowText, "Debug Window"})}) << "told once";
}

TEST_F(DebugLog, ClearLogEmptiesEverything)
{
    ShowDebugLog();
    TFormDebug::AddDebugLog({}, clBlue, "SYSTEM:");
    FormDebug->Button1->Click();
    // The heading "Debug Window" goes too; clearing does not write it again.
    EXPECT_EQ(FormDebug->RichEdit1->GetTextLen(), 0);
    EXPECT_TRUE(DebugLines().empty());
}

TEST_F(DebugLog, CloseBoxFreesTheWindow)
{
    ShowDebugLog();
    SendMessageA(FormDebug->Handle(), WM_CLOSE, 0, 0);
    // Runs the messages still pending after the close, so that a release which was only posted has
    // happened before the pointer is checked.
    Application->ProcessMessages();
    EXPECT_EQ(FormDebug, nullptr);
    TFormDebug::AddDebugLog({}, clRed, "nowhere");
    ShowDebugLog();
    EXPECT_EQ(DebugLines(), std::vector<TLogLine>{(TLogLine{{}, clWindowText, "Debug Window"})});
}

// Deletes the object directly, without Free or the close box, so the destruction itself has to
// reset the global. TearDown relies on this: a pointer left behind would be freed a second time.
TEST_F(DebugLog, FreedWindowClearsItsGlobal)
{
    ShowDebugLog();
    delete FormDebug;
    EXPECT_EQ(FormDebug, nullptr);
}

} // namespace
