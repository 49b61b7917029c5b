/*
 * Checks what the controller list of the main window offers for the installed definition file and
 * for replacements of it. The first tests work on the real file. The others derive from
 * DefinitionFileTest, whose PrepareSettings moves the real file aside and calls the subclass's
 * Prepare to write a replacement, settings or both. The window then starts with whatever was left
 * in place, so the test bodies look at the form and at the messages collected in Dialogs. TearDown
 * puts the real file back for the tests that follow.
 */
#include "Format.h"
#include "MainWindowTestSupport.h"

#include "ModulFile.h"
#include "Streams.h"

#include <gmock/gmock.h>

#include <fstream>
#include <memory>

using testing::ElementsAre;
using testing::IsEmpty;

TEST_F(MainWindowTest, ControllersAreOfferedSortedWithTheirOwnDefinitions)
{
    TStrings& items = Form->cbb_Modul->Items();
    ASSERT_GT(items.Count(), 20);
    for (int32_t i = 1; i < items.Count(); ++i) EXPECT_LE(items.Strings(i - 1), items.Strings(i));
    // Each entry carries its TModul as the attached object. Sorting that moved the names without
    // their objects would show up here as two different names.
    for (int32_t i = 0; i < items.Count(); ++i)
        EXPECT_EQ(static_cast<TModul*>(items.Objects(i))->Name, items.Strings(i));
}

TEST_F(MainWindowTest, ChoosingAControllerShowsItAndPutsItsDefaultsBack)
{
    SelectController("ATmega328P");
    // Differs from the default 62, so that choosing the same controller a second time has
    // something to put back.
    Form->edt_FuseBitsLow->SetText("AA");
    SelectController("ATmega328P");
    EXPECT_EQ(Form->edt_FuseBitsLow->Text(), "62");
    EXPECT_EQ(Form->edt_FuseBitsHigh->Text(), "D9");
    EXPECT_EQ(Form->edt_FuseBitsExtendet->Text(), "FF");
    EXPECT_EQ(Form->edt_LockBits->Text(), "FF");
    EXPECT_EQ(Form->Label_mc_signature->Caption(), "0x1E950F");
    EXPECT_EQ(Form->Label_MC_FlashMemory->Caption(), "32768 Byte");
    EXPECT_EQ(Form->Label_MC_EepromMemory->Caption(), "1024 Byte");
    EXPECT_TRUE(Form->grp_FuseBits->Enabled());
    EXPECT_TRUE(Form->grp_SPI->Enabled());
    EXPECT_TRUE(Form->edt_FuseBitsExtendet->Enabled());
    EXPECT_EQ(Form->lbl_FuseNotRead->Caption(), Utility->GetText(724));
    EXPECT_EQ(Form->lbl_FuseNotRead->Font().Color(), clRed);
    // ATmega8 has no extended fuse byte.
    SelectController("ATmega8");
    EXPECT_FALSE(Form->edt_FuseBitsExtendet->Enabled());
    EXPECT_FALSE(Form->btn_ChangeExtended->Enabled());
    EXPECT_TRUE(Form->edt_FuseBitsHigh->Enabled());
}

// The window started with a definition file of the test's making beside the executable.
class DefinitionFileTest : public MainWindowTest {
protected:
    void PrepareSettings() override
    {
        // The move comes before Prepare because RealStart reads the .aside copy and Write creates
        // a new file under the original name.
        MoveFileA(Path().c_str(), (Path() + ".aside").c_str());
        Prepare();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        // MoveFileA does not overwrite an existing file, so the test's file has to go first. Where
        // Prepare wrote none, the deletion fails and the move still works.
        DeleteFileA(Path().c_str());
        MoveFileA((Path() + ".aside").c_str(), Path().c_str());
    }
    virtual void Prepare() = 0;
    static std::string Path() { return Utility->GetExeDir() + "Microcontroller.rem"; }
    // The first bytes of the real file.
    static std::string RealStart(size_t count)
    {
        // The copy has this name only between PrepareSettings and TearDown. The result is count
        // bytes long in any case: were the file shorter, the rest would stay zero.
        std::ifstream in(Path() + ".aside", std::ios::binary);
        std::string bytes(count, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(count));
        return bytes;
    }
    // Binary mode keeps the record bytes from line-end translation, and the temporary stream
    // closes the file at the end of the statement.
    static void Write(const std::string& bytes) { std::ofstream(Path(), std::ios::binary) << bytes; }
};

