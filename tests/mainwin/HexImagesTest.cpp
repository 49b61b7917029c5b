/*
 * Drives the flash and EEPROM images of the window through loading, refusal, reloading and
 * unloading of hex files. The tests write small files with HexFile or by hand, load them directly
 * or through the open button, and then check the image, the buttons and the paths remembered in
 * the settings. User input is queued beforehand: ChosenFiles holds the file picks and Answers the
 * replies, while Dialogs and FileDialogs collect what was shown. Reload tests rewrite the file,
 * move its time with TouchLater and call AppActivate, where the window looks for changes.
 */
#include "MainWindowTestSupport.h"

#include "BoardTestSupport.h"

#include <gmock/gmock.h>

#include <fstream>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// "?" stands for a key that was never written, as distinct from "nil", which the window stores
// when it forgets a file.
std::string Setting(const char* key) { return Utility->ReadIniAs("ProgramOptions", key, "?"); }

// Gives a file the time stamp of the given local time.
void StampAt(const std::string& file, WORD hour, WORD minute, WORD second)
{
    // The 5 after the month is the weekday, which SystemTimeToFileTime ignores; 17 is the day.
    const SYSTEMTIME local{2024, 5, 5, 17, hour, minute, second, 0};
    FILETIME localTime, utc;
    ASSERT_TRUE(SystemTimeToFileTime(&local, &localTime));
    ASSERT_TRUE(LocalFileTimeToFileTime(&localTime, &utc));
    HANDLE h = CreateFileA(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Null for the creation and access times leaves both as they are; just the last write time
    // changes.
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &utc));
    CloseHandle(h);
}

std::string ReadWholeFile(const std::string& path)
{
    // Binary mode keeps the CR LF pairs, which the byte-order mark test searches for.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

} // namespace

TEST_F(MainWindowTest, AFittingFlashFileIsLoadedCutIntoPagesAndRemembered)
{
    SelectController("ATmega328P");
    const std::string file = HexFile("fits.hex", RandomBytes(300, 1));
    Form->LoadFlashFile(file);
    EXPECT_TRUE(Form->FlashHex.Loaded);
    EXPECT_FALSE(Form->FlashHex.Invalid);
    // The grid covers the whole memory, not the 300 bytes of the file: 32768 / 16 gives 2048 rows,
    // and 32768 / 128 below gives 256 pages.
    EXPECT_EQ(Form->vst_Flash->RootNodeCount(), 32768u / 16);
    EXPECT_EQ(Form->FlashPages.PageCount, 32768 / 128);
    EXPECT_EQ(Form->FlashPages.PageSize, 128);
    EXPECT_EQ(Setting("LastFlashFile"), file);
    EXPECT_EQ(Setting("LastFlashDir"), ExtractFilePath(file));
    EXPECT_TRUE(Form->btn_WriteFlash->Enabled());
    EXPECT_TRUE(Form->chk_VerifyFlash->Enabled());
    EXPECT_TRUE(Dialogs.empty());
    // A real bootloader at the end of the flash fits as well.
    Form->LoadFlashFile(FirmwareFile("atmega/ATmegaBOOT_168_atmega328.hex"));
    EXPECT_FALSE(Form->FlashHex.Invalid);
    EXPECT_TRUE(Dialogs.empty());
}

