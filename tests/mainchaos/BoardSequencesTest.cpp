// The board path under chaos: the main window runs its operations as the user starts them,
// through the real serial path, against a simulated board that injects one or two faults drawn
// at random (FaultDraw.h), among them the board's refusal of a command that it then does not
// carry out.
//
// Each case runs its operation three times from the same chip: without faults, to learn the
// commands it sends; with the faults; and without them again. A run whose log has no red line
// must have left the board out of programming mode with the supply the settings ask for and the
// chip exactly as a plain model of the silicon says; a fault the host cannot take for a success
// must end in red, and faults it must take (a late answer well inside its time-out among them)
// change nothing of how the run ends; a red run must name the step a fault hit (or the step the
// model says fails), send nothing of the operation after its first failing command but the closing
// commands of a failure (RunTrace.h), also where data that a verify finds wrong fail it, and leave
// the board as the commands it carried out do; a leave that gets a failing answer says so, also
// after a late answer's quiet; every run's blocks carry the chosen speed and the controller's
// delays; every run, with faults or without, must end within what the timing table allows for
// the commands it sent, the run without faults also within the round trips of the test's own
// exchange with the board beside it, and a run with faults or after them also within that twin
// (RunBound.h); and the run after the faults must do what a run without them does.
#include "ChipModel.h"
#include "FaultDraw.h"
#include "Fuzz.h"
#include "FuseWindowFixture.h"
#include "LinkReference.h"
#include "RunBound.h"
#include "RunTrace.h"
#include "StrictHex.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::string Hex2(uint32_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// --- What the log says ------------------------------------------------------------------------------

struct TLogTexts {
    // The failed closing steps, and a line that keeps talking after a late answer.
    static constexpr int32_t LeaveFailed = 3014, SupplyOffFailed = 3092, SupplyOnFailed = 3093, LineNotQuiet = 3005;

    // A text looked up for a check: an empty one would match every line.
    static std::string Text(int32_t id)
    {
        std::string text = Utility->GetText(id);
        if (text.empty()) ADD_FAILURE() << "no text " << id;
        return text;
    }

    static std::vector<std::string> Texts(const std::vector<int32_t>& ids)
    {
        std::vector<std::string> texts;
        for (int32_t id : ids) texts.push_back(Text(id));
        return texts;
    }

    // The red lines by which the log names the failure of a command's step, for a fault of a kind
    // on it; text numbers, or the texts the program writes itself.
    static std::vector<std::string> StepTexts(const TDrawnFault& fault)
    {
        std::vector<int32_t> ids;
        std::vector<std::string> texts;
        if (fault.Timed()) {
            ids = {3004, 3002};
        } else if (fault.Kind == "unplug") {
            ids = {3004};
        } else if (fault.Kind == "corruptread" || fault.Kind == "corruptwrite") {
            ids = {3073};
        } else if (fault.Word == "3001") {
            ids = {3204, 3202, 3201, 3200, 3206, 3205};
            texts = {"Bootloader of device ist activated"};
        } else {
            const std::map<std::string, std::vector<int32_t>> byWord{
                {"30AA", {3020}}, {"30A0", {3044, 3041}}, {"30AB", {3078}}, {"30A2", {3077}}, {"30A3", {3071}},
                {"30A4", {3075}}, {"30A5", {3075}},       {"30A6", {3077}}, {"30A8", {3077}}, {"30A9", {LeaveFailed}},
                {"30AC", {3031}},
            };
            if (fault.Word == "30B0") ids = fault.Block == "ABCD" ? std::vector<int32_t>{3091, SupplyOnFailed} : std::vector<int32_t>{SupplyOffFailed};
            else if (byWord.count(fault.Word)) ids = byWord.at(fault.Word);
        }
        // A late answer may leave the line talking past the next command's wait for quiet.
        if (fault.Kind == "late" || fault.Kind == "lateack") ids.push_back(LineNotQuiet);
        for (const std::string& text : Texts(ids)) texts.push_back(text);
        return texts;
    }

    // Does a red line begin with one of the texts?
    static bool RedLineOf(const std::vector<TLogLine>& log, const std::vector<std::string>& texts)
    {
        for (const TLogLine& line : log)
            if (line.Color == clRed)
                for (const std::string& text : texts)
                    if (BeginsWith(line.Text, text)) return true;
        return false;
    }

    // The lines by which each step of a run that went well says so.
    static std::vector<int32_t> SuccessLines(const TRun& run, const TChipModel& model)
    {
        std::vector<int32_t> ids;
        const int32_t fuseTexts[] = {3102, 3104, 3106};
        auto fuses = [&] {
            for (TIspByte which : model.PresentFuses()) ids.push_back(fuseTexts[static_cast<size_t>(which)]);
        };
        switch (run.Operation) {
        case TBoardOperation::Auto:
            if (run.CheckSignature) ids.push_back(3040);
            if (run.WriteFlash) ids.push_back(3076);
            if (run.VerifyFlash) ids.push_back(3072);
            if (run.WriteEeprom) ids.push_back(3070);
            if (run.VerifyEeprom) ids.push_back(3072);
            if (run.Fuses) fuses();
            if (run.Lock) ids.push_back(3108);
            return ids;
        case TBoardOperation::Reset: return ids;
        case TBoardOperation::WriteFlash: ids = {3076}; if (run.VerifyFlashAfter) ids.push_back(3072); break;
        case TBoardOperation::WriteEeprom: ids = {3070}; if (run.VerifyEepromAfter) ids.push_back(3072); break;
        case TBoardOperation::VerifyFlash:
        case TBoardOperation::VerifyEeprom: ids = {3072}; break;
        case TBoardOperation::ReadFlash:
        case TBoardOperation::ReadEeprom: ids = {3074}; break;
        case TBoardOperation::ReadFuses: for (size_t n = model.PresentFuses().size(); n > 0; --n) ids.push_back(3100); break;
        case TBoardOperation::ReadLock: ids = {3100}; break;
        case TBoardOperation::WriteFuses: fuses(); break;
        case TBoardOperation::WriteLock: ids = {3108}; break;
        case TBoardOperation::Erase:
        case TBoardOperation::Signature: break;
        }
        ids.push_back(3040);
        return ids;
    }

