/*
 * Exercises the helper object Utility: checksum, settings file, folders, number conversions,
 * version resources and language texts. The tests share one process, one settings file beside the
 * executable and the globals PortableMode and Utility, so a test that switches a global puts it
 * back, usually before its checks. DialogRecorder catches messages that would otherwise wait for a
 * user. Cases that depend on the first lookup, on absent libraries or on the end of the process
 * are written as disabled tests, which an ordinary test starts in a copy of the executable and
 * judges by its exit code.
 */
#include "ChildProcess.h"
#include "ComCtrls.h"
#include "Dialogs.h"
#include "Format.h"
#include "Forms.h"
#include "Globals.h"
#include "ImportPatch.h"
#include "IniFiles.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <functional>

namespace {

// GetConfigDir returns the folder without a closing backslash, so it is added here; GetTempDir
// already ends with one.
std::string IniPath() { return Utility->GetConfigDir() + "\\Brackenvolt.ini"; }

// Records the dialogs shown while it lives and answers them with OK.
struct DialogRecorder {
    std::vector<TDialogRequest> Shown;
    DialogRecorder()
    {
        // The hook keeps a pointer to this object, so a recorder must stay where it was created
        // and not be copied.
        SetDialogHook([this](const TDialogRequest& r) {
            Shown.push_back(r);
            return mrOk;
        });
    }
    // Clears the hook instead of restoring an earlier one, so recorders must not be nested. Left
    // in place, it would write into a dead object.
    ~DialogRecorder() { SetDialogHook(nullptr); }
};

} // namespace

TEST(CRC16, CatalogueCheckValues)
{
    // The empty text shows the start value 0x1D0F, since no byte has changed it yet.
    const struct { std::string Text; uint16_t Crc; } cases[] = {{"", 0x1D0F}, {"123456789", 0xE5CC}, {"abc", 0x8CDA}};
    for (const auto& c : cases)
        EXPECT_EQ(Utility->CRC16(reinterpret_cast<const uint8_t*>(c.Text.data()), static_cast<int32_t>(c.Text.size())), c.Crc)
            << c.Text;
    const uint8_t one = 0;
    // A negative length counts as no data and gives the start value again.
    EXPECT_EQ(Utility->CRC16(&one, -5), 0x1D0F);
}

TEST(Settings, RoundTripKeepsTheKindOfTheDefault)
{
    // The casts choose the kind of value that is stored; the reading side names the same kind
    // through its template argument.
    Utility->WriteIni("System", "Int", int32_t(-42));
    Utility->WriteIni("System", "Word", uint32_t(65535));
    Utility->WriteIni("System", "Big", int64_t(123456));
    Utility->WriteIni("System", "Flag", true);
    Utility->WriteIni("System", "Off", false);
    // 2.5 and 0.25 have exact binary forms, so a difference after reading would come from the text
    // conversion.
    Utility->WriteIni("System", "Real", 2.5);
    Utility->WriteIni("System", "Single", 0.25f);
    // The value itself contains an equals sign; only the first one in the line separates the key.
    Utility->WriteIni("System", "Text", std::string("COM7 = x"));

    EXPECT_EQ(Utility->ReadIniAs<int32_t>("System", "Int", 0), -42);
    EXPECT_EQ(Utility->ReadIniAs<uint32_t>("System", "Word", 0u), 65535u);
    EXPECT_EQ(Utility->ReadIniAs<int64_t>("System", "Big", 0), 123456);
    EXPECT_TRUE(Utility->ReadIniAs<bool>("System", "Flag", false));
    EXPECT_FALSE(Utility->ReadIniAs<bool>("System", "Off", true));
    EXPECT_DOUBLE_EQ(Utility->ReadIniAs<double>("System", "Real", 0.0), 2.5);
    EXPECT_FLOAT_EQ(Utility->ReadIniAs<float>("System", "Single", 0.0f), 0.25f);
    EXPECT_EQ(Utility->ReadIniAs("System", "Text", ""), "COM7 = x");
    // Booleans are stored as 1 and 0; any non-zero integer reads as True.
    EXPECT_EQ(TIniFile(IniPath()).ReadString("System", "Flag", ""), "1");
    // An integer under the key of a Boolean: 7 is not 1, but still reads as True.
    Utility->WriteIni("System", "Flag", int32_t(7));
    EXPECT_TRUE(Utility->ReadIniAs<bool>("System", "Flag", false));
}