TEST_F(MainWindowTest, AFileThatDoesNotFitIsRefusedButRemembered)
{
    struct Case {
        bool Flash;
        uint32_t Address;
        int32_t Message;
    };
    // Each address is the first one past the memory: flash ends at 32767 and EEPROM at 1023, so
    // all three bytes lie outside.
    for (const Case& c : {Case{true, 32768, 19}, Case{false, 1024, 18}}) {
        SCOPED_TRACE(c.Flash ? "flash" : "EEPROM");
        SelectController("ATmega328P");
        Dialogs.clear();
        const std::string file = HexFile("toolarge.hex", {1, 2, 3}, c.Address);
        c.Flash ? Form->LoadFlashFile(file) : Form->LoadEEpromFile(file);
        const THexContainer& hex = c.Flash ? Form->FlashHex : Form->EEpromHex;
        // Loaded and Invalid hold together: the content is kept, but writing and verifying stay
        // blocked.
        EXPECT_TRUE(hex.Loaded);
        EXPECT_TRUE(hex.Invalid);
        ASSERT_EQ(Dialogs.size(), 1u);
        EXPECT_EQ(Dialogs[0].Title, Utility->GetText(17));
        EXPECT_EQ(Dialogs[0].Message, Utility->GetText(c.Message));
        EXPECT_EQ(Setting(c.Flash ? "LastFlashFile" : "LastEEpromFile"), file);
        EXPECT_FALSE((c.Flash ? Form->btn_WriteFlash : Form->btn_WriteEEprom)->Enabled());
        EXPECT_FALSE((c.Flash ? Form->btn_VerifyFlash : Form->btn_VerifyEEprom)->Enabled());
    }
}

TEST_F(MainWindowTest, AnUnreadableFileMakesTheImageUnusableAndIsReportedOnce)
{
    SelectController("ATmega328P");
    Form->LoadFlashFile(HexFile("good.hex", {1, 2, 3}));
    ASSERT_TRUE(Form->btn_WriteFlash->Enabled());
    const std::string bad = Utility->GetTempDir() + "bad.hex";
    FILE* f = fopen(bad.c_str(), "wb");
    // The record announces 16 data bytes (hex 10) at address 0, but goes on with ZZ, which are not
    // hex digits.
    fputs(":10000000ZZ\r\n", f);
    fclose(f);
    Form->LoadFlashFile(bad);
    EXPECT_TRUE(Form->FlashHex.Invalid);
    EXPECT_EQ(Dialogs.size(), 1u);
    EXPECT_FALSE(Form->btn_WriteFlash->Enabled());
    EXPECT_FALSE(Form->chk_ProgramFlash->Enabled());
}

// Notepad saves "UTF-8" with a byte-order mark before the first record, the reset vector; a
// line that is not a record is refused naming it, and nothing can be written from the image.
TEST_F(MainWindowTest, AFileWithAByteOrderMarkLoadsWholeAndAGarbledLineIsNamed)
{
    SelectController("ATmega328P");
    const std::string file = HexFile("notepad.hex", {0x0C, 0x94, 0x34, 0x00});
    const std::string text = ReadWholeFile(file);
    WriteWholeFile(file, "\xEF\xBB\xBF" + text);
    ChosenFiles.push_back(file);
    Form->btn_OpenFlashFileClick(Form->btn_OpenFlashFile);
    EXPECT_TRUE(Dialogs.empty());
    // Had the loader skipped the line with the mark, these first four bytes would be missing from
    // the image.
    EXPECT_EQ(Form->FlashHex[0].GetDataText(), "0C943400");
    EXPECT_TRUE(Form->btn_WriteFlash->Enabled());

    WriteWholeFile(file, text.substr(0, text.find("\r\n") + 2) + "#" + text.substr(text.find("\r\n") + 3));
    ChosenFiles.push_back(file);
    Form->btn_OpenFlashFileClick(Form->btn_OpenFlashFile);
    EXPECT_THAT(DialogMessages(), ElementsAre(Utility->GetText(3450) + " (line 2)"));
    EXPECT_TRUE(Form->FlashHex.Invalid);
    EXPECT_FALSE(Form->btn_WriteFlash->Enabled());
}