    // A run without a red line must show the success of every step it has: a step that failed
    // without a word would pass for one that went well.
    static std::string MissingSuccess(const std::vector<TLogLine>& log, const TRun& run, const TChipModel& model)
    {
        std::map<int32_t, size_t> wanted;
        for (int32_t id : SuccessLines(run, model)) ++wanted[id];
        std::string missing;
        for (const auto& [id, count] : wanted) {
            const std::string text = Text(id);
            const size_t shown = static_cast<size_t>(std::count_if(
                log.begin(), log.end(), [&](const TLogLine& line) { return line.Color != clRed && BeginsWith(line.Text, text); }));
            if (shown < count) missing += " \"" + text + "\"";
        }
        return missing;
    }
};

// --- The fixture -----------------------------------------------------------------------------------------

// One run of an operation as it went.
struct TRunResult {
    bool Red = false; // a red line or an error box
    uint32_t ElapsedMs = 0;
    uint32_t WorkMs = 0; // the board's modelled work in it
    std::vector<TLogLine> Log;
    std::vector<std::string> Trace;
    std::vector<std::string> Boxes;
    std::vector<uint8_t> Read;
    std::vector<std::pair<TIspByte, uint8_t>> Shown;
    std::string Power, ProgrammingMode;
};

class TWatchdog {
public:
    TWatchdog(uint32_t limitMs, std::string what)
        : FThread([this, limitMs, what = std::move(what)] {
              std::unique_lock<std::mutex> lock(FMutex);
              if (FCondition.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return FDone; })) return;
              std::fprintf(stderr, "a run did not end within %u ms: %s\n", limitMs, what.c_str());
              std::fflush(stderr);
              std::abort();
          })
    {
    }
    ~TWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FDone = true;
        }
        FCondition.notify_all();
        FThread.join();
    }
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;

private:
    std::mutex FMutex;
    std::condition_variable FCondition;
    bool FDone = false;
    std::thread FThread;
};


// What the runs came to, for the record of a long run.
struct TTally {
    // The runs of one kind against their bounds.
    struct TRuns {
        uint32_t Count = 0, LongestMs = 0, LongestBoundMs = 0, LeastHeadroomMs = UINT32_MAX, HeadroomOfMs = 0;
        double Ratio = 0, PerCommandMs = 0;
        void Add(uint32_t elapsedMs, const TRunBound& bound)
        {
            ++Count;
            const uint32_t total = bound.Total();
            if (elapsedMs > LongestMs) LongestMs = elapsedMs, LongestBoundMs = total;
            if (total >= elapsedMs && total - elapsedMs < LeastHeadroomMs) LeastHeadroomMs = total - elapsedMs, HeadroomOfMs = total;
            Ratio = std::max(Ratio, static_cast<double>(elapsedMs) / total);
            // What a command took beside the board's work and the waits, where the window's work
            // around the commands is small beside theirs.
            const double waits = static_cast<double>(bound.WorkMs) + bound.FaultsMs + bound.PauseMs + bound.OwedMs;
            if (bound.Commands >= 100) PerCommandMs = std::max(PerCommandMs, (elapsedMs - waits) / bound.Commands);
        }
        void Print(const char* name) const
        {
            std::printf("%s: %u runs, the longest %u ms of its bound %u ms, the least headroom %u ms of %u ms, at most "
                        "%.0f%% of the bound, at most %.1f ms a command in runs of 100 or more\n",
                        name, Count, LongestMs, LongestBoundMs, LeastHeadroomMs, HeadroomOfMs, 100 * Ratio, PerCommandMs);
        }
    };
    TRuns Clean, Faulty, After, CleanByExchange, FaultyByTwin, AfterByTwin;
    uint32_t Red = 0, LeftInMode = 0, SupplyNotChosen = 0, ClosingRefused = 0;
    std::map<std::string, std::pair<uint32_t, uint32_t>> Kinds;

    void Count(const std::vector<TDrawnFault>& drawn, const std::vector<TDrawnFault>& fired, const TRunResult& r, const TRun& run)
    {
        for (const TDrawnFault& fault : fired) ClosingRefused += fault.Kind == "refuse" && (fault.Word == "30A9" || fault.Word == "30B0") ? 1 : 0;
        Red += r.Red ? 1 : 0;
        LeftInMode += r.ProgrammingMode != "off" ? 1 : 0;
        SupplyNotChosen += run.Operation != TBoardOperation::Reset && r.Power != (run.Power == 1 ? "off" : "on") ? 1 : 0;
        for (const TDrawnFault& fault : drawn) ++Kinds[fault.Kind + (fault.Phase == 2 ? "-phase2" : "")].first;
        for (const TDrawnFault& fault : fired) ++Kinds[fault.Kind + (fault.Phase == 2 ? "-phase2" : "")].second;
    }
    void Print() const
    {
        Clean.Print("without faults");
        Faulty.Print("with faults");
        After.Print("after the faults");
        CleanByExchange.Print("without faults, by the test's own exchange");
        FaultyByTwin.Print("with faults, by the twin");
        AfterByTwin.Print("after the faults, by the twin");
        std::printf("runs with faults: %u red, %u left in programming mode, %u with another supply than chosen, %u "
                    "closing steps refused\nfaults drawn (fired):",
                    Red, LeftInMode, SupplyNotChosen, ClosingRefused);
        for (const auto& [kind, counts] : Kinds) std::printf(" %s %u (%u)", kind.c_str(), counts.first, counts.second);
        std::printf("\n");
        std::fflush(stdout);
    }
};