// Two controllers of the test's making: one with lock bits, one whose lock bit names are all "1".
class NoLockBitsTest : public DefinitionFileTest {
    void Prepare() override
    {
        // Both controllers get the same values apart from name and lock bit names, so a difference
        // between them in the window comes from those.
        const auto controller = [](const std::string& name, const TModul::TBitNames& lock) {
            auto modul = std::make_unique<TModul>();
            modul->Name = name;
            modul->FlashSize = 8192;
            modul->FlashPageSize = 64;
            modul->EEPromSize = 512;
            modul->EEPromPageSize = 4;
            modul->Signatur = "1E9307";
            modul->DefaultFuseLow = "E1";
            modul->DefaultFuseHigh = "D9";
            modul->DefaultFuseExt = "FF";
            modul->DefaultLock = "3F";
            modul->FuseLow = {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "BODEN", "BODLEVEL"};
            modul->FuseHigh = {"BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "CKOPT", "SPIEN", "WDTON", "RSTDISBL"};
            modul->FuseExt = {"1", "1", "1", "1", "1", "1", "1", "1"};
            modul->Lock = lock;
            return modul;
        };
        const auto with = controller("WithLock", {"LB1", "LB2", "BLB01", "BLB02", "BLB11", "BLB12", "1", "1"});
        const auto without = controller("NoLock", {"1", "1", "1", "1", "1", "1", "1", "1"});
        TStringStream stream;
        WriteModulFile(stream, {with.get(), without.get()});
        Write(stream.DataString());
    }
};

TEST_F(NoLockBitsTest, AControllerWithoutLockBitsLeavesTheLockByteDisabledButShowsItsDefault)
{
    SelectController("NoLock");
    EXPECT_EQ(Form->edt_LockBits->Text(), "3F");
    EXPECT_FALSE(Form->edt_LockBits->Enabled());
    EXPECT_FALSE(Form->btn_ChangeLock->Enabled());
    EXPECT_TRUE(Form->edt_FuseBitsLow->Enabled());
    // The extended fuse names are all "1" as well, so this byte is disabled like the lock byte,
    // while the low fuse stays usable.
    EXPECT_FALSE(Form->edt_FuseBitsExtendet->Enabled());
    SelectController("WithLock");
    EXPECT_TRUE(Form->edt_LockBits->Enabled());
    EXPECT_TRUE(Form->btn_ChangeLock->Enabled());
}

class MissingDefinitionsTest : public DefinitionFileTest {
    void Prepare() override { Utility->WriteIni("ProgramOptions", "LastFlashFile", Remembered()); }

protected:
    std::string Remembered() const { return HexFile("waiting.hex", {1}); }
};

// A remembered image waits for a start with controllers: without one it has no size.
TEST_F(MissingDefinitionsTest, TheListIsDisabledAndTheRestWorks)
{
    EXPECT_FALSE(Form->FlashHex.Loaded);
    // The setting must survive a start without controllers, so that a later start can still load
    // the image.
    EXPECT_EQ(Utility->ReadIniAs("ProgramOptions", "LastFlashFile", "?"), Remembered());
    EXPECT_EQ(Form->cbb_Modul->Items().Count(), 0);
    EXPECT_FALSE(Form->cbb_Modul->Enabled());
    EXPECT_FALSE(Form->Label_mc_signature->Visible());
    EXPECT_THAT(Dialogs, IsEmpty());
    EXPECT_FALSE(Form->btn_ReadFlash->Enabled());
}

class HeaderOnlyTest : public DefinitionFileTest {
    void Prepare() override { Write(ModulFileHeader); }
};

TEST_F(HeaderOnlyTest, GivesAnEmptyListWithoutAMessage)
{
    EXPECT_EQ(Form->cbb_Modul->Items().Count(), 0);
    EXPECT_THAT(Dialogs, IsEmpty());
}

class WrongVersionTest : public DefinitionFileTest {
    // "FileVersion: 2.0" is 16 characters long and takes the place of the first 16 bytes, so the
    // real content follows a version that does not match.
    void Prepare() override { Write("FileVersion: 2.0" + RealStart(4096).substr(16)); }
};

TEST_F(WrongVersionTest, IsRefusedWithItsMessage)
{
    EXPECT_EQ(Form->cbb_Modul->Items().Count(), 0);
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Title, "Fehler!");
    EXPECT_EQ(Dialogs[0].Message, "Die Datei hat nicht die erforderliche Version!");
}