TEST_F(MainWindowTest, LoadingWithoutAControllerChangesNothing)
{
    Form->cbb_Modul->SetItemIndex(-1);
    const std::string file = HexFile("any.hex", {1});
    // Called directly, the load throws before it stores anything: the setting is still unwritten
    // and the grid has no rows. The open button, tested further down, shows a message instead.
    EXPECT_THROW(Form->LoadFlashFile(file), EListError);
    EXPECT_FALSE(Form->FlashHex.Loaded);
    EXPECT_EQ(Form->vst_Flash->RootNodeCount(), 0u);
    EXPECT_EQ(Setting("LastFlashFile"), "?");
    EXPECT_EQ(Form->GetFlashSize(), 0);
}

TEST_F(MainWindowTest, AfterAFailedOpenTheWindowAndTheImageNameTheSameFile)
{
    SelectController("ATmega328P");
    const std::string good = HexFile("good.hex", {1, 2, 3});
    const std::string bad = Utility->GetTempDir() + "half-written.hex";
    WriteWholeFile(bad, ":10000000ZZ\r\n");
    ChosenFiles = {good, bad};
    Form->btn_OpenFlashFileClick(Form->btn_OpenFlashFile);
    Form->btn_OpenFlashFileClick(Form->btn_OpenFlashFile);
    ASSERT_EQ(Dialogs.size(), 1u) << "the error";
    EXPECT_EQ(Form->edt_FlashFile->Text(), bad);
    EXPECT_EQ(Form->FlashHex.FileName, bad);
    EXPECT_EQ(Setting("LastFlashFile"), bad);
    EXPECT_FALSE(Form->FlashHex[0].HasData) << "nothing of the earlier file under the new name";
    EXPECT_FALSE(Form->btn_WriteFlash->Enabled());

    // The earlier file changing on disk is none of the window's business any more.
    HexFile("good.hex", {4, 5, 6});
    TouchLater(good, 10);
    // No answer is queued, since the check must concern the bad file and not the one opened before
    // it.
    Form->AppActivate(Application);
    EXPECT_FALSE(Form->FlashHex[0].HasData);
    EXPECT_FALSE(Form->btn_WriteFlash->Enabled());

    // The file named is written whole at last: the next activation loads it.
    HexFile("half-written.hex", {7, 8});
    TouchLater(bad, 20);
    Answers = {mrYes};
    Dialogs.clear();
    Form->AppActivate(Application);
    EXPECT_THAT(DialogMessages(), ElementsAre(Utility->GetText(71)));
    // GetByteText counts from 1, so this is the byte at address 0.
    EXPECT_EQ(Form->FlashHex[0].GetByteText(1), "07");
    EXPECT_TRUE(Form->btn_WriteFlash->Enabled());
}

TEST_F(MainWindowTest, OpeningWithoutAControllerSaysSoInTheInterfaceLanguage)
{
    Form->cbb_Modul->SetItemIndex(-1);
    ChosenFiles = {HexFile("any.hex", {1})};
    Form->btn_OpenEEpromClick(Form->btn_OpenEEprom);
    EXPECT_THAT(DialogMessages(), ElementsAre(Utility->GetText(68)));
    // The message takes the place of the file dialog, so the queued file is not asked for.
    EXPECT_TRUE(FileDialogs.empty());
    EXPECT_EQ(Form->edt_EEProm->Text(), "");
    EXPECT_FALSE(Form->EEpromHex.Loaded);
}

TEST_F(MainWindowTest, OpeningAFileShowsItsNameAndUnloadingForgetsIt)
{
    SelectController("ATmega328P");
    const std::string file = HexFile("data.eep", {9, 8, 7});
    ChosenFiles.push_back(file);
    Form->btn_OpenEEpromClick(Form->btn_OpenEEprom);
    EXPECT_THAT(FileDialogs, ElementsAre(Utility->GetText(13)));
    EXPECT_EQ(Form->edt_EEProm->Text(), file);
    EXPECT_TRUE(Form->btn_WriteEEprom->Enabled());
    Form->btn_unloadEEPromClick(Form->btn_unloadEEProm);
    EXPECT_FALSE(Form->EEpromHex.Loaded);
    EXPECT_EQ(Form->edt_EEProm->Text(), "");
    EXPECT_EQ(Form->vst_EEprom->RootNodeCount(), 0u);
    EXPECT_EQ(Setting("LastEEpromFile"), "nil");
    EXPECT_FALSE(Form->btn_WriteEEprom->Enabled());
}