class BoardSequences : public FuseWindowTest {
protected:
    void SetUp() override
    {
        FuseWindowTest::SetUp();
        if (HasFatalFailure()) return;
        Modul = Form->SelectedModul();
        ASSERT_NE(Modul, nullptr);
        Model = std::make_unique<TChipModel>(*Modul);
    }

    void TearDown() override
    {
        for (const std::string& file : Files) DeleteFileA(file.c_str());
        FuseWindowTest::TearDown();
    }

    // A fuse or lock value that keeps the chip programmable, so that no warning comes up: SPIEN
    // and JTAGEN programmed, the reset pin and debugWIRE left alone, bits the byte does not have
    // unprogrammed.
    uint8_t FuseValue(TMutator& r, TIspByte which)
    {
        const uint8_t existing = Model->Existing(which);
        if (which == TIspByte::Lock) {
            const uint8_t locks[] = {0xFF, 0xFF, 0xFF, 0xFE, 0xFC};
            return static_cast<uint8_t>(locks[r.Below(5)] | ~existing);
        }
        if (existing == 0) return 0xFF;
        uint8_t value = static_cast<uint8_t>(r.Byte() | ~existing);
        auto set = [&](const char* name, bool programmed) {
            const int32_t bit = Model->BitOf(which, name);
            if (bit < 0) return;
            value = static_cast<uint8_t>(programmed ? value & ~(1u << bit) : value | (1u << bit));
        };
        set("SPIEN", true);
        set("JTAGEN", true);
        set("RSTDISBL", false);
        set("DWEN", false);
        return value;
    }

    std::vector<uint8_t> MemoryLike(TMutator& r, const std::vector<uint8_t>& image)
    {
        std::vector<uint8_t> memory = image;
        switch (r.Below(5)) {
        case 0: std::fill(memory.begin(), memory.end(), 0xFF); break;
        case 1: for (uint8_t& b : memory) b = r.Byte(); break;
        case 2: memory[r.Below(static_cast<uint32_t>(memory.size()))] ^= static_cast<uint8_t>(1u << r.Below(8)); break;
        default: break;
        }
        return memory;
    }

    // Image bytes: some pages erased, the rest random, the file maybe ending before the memory.
    std::vector<uint8_t> ImageLike(TMutator& r, size_t size, int32_t pageSize)
    {
        std::vector<uint8_t> image(size, 0xFF);
        for (size_t page = 0; page < size; page += static_cast<size_t>(pageSize))
            if (!r.OneIn(4))
                for (size_t i = page; i < page + static_cast<size_t>(pageSize) && i < size; ++i) image[i] = r.Byte();
        return image;
    }

    TRun DrawRun(TMutator& r)
    {
        TRun run;
        const TBoardOperation manual[] = {TBoardOperation::Erase,       TBoardOperation::ReadFlash,    TBoardOperation::ReadEeprom,
                                     TBoardOperation::WriteFlash,  TBoardOperation::WriteEeprom,  TBoardOperation::VerifyFlash,
                                     TBoardOperation::VerifyEeprom, TBoardOperation::ReadFuses,   TBoardOperation::WriteFuses,
                                     TBoardOperation::ReadLock,    TBoardOperation::WriteLock,    TBoardOperation::Signature,
                                     TBoardOperation::Reset};
        run.Operation = r.Below(5) < 2 ? TBoardOperation::Auto : manual[r.Below(13)];
        for (bool* step : {&run.CheckSignature, &run.WriteFlash, &run.VerifyFlash, &run.WriteEeprom, &run.VerifyEeprom,
                           &run.Fuses, &run.Lock})
            *step = !r.OneIn(3);
        run.Erase = !r.OneIn(5);
        run.EraseBefore = !r.OneIn(4);
        run.VerifyFlashAfter = !r.OneIn(3);
        run.VerifyEepromAfter = !r.OneIn(3);
        run.Power = static_cast<int32_t>(r.Below(5) / 2); // a power cycle is the rarest choice
        run.Spi = static_cast<int32_t>(r.Below(2));
        run.FlashImage = ImageLike(r, static_cast<size_t>(Modul->FlashSize), Modul->FlashPageSize);
        run.EepromImage = ImageLike(r, static_cast<size_t>(Modul->EEPromSize), Modul->EEPromPageSize);
        for (TIspByte which : {TIspByte::Low, TIspByte::High, TIspByte::Ext, TIspByte::Lock})
            run.Values[static_cast<size_t>(which)] = FuseValue(r, which);
        return run;
    }

    TChip DrawChip(TMutator& r, const TRun& run)
    {
        TChip chip;
        chip.Flash = MemoryLike(r, run.FlashImage);
        chip.Eeprom = MemoryLike(r, run.EepromImage);
        for (TIspByte which : {TIspByte::Low, TIspByte::High, TIspByte::Ext, TIspByte::Lock})
            chip.Fuses[static_cast<size_t>(which)] = FuseValue(r, which);
        return chip;
    }

    void PutChip(const TChip& chip)
    {
        ASSERT_TRUE(Sim->Write("flash", 0, chip.Flash));
        ASSERT_TRUE(Sim->Write("eeprom", 0, chip.Eeprom));
        const char* const names[] = {"fuselow", "fusehigh", "fuseext", "lock"};
        for (size_t i = 0; i < 4; ++i) ASSERT_TRUE(Sim->WriteByte(names[i], chip.Fuses[i]));
    }