TEST(Settings, DefaultsForMissingOrUnreadableValues)
{
    Utility->WriteIni("Interface", "NotANumber", std::string("twelve"));
    EXPECT_EQ(Utility->ReadIniAs<int32_t>("Interface", "NotANumber", 12), 12);
    // The text is intact in the file; it was only the numeric reading that fell back to its
    // default.
    EXPECT_EQ(Utility->ReadIniAs("Interface", "NotANumber", "x"), "twelve");
    EXPECT_EQ(Utility->ReadIniAs<int32_t>("Interface", "Missing", 5), 5);
    EXPECT_DOUBLE_EQ(Utility->ReadIniAs<double>("Interface", "NotANumber", 1.5), 1.5);

    // Kinds outside the settings kinds pass through without reading or writing.
    Utility->WriteIni("Interface", "Wide", std::wstring(L"w"));
    // The default "none" comes back, which proves that no entry was created for the wide text.
    EXPECT_EQ(TIniFile(IniPath()).ReadString("Interface", "Wide", "none"), "none");
    Utility->WriteIni("Interface", "Other", std::string("stored"));
    // A key with a stored text is used on purpose: getting the default back shows that its kind
    // decides, before the file is consulted.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(Utility->ReadIni("Interface", "Other", TIniValue())));
    EXPECT_EQ(std::get<std::wstring>(Utility->ReadIni("Interface", "Other", std::wstring(L"d"))), L"d");
}

TEST(Settings, MalformedAndReadOnlyFilesNeverCrash)
{
    const std::string path = IniPath();
    {
        // The inner block closes the stream, so its buffer is on disk before the settings are
        // read.
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << "garbage without sections\r\n[ProgramOptions\r\n=\r\nLanguageID\r\n\x01\x02\x03[]\r\n[System]\r\nX=3\r\n";
    }
    // The lines before [System] do not prevent the valid entry after them from being found.
    EXPECT_EQ(Utility->ReadIniAs<int32_t>("System", "X", 0), 3);
    EXPECT_EQ(Utility->ReadIniAs<int32_t>("Nowhere", "X", 9), 9);

    // A folder where the file should be: nothing can be written or read there.
    DeleteFileA(path.c_str());
    // The file has to go first, because a folder cannot be created under a name that is in use.
    CreateDirectoryA(path.c_str(), nullptr);
    {
        DialogRecorder dialogs;
        Utility->WriteIni("System", "X", int32_t(4));
        EXPECT_EQ(dialogs.Shown.size(), 1u);   // one message for the failing access
        EXPECT_EQ(Utility->ReadIniAs<int32_t>("System", "X", 8), 8);
    }
    // With the folder gone there is no settings file at all, so the last reading gives its default
    // of 0.
    RemoveDirectoryA(path.c_str());
    EXPECT_EQ(Utility->ReadIniAs<int32_t>("System", "X", 0), 0);
}

TEST(Folders, PortableModeKeepsEverythingBesideTheExecutable)
{
    const std::string exeDir = SelfFolder();
    EXPECT_EQ(Utility->GetExeDir(), exeDir);
    // The executable's folder ends with a backslash and the settings folder does not, hence the
    // addition.
    EXPECT_EQ(Utility->GetConfigDir() + "\\", exeDir);
    EXPECT_EQ(Utility->GetTempDir(), exeDir + "Temp\\");
    EXPECT_TRUE(DirectoryExists(Utility->GetTempDir()));
    Utility->WriteIni("System", "Here", true);
    EXPECT_TRUE(FileExists(exeDir + "Brackenvolt.ini"));

    // Both folders are fetched first and the mode is set back before the checks, so later tests
    // stay in portable mode whatever these find.
    PortableMode = false;
    const std::string config = Utility->GetConfigDir();
    const std::string temp = Utility->GetTempDir();
    PortableMode = true;
    EXPECT_TRUE(config.ends_with("\\Korvath")) << config;
    EXPECT_TRUE(temp.ends_with("\\Korvath\\")) << temp;
    EXPECT_TRUE(DirectoryExists(config));
    EXPECT_TRUE(DirectoryExists(temp));
}