TEST_F(MainWindowTest, ChoosingAnotherControllerFitsTheImagesAgain)
{
    SelectController("ATmega328P");
    // Address 16384 lies inside the 32768 bytes of the ATmega328P but beyond the 8192 of the
    // ATmega8. The refusal does not discard the bytes, so choosing the larger controller again
    // makes the image valid without a new load.
    Form->LoadFlashFile(HexFile("16k.hex", {1, 2}, 16 * 1024));
    ASSERT_FALSE(Form->FlashHex.Invalid);
    SelectController("ATmega8");
    EXPECT_TRUE(Form->FlashHex.Invalid);
    EXPECT_FALSE(Form->btn_WriteFlash->Enabled());
    SelectController("ATmega328P");
    EXPECT_FALSE(Form->FlashHex.Invalid);
    EXPECT_TRUE(Form->btn_WriteFlash->Enabled());
}

TEST_F(MainWindowTest, AFileChangedOnDiskIsReloadedAfterTheQuestion)
{
    SelectController("ATmega328P");
    const std::string file = HexFile("changing.hex", {1});
    Form->LoadFlashFile(file);
    HexFile("changing.hex", {2});
    // The rewrite follows the load so closely that the time is set ahead explicitly, to make it
    // count as a change.
    TouchLater(file, 10);
    Answers = {mrNo};
    EXPECT_TRUE(Form->CheckFlashFileChanged(true));
    EXPECT_THAT(DialogMessages(), ElementsAre(Utility->GetText(71)));
    EXPECT_EQ(Form->FlashHex[0].GetByteText(1), "01");
    // No keeps the stored time: the next activation asks again.
    Answers = {mrYes};
    Form->AppActivate(Application);
    // Dialogs is not cleared in between, so the counts add up: one question answered No, one
    // answered Yes, and none for the silent reload.
    EXPECT_EQ(Dialogs.size(), 2u);
    EXPECT_EQ(Form->FlashHex[0].GetByteText(1), "02");
    // Without the option the reload is silent.
    Utility->WriteIni("Messages", "ShowReloadMessage", false);
    HexFile("changing.hex", {3});
    TouchLater(file, 20);
    Form->AppActivate(Application);
    EXPECT_EQ(Dialogs.size(), 2u);
    EXPECT_EQ(Form->FlashHex[0].GetByteText(1), "03");
}

// A file left as it was is not offered again, whatever its time of day: the time taken at load
// and the one read on activation are the same number.
TEST_F(MainWindowTest, AnUnchangedFileIsNotOfferedForReloading)
{
    SelectController("ATmega328P");
    const std::string file = HexFile("unchanged.hex", {1});
    const WORD times[][3] = {{9, 15, 0}, {12, 0, 2}, {13, 37, 44}, {18, 5, 30}, {23, 59, 58}, {7, 30, 10}};
    for (const auto& t : times) {
        // The stamp has to be set before the load, which takes the time that the activation then
        // compares.
        StampAt(file, t[0], t[1], t[2]);
        Form->LoadFlashFile(file);
        Form->AppActivate(Application);
        EXPECT_THAT(DialogMessages(), IsEmpty()) << t[0] << ":" << t[1] << ":" << t[2];
        Dialogs.clear();
    }
}