    TChip ChipNow()
    {
        TChip chip;
        chip.Flash = Sim->Read("flash");
        chip.Eeprom = Sim->Read("eeprom");
        const char* const names[] = {"fuselow", "fusehigh", "fuseext", "lock"};
        for (size_t i = 0; i < 4; ++i) chip.Fuses[i] = Sim->ReadByte(names[i]);
        return chip;
    }

    // The window as the user sets it up for the run: the images loaded, the boxes, choices and
    // values set.
    void Prepare(const TRun& run, const std::string& name)
    {
        std::string file = "chaos " + name;
        std::replace(file.begin(), file.end(), ' ', '-');
        const std::string flash = Utility->GetTempDir() + file + ".hex";
        const std::string eeprom = Utility->GetTempDir() + file + ".eep";
        Files.insert(Files.end(), {flash, eeprom});
        ASSERT_TRUE(WriteStrictHexFile(flash, LoadedPart(run.FlashImage)));
        ASSERT_TRUE(WriteStrictHexFile(eeprom, LoadedPart(run.EepromImage)));
        Form->LoadFlashFile(flash);
        Form->LoadEEpromFile(eeprom);
        const std::pair<TCheckBox*, bool> boxes[] = {
            {Form->chk_CheckSignature, run.CheckSignature}, {Form->chk_EraseChip, run.Erase},
            {Form->chk_ProgramFlash, run.WriteFlash},       {Form->chk_VerifyFlash, run.VerifyFlash},
            {Form->chk_ProgramEEProm, run.WriteEeprom},     {Form->chk_VerifyEEProm, run.VerifyEeprom},
            {Form->chk_ProgramFuseBits, run.Fuses},         {Form->chk_ProgramLockBits, run.Lock},
            {Form->chk_EraseDeviceBefor, run.EraseBefore},  {Form->chk_ManualVerifyFlash, run.VerifyFlashAfter},
            {Form->chk_ManualVerifyEeprom, run.VerifyEepromAfter}};
        for (const auto& [box, on] : boxes) box->SetChecked(on);
        Form->RadioGroup_Power->SetItemIndex(run.Power);
        Form->cbb_SPI->SetItemIndex(run.Spi);
        SetFuses(Hex2(run.Values[0]), Hex2(run.Values[1]), Hex2(run.Values[2]));
        Form->edt_LockBits->SetText(Hex2(run.Values[3]));
        Form->UpdateOperationButtons();
    }

    // The image's file ends after its last page that holds data.
    static std::vector<uint8_t> LoadedPart(const std::vector<uint8_t>& image)
    {
        size_t end = image.size();
        while (end > 1 && image[end - 1] == 0xFF) --end;
        return std::vector<uint8_t>(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(end));
    }

    TButton* ButtonOf(TBoardOperation operation) const
    {
        switch (operation) {
        case TBoardOperation::Auto: return Form->btn_StartAutoProgram;
        case TBoardOperation::Erase: return Form->btn_ChipErase;
        case TBoardOperation::ReadFlash: return Form->btn_ReadFlash;
        case TBoardOperation::ReadEeprom: return Form->btn_ReadEEprom;
        case TBoardOperation::WriteFlash: return Form->btn_WriteFlash;
        case TBoardOperation::WriteEeprom: return Form->btn_WriteEEprom;
        case TBoardOperation::VerifyFlash: return Form->btn_VerifyFlash;
        case TBoardOperation::VerifyEeprom: return Form->btn_VerifyEEprom;
        case TBoardOperation::ReadFuses: return Form->btn_ReadFuse;
        case TBoardOperation::WriteFuses: return Form->btn_WriteFuse;
        case TBoardOperation::ReadLock: return Form->btn_ReadLock;
        case TBoardOperation::WriteLock: return Form->btn_WriteLock;
        case TBoardOperation::Signature: return Form->btn_CheckSignature;
        case TBoardOperation::Reset: return Form->btn_ResetTarget;
        }
        return nullptr;
    }


    TRunResult Perform(const TRun& run, const std::string& what)
    {
        ClearLog();
        Dialogs.clear();
        const bool read = run.Operation == TBoardOperation::ReadFlash || run.Operation == TBoardOperation::ReadEeprom;
        const std::string file = Utility->GetTempDir() + (run.Operation == TBoardOperation::ReadFlash ? "chaos-read.hex" : "chaos-read.eep");
        DeleteFileA(file.c_str());
        ChosenFiles.clear();
        if (read) ChosenFiles.push_back(file);
        TRunResult result;
        const uint64_t workBefore = std::stoull("0" + Sim->Get("modelled"));
        {
            TWatchdog watchdog(WatchdogMs, what);
            const Clock::time_point start = Clock::now();
            Click(ButtonOf(run.Operation));
            result.ElapsedMs = static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        }
        result.WorkMs = static_cast<uint32_t>((std::stoull("0" + Sim->Get("modelled")) - workBefore) / 1000);
        result.Log = LogLines();
        result.Trace = Sim->Trace();
        for (const TDialogRequest& d : Dialogs) result.Boxes.push_back(d.Message);
        result.Red = !result.Boxes.empty();
        for (const TLogLine& line : result.Log) result.Red = result.Red || line.Color == clRed;
        if (read && !result.Red)
            result.Read = StrictMemory(file, static_cast<size_t>(run.Operation == TBoardOperation::ReadFlash ? Modul->FlashSize : Modul->EEPromSize));
        TEdit* const edits[] = {Form->edt_FuseBitsLow, Form->edt_FuseBitsHigh, Form->edt_FuseBitsExtendet, Form->edt_LockBits};
        const std::vector<TIspByte> shown = run.Operation == TBoardOperation::ReadFuses ? Model->PresentFuses()
            : run.Operation == TBoardOperation::ReadLock                                ? std::vector<TIspByte>{TIspByte::Lock}
                                                                                   : std::vector<TIspByte>{};
        for (TIspByte which : shown)
            result.Shown.emplace_back(which, static_cast<uint8_t>(std::strtoul(edits[static_cast<size_t>(which)]->Text().c_str(), nullptr, 16)));
        result.Power = Sim->Get("power");
        result.ProgrammingMode = Sim->Get("progmode");
        return result;
    }