TEST(Folders, WithoutAnApplicationDataFolderTheSettingsStayBesideTheProgramAndTheUserIsTold)
{
    DialogRecorder dialogs;
    const std::string appData = Utility->GetTempDir() + "AppData";
    // With or without a closing backslash, the given folder must lead to the same path, without
    // doubling the separator.
    for (const std::string& given : {appData, appData + "\\"}) {
        EXPECT_EQ(Utility->ConfigDirBelow(false, given), appData + "\\Korvath") << given;
        EXPECT_TRUE(DirectoryExists(appData + "\\Korvath"));
    }
    // The added "x" serves as a file name that ExtractFileDir cuts off together with the
    // backslash, leaving the bare folder.
    const std::string exeDir = ExtractFileDir(SelfFolder() + "x");
    EXPECT_EQ(Utility->ConfigDirBelow(false, ""), exeDir);
    // Repeated on purpose: the folder is the same again, but the message count below must stay at
    // one.
    EXPECT_EQ(Utility->ConfigDirBelow(false, ""), exeDir);
    ASSERT_EQ(dialogs.Shown.size(), 1u) << "told once";
    EXPECT_EQ(dialogs.Shown[0].Message, Format(Utility->GetText(3412), exeDir));
    EXPECT_NE(dialogs.Shown[0].Message.find(exeDir), std::string::npos);
    // In portable mode the given folder is ignored, even though it is usable.
    EXPECT_EQ(Utility->ConfigDirBelow(true, appData), exeDir);
}

namespace {

// The real function while the import is redirected. LookUp forwards to it, so it must be set
// before the tested code looks anything up.
decltype(&GetProcAddress) SystemGetProcAddress = nullptr;

// A shell that cannot name the application data folder, and leaves part of a path behind.
BOOL WINAPI NoFolderPath(HWND, LPSTR path, int, BOOL)
{
    // The remains in the buffer look like a path; a caller must go by the FALSE result and not by
    // the text.
    lstrcpyA(path, "C:\\half");
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
}

FARPROC WINAPI LookUp(HMODULE module, LPCSTR name)
{
    // A name may also be an ordinal packed into the pointer. Comparing that as text would read
    // from an invalid address, so the test for it comes first.
    if (!IS_INTRESOURCE(name) && lstrcmpA(name, "SHGetSpecialFolderPathA") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&NoFolderPath));
    return SystemGetProcAddress(module, name);
}

} // namespace

// Run in a fresh copy of this executable (below), which has not looked for the shell's function yet.
TEST(FoldersChild, DISABLED_AShellWithoutAnApplicationDataFolderLeavesTheSettingsBesideTheProgram)
{
    // The patch needs a name to last for the whole test; it also keeps the original address, which
    // the next line takes over.
    const TImportPatch lookUp("GetProcAddress", reinterpret_cast<void*>(&LookUp));
    SystemGetProcAddress = lookUp.Original<decltype(&GetProcAddress)>();
    DialogRecorder dialogs;
    // Portable mode would answer with the program's folder without asking the shell, so it is off
    // for this one call.
    PortableMode = false;
    const std::string config = Utility->GetConfigDir();
    PortableMode = true;
    const std::string exeDir = ExtractFileDir(SelfFolder() + "x");
    EXPECT_EQ(config, exeDir);
    ASSERT_EQ(dialogs.Shown.size(), 1u) << "told once";
    EXPECT_EQ(dialogs.Shown[0].Message, Format(Utility->GetText(3412), exeDir));
}