// The time of a file must be remembered even if its load fails; otherwise each activation would
// ask and complain again. Dialogs counts up across the steps: question and error make 2, the
// second broken version makes 4, and the mended file adds just its question for 5.
TEST_F(MainWindowTest, AChangedFileThatCannotBeLoadedIsAskedForAndReportedOncePerChange)
{
    SelectController("ATmega328P");
    const std::string file = HexFile("broken.hex", {1});
    Form->LoadFlashFile(file);
    auto breakFile = [&](int32_t seconds) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << ":10000000ZZ\r\n";
        TouchLater(file, seconds);
    };
    breakFile(10);
    Answers = {mrYes};
    Form->AppActivate(Application);
    ASSERT_EQ(Dialogs.size(), 2u) << "the question and the error";
    EXPECT_EQ(Dialogs[0].Message, Utility->GetText(71));
    EXPECT_TRUE(Form->FlashHex.Invalid);
    EXPECT_FALSE(Form->btn_WriteFlash->Enabled());
    // The same file on disk: no question and no error again.
    Form->AppActivate(Application);
    Form->AppActivate(Application);
    EXPECT_EQ(Dialogs.size(), 2u);
    // Changed again, still broken: asked and reported once more.
    breakFile(20);
    Answers = {mrYes};
    Form->AppActivate(Application);
    Form->AppActivate(Application);
    EXPECT_EQ(Dialogs.size(), 4u);
    // Mended: asked, loaded and usable.
    HexFile("broken.hex", {7});
    TouchLater(file, 30);
    Answers = {mrYes};
    Form->AppActivate(Application);
    EXPECT_EQ(Dialogs.size(), 5u);
    EXPECT_EQ(Form->FlashHex[0].GetByteText(1), "07");
    EXPECT_FALSE(Form->FlashHex.Invalid);
    EXPECT_TRUE(Form->btn_WriteFlash->Enabled());
}

TEST_F(MainWindowTest, AVanishedFileLeavesAnEmptyUnusableImageUntilItIsBack)
{
    SelectController("ATmega328P");
    const std::string file = HexFile("vanishing.eep", {0x41, 0x42});
    Form->LoadEEpromFile(file);
    const std::string aside = file + ".aside";
    MoveFileA(file.c_str(), aside.c_str());
    EXPECT_FALSE(Form->CheckEEpromFileChanged(true));
    EXPECT_FALSE(Form->EEpromHex[0].HasData);
    // The emptied image keeps the size of the memory, 1024 / 16 = 64 rows, all without data.
    EXPECT_EQ(Form->EEpromHex.Count(), 1024 / 16);
    EXPECT_FALSE(Form->btn_WriteEEprom->Enabled());
    // The path stays remembered, unlike after unloading, so that the file's return can be noticed.
    EXPECT_EQ(Setting("LastEEpromFile"), file);
    // Renaming keeps the last write time, so the file comes back with the time it had when it was
    // loaded. It must be offered all the same, because the image was emptied in the meantime.
    MoveFileA(aside.c_str(), file.c_str());
    Answers = {mrYes};
    Form->AppActivate(Application);
    EXPECT_THAT(DialogMessages(), ElementsAre(Utility->GetText(72)));
    EXPECT_EQ(Form->EEpromHex[0].GetByteText(2), "42");
    EXPECT_TRUE(Form->btn_WriteEEprom->Enabled());
}

class RememberedFilesTest : public MainWindowTest {
protected:
    void PrepareSettings() override
    {
        Utility->WriteIni("ProgramOptions", "LastFlashFile", Utility->GetTempDir() + "gone.hex");
        Utility->WriteIni("ProgramOptions", "LastEEpromFile", Utility->GetTempDir() + "gone.eep");
        // Leftovers under these names would be loaded instead of being reported as missing.
        DeleteFileA((Utility->GetTempDir() + "gone.hex").c_str());
        DeleteFileA((Utility->GetTempDir() + "gone.eep").c_str());
    }
};

TEST_F(RememberedFilesTest, BothMissingAreReportedOnceAndForgotten)
{
    EXPECT_THAT(DialogMessages(), ElementsAre(Utility->GetText(7002)));
    EXPECT_EQ(Setting("LastFlashFile"), "nil");
    EXPECT_EQ(Setting("LastEEpromFile"), "nil");
}