    // Nothing of the run is left in the window or the link.
    void ExpectIdle(const TRun& run)
    {
        EXPECT_FALSE(Form->Busy());
        EXPECT_FALSE(ProgUSB->Connected()) << "the port is still open";
        EXPECT_TRUE(GroupsEnabled());
        EXPECT_TRUE(ButtonOf(run.Operation)->Enabled());
        EXPECT_TRUE(Warnings.empty()) << "no value drawn ends programming";
    }

    // The supply after a run: the choice after a success, off after a failure; the reset leaves it
    // alone, and the signature check switches it off only when it had switched it on.
    void ExpectSupply(const TRun& run, const TRunResult& r, const std::string& before, const std::string& detail = {})
    {
        EXPECT_EQ(r.ProgrammingMode, "off") << "the board is left in programming mode\n" << detail;
        if (run.Operation == TBoardOperation::Reset) {
            EXPECT_EQ(r.Power, before) << detail;
        } else if (!r.Red) {
            EXPECT_EQ(r.Power, run.Power == 1 ? "off" : "on") << "the supply after a success\n" << detail;
        } else if (run.Operation == TBoardOperation::Signature && !Sent(r, "30B0:ABCD")) {
            EXPECT_TRUE(r.Power == "off" || r.Power == before) << r.Power << "\n" << detail;
        } else {
            EXPECT_EQ(r.Power, "off") << "the supply after a failure\n" << detail;
        }
    }

    // The failed checks of this test so far.
    static size_t Failures()
    {
        const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
        size_t failed = 0;
        for (int i = 0; i < result.total_part_count(); ++i) failed += result.GetTestPartResult(i).failed() ? 1 : 0;
        return failed;
    }

    static bool Sent(const TRunResult& r, const std::string& prefix)
    {
        for (const std::string& entry : r.Trace)
            if (BeginsWith(entry, prefix)) return true;
        return false;
    }


    // A run without faults: exactly what the model says, within what the table allows.
    void ExpectAsModelled(const TRun& run, const TOutcome& expected, const TRunResult& r, const std::string& powerBefore,
                          uint32_t owedMs, TTally::TRuns& tally)
    {
        EXPECT_EQ(!r.Red, expected.Success);
        EXPECT_TRUE(ChipNow() == expected.Chip) << "the chip is not as the model says";
        if (!r.Red) {
            EXPECT_EQ(r.Read, expected.Read);
            EXPECT_EQ(r.Shown, expected.Shown);
            EXPECT_EQ(TLogTexts::MissingSuccess(r.Log, run, *Model), "");
        } else {
            EXPECT_TRUE(TLogTexts::RedLineOf(r.Log, TLogTexts::Texts(expected.FailTexts)))
                << "no red line names the step that fails";
        }
        // The operation's own commands, then the closing ones of how it ended.
        const std::vector<std::string> closing = ClosingOf(run, expected.Success);
        std::vector<std::string> end;
        for (size_t i = r.Trace.size() - std::min(r.Trace.size(), closing.size()); i < r.Trace.size(); ++i)
            end.push_back(EntryKey(r.Trace[i]));
        EXPECT_EQ(end, closing) << "the run does not close as it ended";
        EXPECT_EQ(WrongBlocks(r.Trace, run.Spi, Model->Delays()), "");
        ExpectSupply(run, r, powerBefore);
        ExpectIdle(run);
        ExpectWithin(r, RunBound(r.Trace, {}, run.Spi, r.WorkMs, owedMs), tally, {});
    }

    void ExpectWithin(const TRunResult& r, const TRunBound& bound, TTally::TRuns& tally, const std::string& detail)
    {
        tally.Add(r.ElapsedMs, bound);
        // Under the processor emulation of the 32-bit product's tests (scripts/test sets the variable)
        // the program's own work takes many times the allowance per command: its runs are bounded
        // by ctest's time-out only. The x86_64 twin's runs hold the bound.
        if (const char* emulated = std::getenv("BRACKENVOLT_EMULATED"); emulated && *emulated) return;
        EXPECT_LE(r.ElapsedMs, bound.Total()) << "the run took longer than its bound allows: "
                                              << bound.Describe() << "\n" << detail;
    }

    // The faults that fired: a timed unplug no longer pending, the others marked in the trace on
    // their command word, one mark each.
    static std::vector<TDrawnFault> Fired(const std::vector<TDrawnFault>& faults, const std::vector<std::string>& trace,
                                          const std::string& pending)
    {
        std::map<std::pair<std::string, std::string>, uint32_t> marks;
        for (const std::string& entry : trace)
            for (size_t at = entry.find('+'); at != std::string::npos; at = entry.find('+', at + 1)) {
                size_t end = at + 1;
                while (end < entry.size() && std::isalpha(static_cast<unsigned char>(entry[end]))) ++end;
                ++marks[{entry.substr(0, 4), entry.substr(at + 1, end - at - 1)}];
            }
        std::vector<TDrawnFault> fired;
        for (const TDrawnFault& fault : faults) {
            if (fault.Timed()) {
                if (pending.find("unplug in=") == std::string::npos) fired.push_back(fault);
            } else if (uint32_t& left = marks[{fault.Word, fault.Kind}]; left > 0) {
                --left;
                fired.push_back(fault);
            }
        }
        return fired;
    }