TEST(Folders, AShellWithoutAnApplicationDataFolderLeavesTheSettingsBesideTheProgram)
{
    // The libraries go along because the expected message is a language text. The flag is needed
    // since a DISABLED_ test is skipped otherwise, and exit code 0 means that the child's checks
    // held.
    EXPECT_EQ(RunCopyOfSelf(MakeScratchFolder("noappdata"), {"EN.dll", "DE.dll"},
                            "--gtest_also_run_disabled_tests --gtest_filter=FoldersChild.*"),
              0);
}

TEST(Settings, PortText)
{
    // Stored 0 means automatic choice, but it is named AUTO only with the prefix; without it the
    // bare number is returned.
    const struct { int32_t Stored; bool Prefix; const char* Text; } cases[] = {
        {0, true, "AUTO"}, {3, true, "VCP COM3"}, {0, false, "0"}, {3, false, "3"}};
    for (const auto& c : cases) {
        Utility->WriteIni("Interface", "Port", c.Stored);
        EXPECT_EQ(Utility->GetPortText(c.Prefix), c.Text);
    }
}

TEST(Conversions, HexToInt)
{
    // Only the low 32 bits are kept: FFFFFFFF becomes -1, and 100000000, which is 2 to the power
    // of 32, becomes 0. An empty text is 0 and no error.
    const struct { const char* Text; int32_t Value; } good[] = {
        {"ff", 255}, {"FF", 255}, {"00FF", 255}, {"", 0}, {"FFFFFFFF", -1}, {"100000000", 0}, {"7fffffff", 0x7FFFFFFF}};
    for (const auto& c : good) EXPECT_EQ(Utility->HexToInt(c.Text), c.Value) << c.Text;
    // Neither a prefix nor a blank on either side is skipped; each counts as a wrong digit.
    for (const char* bad : {"0x1F", " 1F", "G", "1F "}) {
        try {
            Utility->HexToInt(bad);
            // Reached only if the call returns, so a missing exception is reported too.
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "No Hex-Number");
        }
    }
}

TEST(Conversions, ConvertBase)
{
    // Leading zeros are dropped, so 0F gives 1111 and 0 gives an empty text. The last row is 2 to
    // the power of 40 less 1, which needs more than 32 bits on the way.
    const struct { uint8_t From, To; const char* In; const char* Out; } cases[] = {
        {16, 2, "A5", "10100101"}, {16, 2, "0F", "1111"}, {16, 2, "0", ""}, {2, 16, "11100010", "E2"},
        {10, 36, "35", "Z"}, {16, 10, "ffffffffff", "1099511627775"}};
    for (const auto& c : cases) EXPECT_EQ(ConvertBase(c.From, c.To, c.In), c.Out) << c.In;

    // Takes the call as a function so that its exception is caught here; the text "no failure"
    // matches none of the expected beginnings.
    auto failure = [](auto call) {
        try {
            call();
        } catch (const EAssertionFailed& e) {
            return e.Message();
        }
        return std::string("no failure");
    };
    // Only the beginning is compared, because the assertion adds its source position in
    // parentheses.
    EXPECT_TRUE(failure([] { ConvertBase(16, 2, "1G"); }).starts_with("BaseXZahl enh\xE4llt ung\xFCltige Ziffern ("));
    EXPECT_TRUE(failure([] { ConvertBase(37, 2, "1"); }).starts_with("Basis ist gr\xF6\xDF" "er 36 ("));
    // Base 0 would divide by zero, base 1 never end.
    for (const auto& [from, to] : {std::pair<uint8_t, uint8_t>{16, 0}, {16, 1}, {0, 2}, {1, 2}})
        EXPECT_TRUE(failure([from, to] { ConvertBase(from, to, "1"); }).starts_with(Utility->GetText(3411) + " ("))
            << int(from) << " to " << int(to);
    EXPECT_NE(failure([] { ConvertBase(2, 16, "2"); }).find("Utils"), std::string::npos);
}