// A file cut in the middle of a record: the controllers before it stay, the start goes on, and
// a remembered image is loaded for the first of them. The report speaks the interface's language.
struct TDamageReport {
    const char* Language;
    const char* Title;
    const char* Heading;
    const char* Damage;
};

// GoogleTest calls this to print the parameter; without it the struct would appear as raw bytes.
void PrintTo(const TDamageReport& report, std::ostream* out) { *out << report.Language; }

class DamagedDefinitionsTest : public DefinitionFileTest, public testing::WithParamInterface<TDamageReport> {
    void Prepare() override
    {
        Utility->WriteIni("ProgramOptions", "LanguageID", std::string(GetParam().Language));
        Write(RealStart(CutAt));
        Utility->WriteIni("ProgramOptions", "LastFlashFile", HexFile("remembered.hex", {1, 2, 3}));
    }

protected:
    // Shared by Prepare and the test, which must search the same bytes. The cut has to lie behind
    // at least one complete record, or the list would be empty.
    static constexpr size_t CutAt = 5000;
};

TEST_P(DamagedDefinitionsTest, KeepsTheControllersReadSoFarAndReportsOnce)
{
    EXPECT_GT(Form->cbb_Modul->Items().Count(), 0);
    EXPECT_GE(Form->cbb_Modul->ItemIndex(), 0);
    EXPECT_TRUE(Form->FlashHex.Loaded);
    EXPECT_TRUE(Form->btn_WriteFlash->Enabled());
    ASSERT_EQ(Dialogs.size(), 1u);
    // The damaged record is the one begun last before the cut.
    const size_t damaged = RealStart(CutAt).rfind("TPF0");
    ASSERT_NE(damaged, std::string::npos);
    EXPECT_EQ(Dialogs[0].Title, GetParam().Title);
    // rfind gives an offset counted from zero, and the message quotes it unchanged: a record that
    // begins at offset 4800 is reported as damaged from byte 4800 on, not from the cut at 5000.
    EXPECT_EQ(Dialogs[0].Message, GetParam().Heading + std::string("\r\n") + Format(GetParam().Damage, static_cast<int32_t>(damaged)));
}

// The German literal is split after \xE4 because the d that follows is a hex digit and would be
// read as part of the escape. The last argument names the instances by their language.
INSTANTIATE_TEST_SUITE_P(
    InEachLanguage, DamagedDefinitionsTest,
    testing::Values(TDamageReport{"EN", "Error", "Not every controller of Microcontroller.rem can be offered:",
                                  "The file is damaged from byte %d on."},
                    TDamageReport{"DE", "Fehler", "Nicht jeder Controller aus Microcontroller.rem kann angeboten werden:",
                                  "Die Datei ist ab Byte %d besch\xE4" "digt."}),
    [](const testing::TestParamInfo<TDamageReport>& info) { return std::string(info.param.Language); });