    void RunCase(uint32_t seed)
    {
        TMutator r(seed);
        const TRun run = DrawRun(r);
        const TChip chip = DrawChip(r, run);
        const bool timing = r.OneIn(2);
        Exercise(run, chip, timing, "seed " + std::to_string(seed), [&](const TRunResult& clean) {
            return TFaultDraw(r, run, *Modul, clean.Trace, clean.ElapsedMs).Draw();
        });
    }

    // The run without faults, with the faults FaultsFor gives for it, and (unless Once) without
    // them again; gives the run with the faults.
    using TFaultsFor = std::function<std::vector<TDrawnFault>(const TRunResult& clean)>;
    TRunResult Exercise(const TRun& run, const TChip& chip, bool timing, const std::string& name, const TFaultsFor& faultsFor,
                        bool once = false)
    {
        const TOutcome expected = Model->Predict(run, chip);
        std::string what = name + ": " + run.Describe() + (timing ? "; timing" : "");
        SCOPED_TRACE(what);
        EXPECT_TRUE(Sim->ClearFaults());
        EXPECT_TRUE(Sim->Plug());
        EXPECT_TRUE(Sim->Set("timing", timing ? "on" : "off"));
        Prepare(run, name);

        // Without faults: the commands the run sends, and what it should do.
        PutChip(chip);
        std::string power = Sim->Get("power");
        const size_t failures = Failures();
        // The test's own exchange just before the twin and just after it: the larger of the two
        // sees a load that came or went meanwhile.
        const double beforeMs = ReferenceRoundTripMs(Sim->PortName());
        const TRunResult clean = Perform(run, what);
        const double afterMs = ReferenceRoundTripMs(Sim->PortName()), roundTripMs = std::max(beforeMs, afterMs);
        EXPECT_GE(std::min(beforeMs, afterMs), 0) << "the test's own exchange with the board failed";
        {
            SCOPED_TRACE("the run without faults");
            ExpectAsModelled(run, expected, clean, power, 0, Tally.Clean);
        }
        if (Failures() != failures) return {};
        const TRunBound twin = RunBound(clean.Trace, {}, run.Spi, clean.WorkMs, 0);
        ExpectWithin(clean, ReferenceBound(twin, roundTripMs), Tally.CleanByExchange,
                     "the test's own exchange took " + std::to_string(roundTripMs) + " ms a round trip");

        // With the faults.
        PutChip(chip);
        const std::vector<TDrawnFault> faults = faultsFor(clean);
        std::string drawn;
        for (const TDrawnFault& fault : faults) {
            drawn += (drawn.empty() ? "" : "; ") + fault.Order();
            EXPECT_EQ(Sim->Command(fault.Order()), "OK") << fault.Order();
        }
        what += "; faults: " + drawn;
        SCOPED_TRACE("faults: " + drawn);
        power = Sim->Get("power");
        const TRunResult faulty = Perform(run, what);
        const std::string pending = Sim->PendingFaults();
        const std::vector<TDrawnFault> fired = Fired(faults, faulty.Trace, pending);
        auto explain = [&] {
            std::string text = "trace:";
            for (const std::string& entry : faulty.Trace) text += " " + entry;
            text += "\nlog:";
            for (const TLogLine& line : faulty.Log) text += "\n  " + testing::PrintToString(line);
            return text + "\npending faults: " + pending;
        };
        {
            SCOPED_TRACE("the run with faults");
            Tally.Count(faults, fired, faulty, run);
            const TRunBound bound = RunBound(faulty.Trace, fired, run.Spi, faulty.WorkMs, 0);
            ExpectWithin(faulty, bound, Tally.Faulty, explain());
            ExpectWithin(faulty, TwinBound(bound, twin, clean.ElapsedMs), Tally.FaultyByTwin, explain());
            // The simulator counts as the draw does: a fault alone lands on the command drawn.
            if (faults.size() == 1 && !faults[0].Timed()) {
                EXPECT_TRUE(faulty.Trace.size() > faults[0].Index && HasMark(faulty.Trace[faults[0].Index], faults[0].Kind))
                    << "the fault did not land on entry " << faults[0].Index << " of the run\n" << explain();
            }
            for (const TDrawnFault& fault : fired) {
                EXPECT_TRUE(!fault.Spoils(run.Spi) || faulty.Red)
                    << "no red line after " << fault.Order() << ", which the host cannot take for a success\n" << explain();
            }
            // Answers the host takes as they are change nothing of the run.
            if (std::all_of(fired.begin(), fired.end(), [&](const TDrawnFault& f) { return Accepted(f, run.Spi); })) {
                EXPECT_EQ(faulty.Red, !expected.Success) << "the faults that fired are answers the host takes\n" << explain();
            }
            EXPECT_EQ(UnexpectedCommands(run, expected.Success, faulty.Red, clean.Trace, faulty.Trace, fired), "") << explain();
            EXPECT_EQ(WrongBlocks(faulty.Trace, run.Spi, Model->Delays()), "") << explain();
            if (!faulty.Red) {
                // All went well, the program says: so the board is out of programming mode with the
                // supply chosen, and the chip, what was read and what is shown are as modelled.
                ExpectSupply(run, faulty, power, explain());
                EXPECT_TRUE(expected.Success) << "a success where the run cannot succeed\n" << explain();
                EXPECT_TRUE(ChipNow() == expected.Chip) << "a success that left the chip otherwise\n" << explain();
                EXPECT_EQ(faulty.Read, expected.Read) << explain();
                EXPECT_EQ(faulty.Shown, expected.Shown) << explain();
                EXPECT_EQ(TLogTexts::MissingSuccess(faulty.Log, run, *Model), "")
                    << "a run that says nothing of a step that failed\n" << explain();
            } else {
                // Red names the step a fault hit, or the one that fails without faults.
                std::vector<std::string> names = TLogTexts::Texts(expected.FailTexts);
                for (const TDrawnFault& fault : fired)
                    for (const std::string& text : TLogTexts::StepTexts(fault)) names.push_back(text);
                EXPECT_TRUE(TLogTexts::RedLineOf(faulty.Log, names)) << "no red line names the failing step\n" << explain();
                // A leave that got a failing answer says so, also after the quiet a late answer
                // is owed: the answer it got is its own, not one still on its way.
                for (const TDrawnFault& fault : fired) {
                    EXPECT_TRUE(fault.Word != "30A9" || !fault.Spoils(run.Spi) || TLogTexts::RedLineOf(faulty.Log, TLogTexts::StepTexts(fault)))
                        << "the leave's failure is not told: " << fault.Order() << "\n" << explain();
                }
                // The supply and the programming mode as the commands the board carried out leave them.
                const TBoardEnd end = BoardEndOf(faulty.Trace, fired, power);
                if (!end.Power.empty()) {
                    EXPECT_EQ(faulty.Power, end.Power) << "the supply after a failure\n" << explain();
                }
                if (!end.ProgrammingMode.empty()) {
                    EXPECT_EQ(faulty.ProgrammingMode, end.ProgrammingMode) << "the programming mode after a failure\n" << explain();
                }
            }
            ExpectIdle(run);
        }

        // And without them again, from the same chip: nothing of the faulty run carries over but
        // the quiet the link may still owe the line.
        if (once) return faulty;
        EXPECT_TRUE(Sim->ClearFaults());
        EXPECT_TRUE(Sim->Plug());
        PutChip(chip);
        power = Sim->Get("power");
        const TRunResult after = Perform(run, what);
        SCOPED_TRACE("the run after the faults");
        const uint32_t owed = QuietOwed(fired, run.Spi);
        ExpectAsModelled(run, expected, after, power, owed, Tally.After);
        ExpectWithin(after, TwinBound(RunBound(after.Trace, {}, run.Spi, after.WorkMs, owed), twin, clean.ElapsedMs),
                     Tally.AfterByTwin, {});
        return faulty;
    }