TEST(Conversions, StrToBytesPadsWithZeros)
{
    uint8_t buf[6] = {9, 9, 9, 9, 9, 9};
    // Positions 1 to 4 are written: 41 42 for the letters, then two zeros. The 9 left at each end
    // shows that nothing outside was touched.
    Utility->StrToBytes("AB", buf, 1, 4);
    const uint8_t expected[6] = {9, 0x41, 0x42, 0, 0, 9};
    EXPECT_EQ(0, memcmp(buf, expected, sizeof buf));
}

TEST(Conversions, RichEditToStringGivesTheRichText)
{
    Application->Initialize();
    TForm form;
    // The form is the owner and frees the control, so there is no delete here.
    auto* edit = new TRichEdit(&form);
    edit->SetParent(&form);
    // The colour applies to text inserted afterwards, so it is set before SetSelText.
    edit->SelAttributes().SetColor(clRed);
    edit->SetSelText("Fehler\r");
    const std::string rtf = Utility->RichEditToString(*edit);
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(rtf.rfind("{\\rtf", 0), 0u) << rtf;
    EXPECT_NE(rtf.find("\\red255\\green0\\blue0"), std::string::npos);
    EXPECT_NE(rtf.find("Fehler"), std::string::npos);
}

TEST(Settings, AnyUtilityObjectServesWithoutTheGlobalOne)
{
    TUtility* const global = Utility;
    // A method that reached for the global object instead of its own would fail on the null
    // pointer here.
    Utility = nullptr;
    TUtility local;
    local.WriteIni("System", "Local", int32_t(11));
    const int32_t read = local.ReadIniAs<int32_t>("System", "Local", 0);
    // Put back before the check, as the following tests use the global object.
    Utility = global;
    EXPECT_EQ(read, 11);
}

TEST(Version, ReadsTheVersionResourceAndRefusesFilesWithoutOne)
{
    uint16_t major = 9, minor = 9, release = 9, build = 9;
    ASSERT_TRUE(Utility->GetFileVersion(SelfFolder() + "DE.dll", major, minor, release, build));
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 4);
    const std::string plain = SelfFolder() + "plain.txt";
    // The stream is closed at the end of the statement, so the version query meets a finished
    // file.
    std::ofstream(plain) << "no version here";
    EXPECT_FALSE(Utility->GetFileVersion(plain, major, minor, release, build));
    EXPECT_FALSE(Utility->GetFileVersion(SelfFolder() + "missing.dll", major, minor, release, build));
    // A version block without the file version: the query fails, and so does the call.
    major = minor = release = build = 7;
    EXPECT_FALSE(Utility->GetFileVersion(SelfFolder() + "nofixedversion.dll", major, minor, release, build));
    // 4 times 7 is 28: a failing call leaves the caller's four values as they were.
    EXPECT_EQ(major + minor + release + build, 28);
}

TEST(LanguageTexts, ChosenLibraryAndFallback)
{
    Utility->WriteIni("ProgramOptions", "LanguageID", std::string("EN"));
    EXPECT_EQ(Utility->GetLanguageID(), "EN");
    // Text 0 is the same in both libraries, so it shows that one was loaded, not which.
    EXPECT_EQ(Utility->GetText(0), "Brackenvolt");
    // No library belongs to this ID, so the texts must come from the fallback.
    Utility->WriteIni("ProgramOptions", "LanguageID", std::string("XX"));
    DialogRecorder dialogs;
    EXPECT_EQ(Utility->GetText(0), "Brackenvolt");   // silently from DE.dll
    EXPECT_TRUE(dialogs.Shown.empty());
    EXPECT_FALSE(LanguageDllMissing);
    EXPECT_EQ(Utility->GetText(999999), "");          // unknown numbers give an empty text
    // The setting stays in the shared file, so the ID is put back for the tests that follow.
    Utility->WriteIni("ProgramOptions", "LanguageID", std::string("EN"));
}