    // A fault of a kind on the nth command of a word, at the entry of the run without faults where
    // that command falls, when there is one.
    static TDrawnFault FaultOn(const TRunResult& clean, const std::string& kind, const std::string& word, uint32_t nth,
                               const std::string& argument)
    {
        TDrawnFault fault;
        fault.Kind = kind;
        fault.Word = word;
        fault.Nth = nth;
        fault.Argument = argument;
        for (uint32_t seen = 0; fault.Index < clean.Trace.size(); ++fault.Index)
            if (BeginsWith(clean.Trace[fault.Index], word) && ++seen == nth) break;
        if (fault.Index < clean.Trace.size()) fault.Block = ParseEntry(clean.Trace[fault.Index]).Block;
        return fault;
    }

    // A run that writes two pages of the flash.
    TRun TwoPagesRun(const TChip& chip) const
    {
        TRun run;
        run.Operation = TBoardOperation::WriteFlash;
        run.VerifyFlashAfter = false;
        run.FlashImage.assign(static_cast<size_t>(Modul->FlashSize), 0xFF);
        for (size_t i = 0; i < 2 * static_cast<size_t>(Modul->FlashPageSize); ++i) run.FlashImage[i] = static_cast<uint8_t>(i * 7);
        run.EepromImage.assign(static_cast<size_t>(Modul->EEPromSize), 0xFF);
        run.Values = chip.Fuses;
        return run;
    }

    TTally Tally;


    // The controller ends programming only through its fuses, which no value drawn does; the run
    // watchdog only stops a run that hangs, the bound is checked after it.
    static constexpr uint32_t WatchdogMs = 600000;
    TModul* Modul = nullptr;
    std::unique_ptr<TChipModel> Model;
    std::vector<std::string> Files;
};

TEST_F(BoardSequences, EveryOperationUnderFaultsFailsVisiblyOrLeavesTheChipAsItShould)
{
    TFuzzCases(0xC4A05u, 6).Run([&](uint32_t seed) { RunCase(seed); });
    Tally.Print();
}

// A board that does not carry out a closing step leaves the target in programming mode or its
// supply otherwise than chosen after an operation that went well: the log says so in red.
TEST_F(BoardSequences, AClosingStepRefusedLeavesTheBoardOtherwiseAndTheLogSaysSo)
{
    struct TRefusal {
        const char* Word; // the command refused at its nth occurrence, and the refusal's answer
        uint32_t Nth;
        const char* Answer;
    };
    const struct {
        const char* Name;
        int32_t Power; // RadioGroup_Power
        std::vector<TRefusal> Refusals;
        const char* Mode; // the board after the run
        const char* Supply;
    } cases[] = {
        // The failed leave is a failure, after which the supply goes off, and the target with it.
        {"leave refused", 0, {{"30A9", 1, ""}}, "off", "off"},
        {"leave and the supply off after it refused", 0, {{"30A9", 1, "none"}, {"30B0", 1, "1"}}, "on", "on"},
        {"supply off refused", 1, {{"30B0", 1, ""}}, "off", "on"},
        {"power cycle, its switching off refused", 2, {{"30B0", 1, "2"}}, "off", "on"},
        {"power cycle, its switching on refused", 2, {{"30B0", 2, "none"}}, "off", "off"},
    };
    const TChip chip = ChipNow();
    TRun run = TwoPagesRun(chip);
    for (const auto& c : cases) {
        run.Power = c.Power;
        const TRunResult faulty = Exercise(run, chip, false, c.Name, [&](const TRunResult& clean) {
            std::vector<TDrawnFault> faults;
            for (const TRefusal& refusal : c.Refusals) faults.push_back(FaultOn(clean, "refuse", refusal.Word, refusal.Nth, refusal.Answer));
            return faults;
        }, true);
        SCOPED_TRACE(c.Name);
        EXPECT_TRUE(faulty.Red);
        EXPECT_EQ(faulty.ProgrammingMode, c.Mode);
        EXPECT_EQ(faulty.Power, c.Supply);
    }
}

// The first failing step ends the operation: nothing of it runs after, the closing steps of a
// failure do, and the red line names it; an identification the host must take changes nothing.
TEST_F(BoardSequences, AFailingStepEndsTheOperationAndAnAcceptedAnswerChangesNothing)
{
    using TFaults = std::vector<TDrawnFault>;
    const TChip chip = ChipNow();
    const struct {
        const char* Name;
        TBoardOperation Operation;
        TFaults (*Faults)(const TRunResult& clean);
        // The run and the chip beside what every case has: two flash pages to write, erased before.
        void (*Setup)(TRun& run, TChip& chip) = nullptr;
        std::vector<int32_t> Supplies = {1}; // RadioGroup_Power, each in a case of its own
    } cases[] = {
        {"the erase before the write fails", TBoardOperation::WriteFlash,
         [](const TRunResult& clean) { return TFaults{FaultOn(clean, "status", "30AB", 1, "255")}; }},
        {"the low fuse byte's read fails", TBoardOperation::ReadFuses,
         [](const TRunResult& clean) { return TFaults{FaultOn(clean, "status", "30A8", 1, "2")}; }},
        {"the entry fails in the automatic sequence", TBoardOperation::Auto,
         [](const TRunResult& clean) { return TFaults{FaultOn(clean, "status", "30AA", 1, "255")}; }},
        {"the entry fails in the signature check", TBoardOperation::Signature,
         [](const TRunResult& clean) { return TFaults{FaultOn(clean, "status", "30AA", 1, "255")}; }},
        {"the identifier goes on past the board's name", TBoardOperation::ReadLock,
         [](const TRunResult& clean) { return TFaults{FaultOn(clean, "identifier", "3001", 1, "Quorvelintastrum ZEPH 1 rev B")}; }},
        {"the lock byte reads back stricter than written", TBoardOperation::WriteLock,
         [](const TRunResult& clean) { return TFaults{FaultOn(clean, "revision", "3001", 1, "1")}; },
         [](TRun&, TChip& chip) { chip.Fuses[static_cast<size_t>(TIspByte::Lock)] = 0xFC; }},
        // The verify after the write fails the operation, whatever the supply is to be after a
        // success.
        {"the verify after the write finds a page written otherwise", TBoardOperation::WriteFlash,
         [](const TRunResult& clean) { return TFaults{FaultOn(clean, "corruptwrite", "30A2", 2, "77")}; },
         [](TRun& run, TChip&) { run.VerifyFlashAfter = true; }, {0, 1, 2}},
        {"the verify finds a byte programmed in a page the image leaves erased", TBoardOperation::VerifyFlash,
         [](const TRunResult&) { return TFaults{}; },
         [](TRun& run, TChip& chip) {
             chip.Flash = run.FlashImage;
             chip.Flash.back() = 0x7E;
         }},
        // The erase's status comes while the link waits for quiet after giving up on it; the
        // leave's own answer then fails it.
        {"the leave fails after a late answer", TBoardOperation::WriteFlash,
         [](const TRunResult& clean) {
             TDrawnFault late = FaultOn(clean, "late", "30AB", 1, "");
             late.DelayMs = ReadTimeout("30AB", 0, 0) + 600;
             return TFaults{late, FaultOn(clean, "status", "30A9", 1, "255")};
         }},
    };
    for (const auto& c : cases) {
        for (const int32_t supply : c.Supplies) {
            TRun run = TwoPagesRun(chip);
            run.EraseBefore = true;
            run.Power = supply;
            run.CheckSignature = true;
            run.Erase = run.WriteFlash = run.VerifyFlash = run.WriteEeprom = run.VerifyEeprom = run.Fuses = run.Lock = false;
            run.Values[static_cast<size_t>(TIspByte::Lock)] = 0xFF;
            run.Operation = c.Operation;
            TChip start = chip;
            if (c.Setup) c.Setup(run, start);
            Exercise(run, start, false, c.Name + std::string(", supply choice ") + std::to_string(supply),
                     [&](const TRunResult& clean) { return c.Faults(clean); }, true);
        }
    }
}

// Fewer and smaller pages, and an extended fuse byte.
class SmallBoardSequences : public BoardSequences {
protected:
    std::string ControllerName() const override { return "ATmega48"; }
};

TEST_F(SmallBoardSequences, EveryOperationUnderFaultsFailsVisiblyOrLeavesTheChipAsItShould)
{
    TFuzzCases(0x48C4A05u, 6).Run([&](uint32_t seed) { RunCase(seed); });
    Tally.Print();
}

// The controller of the definitions with the largest flash: page addresses past 16 bits, the read
// file past 64 KB.
class LargestBoardSequences : public BoardSequences {
protected:
    std::string ControllerName() const override
    {
        std::string name;
        int32_t largest = 0;
        const TStrings& items = Form->cbb_Modul->Items();
        for (int32_t i = 0; i < items.Count(); ++i)
            if (const auto* modul = static_cast<const TModul*>(items.Objects(i)); modul->FlashSize > largest)
                largest = modul->FlashSize, name = items.Strings(i);
        return name;
    }
};

TEST_F(LargestBoardSequences, EveryOperationUnderFaultsFailsVisiblyOrLeavesTheChipAsItShould)
{
    TFuzzCases(0x2560C4Au, 2).Run([&](uint32_t seed) { RunCase(seed); });
    Tally.Print();
}

} // namespace