TEST(LanguageTexts, EveryTextFollowsTheLanguageAtOnceWhoeverChangesTheSettings)
{
    const std::string settings = IniPath();
    const auto writeOurs = [](const char* id) { Utility->WriteIni("ProgramOptions", "LanguageID", std::string(id)); };
    // Another program writing the file, as a user's editor would: seen once the file's clock has
    // moved on (a few milliseconds), as the system's own settings cache sees it.
    const auto writeOther = [&](const char* id) {
        Sleep(30);
        // Goes past WriteIni, so the Utility object gets no hint and has to notice the change in
        // the file itself.
        WritePrivateProfileStringA("ProgramOptions", "LanguageID", id, settings.c_str());
    };
    const struct {
        std::function<void(const char*)> Write;
        const char* Name;
    } writers[] = {{writeOurs, "WriteIni"}, {writeOther, "another writer"}};
    for (const auto& writer : writers) {
        // Several switches in a row; ours may come within one tick of the file's clock.
        for (int round = 0; round < 3; ++round) {
            writer.Write("DE");
            EXPECT_EQ(Utility->GetText(6500), "Beenden") << writer.Name;
            EXPECT_EQ(Utility->GetText(3), "M\xF6" "chten Sie Brackenvolt wirklich beenden?") << writer.Name;
            writer.Write("EN");
            EXPECT_EQ(Utility->GetText(6500), "Exit") << writer.Name;
        }
    }
    // The settings file goes: the default language, English.
    writeOurs("DE");
    EXPECT_EQ(Utility->GetText(6500), "Beenden");
    const std::string kept = settings + ".kept";
    ASSERT_TRUE(MoveFileA(settings.c_str(), kept.c_str()));
    // The ID is no longer readable, so the German text from the call before must not linger.
    EXPECT_EQ(Utility->GetText(6500), "Exit");
    ASSERT_TRUE(MoveFileA(kept.c_str(), settings.c_str()));
    // Back under its old name the file still says DE, which has to be picked up again.
    EXPECT_EQ(Utility->GetText(6500), "Beenden");
    writeOurs("EN");
}

// Run in a copy of this executable (see below); the folder has only what the scenario needs.
TEST(LanguageChild, DISABLED_OnlyDE)
{
    PortableMode = true;
    // EN is asked for although the folder holds only DE.dll, so the text can come from the
    // fallback alone.
    Utility->WriteIni("ProgramOptions", "LanguageID", std::string("EN"));
    DialogRecorder dialogs;
    EXPECT_EQ(Utility->GetText(0), "Brackenvolt");
    EXPECT_TRUE(dialogs.Shown.empty());
    EXPECT_FALSE(LanguageDllMissing);
}

TEST(LanguageChild, DISABLED_NoLibraryAtAll)
{
    PortableMode = true;
    // A DE.dll elsewhere on the search path must not stand in for the missing one.
    SetDllDirectoryA((SelfFolder() + "impostor").c_str());
    DialogRecorder dialogs;
    try {
        Utility->GetText(0);
        ADD_FAILURE() << "no EDllError";
    } catch (const EDllError& e) {
        EXPECT_TRUE(e.Message().starts_with("Fatal ERROR: loading Dll\r\n")) << e.Message();
        // The fixed beginning is 26 characters long including the line break; what follows must be
        // a number, the system's error code, and not zero.
        EXPECT_GT(std::stoul(e.Message().substr(26)), 0u);
    }
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Title, "Fehler!");
    EXPECT_EQ(dialogs.Shown[0].Message, "Standard Sprach-DLL nicht gefunden!\r\nBitte installieren Sie die Anwendung neu!");
    EXPECT_EQ(dialogs.Shown[0].Type, TMsgDlgType::mtError);
    // The failure shows in three places besides the exception: the dialog, this flag and the
    // request to end the application.
    EXPECT_TRUE(LanguageDllMissing);
    EXPECT_TRUE(Application->Terminated());
}

TEST(LanguageTexts, MissingLibrariesInAFreshInstallation)
{
    // Ends in the middle of a test name; each call below adds the rest, so a child runs one
    // scenario.
    const std::string child = "--gtest_also_run_disabled_tests --gtest_filter=LanguageChild.DISABLED_";
    EXPECT_EQ(RunCopyOfSelf(MakeScratchFolder("onlyde"), {"DE.dll"}, child + "OnlyDE"), 0);
    const std::string nolib = MakeScratchFolder("nolib");
    CreateDirectoryA((nolib + "impostor").c_str(), nullptr);
    // The copy is made from the folder of this executable, while the child's own folder is given
    // no library.
    CopyFileA((SelfFolder() + "DE.dll").c_str(), (nolib + "impostor\\DE.dll").c_str(), FALSE);
    EXPECT_EQ(RunCopyOfSelf(nolib, {}, child + "NoLibraryAtAll"), 0);
}

TEST(Globals, PortableModeEmptiesTheTempFolderAtTheEnd)
{
    // A fresh process: the temp folder gets files and a sub-folder, the globals end in portable mode.
    const std::string folder = MakeScratchFolder("tempclean");
    // The clean-up belongs to the end of the process, so its result can be seen only after the
    // child has exited.
    EXPECT_EQ(RunCopyOfSelf(folder, {"DE.dll"}, "--gtest_also_run_disabled_tests --gtest_filter=GlobalsChild.*"), 0);
    EXPECT_FALSE(FileExists(folder + "Temp\\a.hex"));
    EXPECT_FALSE(FileExists(folder + "Temp\\b.tmp"));
    // Files are removed, but a sub-folder stays.
    EXPECT_TRUE(DirectoryExists(folder + "Temp\\keep"));
}

TEST(Globals, OutsidePortableModeTheTempFolderIsLeftAlone)
{
    PortableMode = false;
    // Asked for outside portable mode, because the path must be the one the child will use.
    const std::string file = Utility->GetTempDir() + "bv-keep-me.tmp";
    PortableMode = true;
    // Removes what an earlier run may have left, so that finding the file later proves that the
    // child wrote it.
    DeleteFileA(file.c_str());
    const std::string folder = MakeScratchFolder("tempkeep");
    EXPECT_EQ(RunCopyOfSelf(folder, {"DE.dll"}, "--gtest_also_run_disabled_tests --gtest_filter=GlobalsInstalledChild.*"), 0);
    EXPECT_TRUE(FileExists(file));
    DeleteFileA(file.c_str());
}

TEST(GlobalsInstalledChild, DISABLED_FillTemp)
{
    // Not set back: the mode in force when the process ends decides whether the temp folder is
    // emptied.
    PortableMode = false;
    std::ofstream(Utility->GetTempDir() + "bv-keep-me.tmp") << "x";
}

TEST(GlobalsChild, DISABLED_FillTemp)
{
    // Has to hold until the process ends, as the temp folder is emptied in this mode.
    PortableMode = true;
    const std::string temp = Utility->GetTempDir();
    std::ofstream(temp + "a.hex") << ":00000001FF";
    std::ofstream(temp + "b.tmp") << "x";
    // Created beside the files so that the parent test can tell the two treatments apart.
    CreateDirectoryA((temp + "keep").c_str(), nullptr);
}

TEST(Globals, DeviceInfoClearKeepsLimits)
{
    TDeviceInfo info;
    info.Valid = true;
    info.Identifier = "id";
    info.RevisionNumber = 3;
    info.RevisionString = "r";
    info.SerialNumber = "S1";
    info.CurrentWarn = 100;
    info.CurrentBreak = 200;
    info.OscillatorIndex = 4;
    // Resets what describes the connected device, namely validity, identifier and revision. The
    // serial number, both current limits and the oscillator index keep their values.
    info.Clear();
    EXPECT_FALSE(info.Valid);
    EXPECT_EQ(info.Identifier, "");
    EXPECT_EQ(info.RevisionString, "");
    EXPECT_EQ(info.RevisionNumber, 0);
    EXPECT_EQ(info.SerialNumber, "S1");
    EXPECT_EQ(info.CurrentWarn, 100);
    EXPECT_EQ(info.CurrentBreak, 200);
    EXPECT_EQ(info.OscillatorIndex, 4);
}
