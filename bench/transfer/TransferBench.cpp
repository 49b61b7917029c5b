// A full flash and a full EEPROM of an ATmega328P written and verified by the board commands
// over the board link and a real COM port, against the board simulator with its timing model
// on. The simulator counts the time it keeps its answers back for the board's modelled work
// (page programming, erase, ISP clock); everything above that is the host's: the serial library,
// Wine's COM port, the pseudo-terminal and the simulator's own handling.
// Usage: transfer_bench [SPI speed index 0..10] [runs]
#include "BenchClock.h"
#include "BenchDialogs.h"
#include "ComCtrls.h"
#include "DeviceInterface.h"
#include "Forms.h"
#include "Globals.h"
#include "HexContainer.h"
#include "ModulFile.h"
#include "ProgrammerUSBCDC.h"
#include "RandomBytes.h"
#include "SimClient.h"
#include "SysUtils.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const ControllerName = "ATmega328P";

// The main window as the core sees it: a chosen SPI speed, the supply left as it is, nothing shown.
class TBenchView : public TMainView {
public:
    explicit TBenchView(int32_t spiIndex) : FSpiIndex(spiIndex) {}
    int32_t SpiItemIndex() override { return FSpiIndex; }
    int32_t SpiItemCount() override { return 11; }
    std::string SpiItem(int32_t) override { return {}; }
    int32_t PowerItemIndex() override { return 0; }
    void SetSystemIdentifier(const std::string&) override {}
    void SetSystemSoftwareRevision(const std::string&) override {}
    void SetSystemSerialNumber(const std::string&) override {}
    void AddStatusLine(TFontStyles, TColor, const std::string&) override {}

private:
    int32_t FSpiIndex;
};

std::vector<std::string> Failures;

// Red lines are what a failed step logs; the run is void then.
void BenchLog(TFontStyles, TColor color, const std::string& text)
{
    if (color == clRed) Failures.push_back(text);
}

// A memory image as the main window holds it: loaded from an Intel HEX file, fitted to the memory.
std::unique_ptr<THexContainer> ImageOf(const std::vector<uint8_t>& bytes, int32_t memorySize, const std::string& file)
{
    if (!THexContainer::SaveToIntelHex(bytes, file)) return nullptr;
    auto hex = std::make_unique<THexContainer>();
    hex->LoadFromFile(file);
    hex->SetSize(memorySize - 1);
    return hex;
}

struct TStep {
    const char* Name;
    std::function<bool()> Run;
    double Modelled = 0; // seconds, summed over the runs
    double Total = 0;
    uint32_t Exchanges = 0;
    uint32_t Commands = 0;
};

uint64_t ModelledMicros(TSimulator& sim) { return std::strtoull(sim.Get("modelled").c_str(), nullptr, 10); }

// Exchanges (a write of the host that the board answers) of the commands the simulator traced
// since the last call, and those commands: the command word, its block and a page's data each
// wait for an answer.
void CountTraced(TSimulator& sim, TStep& step)
{
    for (const std::string& entry : sim.Trace()) {
        step.Exchanges += 1 + (entry.find(':') != std::string::npos) + (entry.find('/') != std::string::npos);
        ++step.Commands;
    }
    sim.ClearTrace();
}

// What the parts of an exchange cost on this machine, medians with the simulator echoing.
struct TLinkCosts {
    double RoundTrip = 0;     // one byte out and back through the board link: one exchange before the board does anything
    double Write = 0;         // a command word handed to the port
    double TimeoutChange = 0; // a read with a new time-out first sets it (two SetCommTimeouts)
    double Discard = 0;       // the waiting input discarded before a command word
    double QuietTrip = 0;     // a round trip after the line was quiet for a while, as after the board's work
};

double Median(std::vector<double>& times)
{
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
    return times[times.size() / 2];
}

TLinkCosts MeasureLink(TSimulator& sim)
{
    constexpr int32_t Count = 400, QuietCount = 40;
    constexpr DWORD QuietPause = 30; // ms, about a flash page's programming at SPI speed index 5
    std::vector<double> trips, writes, changes, discards;
    if (!sim.CommandOk("echo on") || !ProgUSB->Connect()) return {};
    // The round trips with the read time-outs as the link keeps them between its reads: a change
    // of them is a part of its own, measured apart below.
    for (int32_t i = 0; i < Count; ++i) {
        uint8_t bytes[2] = {static_cast<uint8_t>(i), 0};
        double start = BenchSeconds();
        if (!ProgUSB->Send(bytes, 1) || !ProgUSB->Receive(bytes, 1, AnswerTimeout)) return {};
        trips.push_back(BenchSeconds() - start);
        start = BenchSeconds();
        if (!ProgUSB->Send(bytes, 2)) return {};
        writes.push_back(BenchSeconds() - start);
        if (!ProgUSB->Receive(bytes, 2, AnswerTimeout)) return {};
    }
    // Every process of the chain (this one, Wine's server, the simulator) sleeps while the board
    // works; the exchange after such a wait pays for waking them.
    std::vector<double> quietTrips;
    for (int32_t i = 0; i < QuietCount; ++i) {
        uint8_t byte = static_cast<uint8_t>(i);
        Sleep(QuietPause);
        const double start = BenchSeconds();
        if (!ProgUSB->Send(&byte, 1) || !ProgUSB->Receive(&byte, 1, AnswerTimeout)) return {};
        quietTrips.push_back(BenchSeconds() - start);
    }
    TComTimeouts& timeouts = ProgUSB->ComPort()->Timeouts();
    for (int32_t i = 0; i < Count; ++i) {
        const int32_t timeout = static_cast<int32_t>(i % 2 ? AnswerTimeout : AckTimeout);
        double start = BenchSeconds();
        timeouts.SetReadTotalConstant(timeout);
        timeouts.SetReadInterval(timeout);
        changes.push_back(BenchSeconds() - start);
        start = BenchSeconds();
        ProgUSB->ComPort()->ClearBuffer(true, false);
        discards.push_back(BenchSeconds() - start);
    }
    ProgUSB->Disconnect();
    sim.CommandOk("echo off");
    return {Median(trips), Median(writes), Median(changes), Median(discards), Median(quietTrips)};
}

} // namespace

int main(int argc, char** argv)
{
    const int32_t spiIndex = argc > 1 ? std::atoi(argv[1]) : 0;
    const int32_t runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
    Application->Initialize();
    EndOnDialogs();
    // The core's globals, in portable mode: settings and temporary files stay beside the bench.
    InitializeGlobals();
    PortableMode = true;

    TSimulatorOptions options;
    options.Controller = ControllerName;
    options.Timing = true;
    TSimulator sim(options);
    if (!sim.Started()) {
        std::fprintf(stderr, "the simulator did not start: %s\n", sim.StartError().c_str());
        return 1;
    }
    TModulFile file = ReadModulFile(ExtractFilePath(ParamStr(0)) + "Microcontroller.rem");
    const auto found = std::find_if(file.Moduls.begin(), file.Moduls.end(), [](const auto& m) { return m->Name == ControllerName; });
    if (found == file.Moduls.end()) {
        std::fprintf(stderr, "%s is not in Microcontroller.rem %s\n", ControllerName, file.Error.c_str());
        return 1;
    }
    const TModul& modul = **found;
    TBenchView view(spiIndex);
    MainView = &view;
    ProgrammerPortName = sim.PortName();

    // Random contents: no page is all 0xFF, so every flash page goes over the wire.
    const std::string temp = Utility->GetTempDir();
    const auto flash = ImageOf(RandomBytes(static_cast<size_t>(modul.FlashSize), 1), modul.FlashSize, temp + "bench.hex");
    const auto eeprom = ImageOf(RandomBytes(static_cast<size_t>(modul.EEPromSize), 2), modul.EEPromSize, temp + "bench.eep");
    if (!flash || !eeprom) {
        std::fprintf(stderr, "cannot write the images to %s\n", temp.c_str());
        return 1;
    }
    TProgressBar bar;
    std::vector<TStep> steps = {
        {"connect, enter programming mode", [&] { return ProgUSB->Connect() && EnterProgrammingMode(modul, BenchLog); }},
        {"chip erase", [&] { return ChipErase(modul, &bar, BenchLog); }},
        {"write flash", [&] { return WriteFlash(modul, *flash, bar, BenchLog); }},
        {"verify flash", [&] { return VerifyFlash(modul, *flash, bar, BenchLog); }},
        {"write EEPROM", [&] { return WriteEeprom(modul, *eeprom, bar, BenchLog); }},
        {"verify EEPROM", [&] { return VerifyEeprom(modul, *eeprom, bar, BenchLog); }},
        {"leave programming mode, disconnect", [&] {
             const bool ok = LeaveProgrammingMode(BenchLog);
             ProgUSB->Disconnect();
             return ok;
         }},
    };
    const TLinkCosts link = MeasureLink(sim);
    const double roundTrip = link.RoundTrip;
    if (roundTrip == 0) {
        std::fprintf(stderr, "the echo through the board link failed\n");
        return 1;
    }
    sim.ClearTrace();
    for (int32_t run = 0; run < runs; ++run) {
        for (TStep& step : steps) {
            const uint64_t before = ModelledMicros(sim);
            const double start = BenchSeconds();
            const bool ok = step.Run();
            step.Total += BenchSeconds() - start;
            step.Modelled += static_cast<double>(ModelledMicros(sim) - before) / 1e6;
            CountTraced(sim, step);
            if (!ok || !Failures.empty()) {
                std::fprintf(stderr, "%s failed: %s\n", step.Name, Failures.empty() ? "" : Failures.front().c_str());
                return 1;
            }
        }
    }

    std::printf("%s, %d-byte flash (%d-byte pages), %d-byte EEPROM (%d-byte pages), SPI speed index %d, %d run(s)\n",
                ControllerName, modul.FlashSize, modul.FlashPageSize, modul.EEPromSize, modul.EEPromPageSize, spiIndex, runs);
    std::printf("%-36s %10s %10s %10s %8s %10s %10s %8s %8s\n", "step (per run)", "modelled", "total", "host", "ratio",
                "exchanges", "trips", "rest", "rest %");
    double modelled = 0, total = 0;
    uint32_t exchanges = 0, commands = 0;
    const auto row = [&](const char* name, double m, double t, uint32_t n) {
        const double trips = n * roundTrip * 1000, rest = t - m - trips;
        char ratio[16] = "-", share[16] = "-";
        if (m > 0) {
            std::snprintf(ratio, sizeof ratio, "%.3f", t / m);
            std::snprintf(share, sizeof share, "%.1f", 100 * rest / m);
        }
        std::printf("%-36s %10.1f %10.1f %10.1f %8s %10u %10.1f %8.1f %8s\n", name, m, t, t - m, ratio, n, trips, rest, share);
    };
    for (const TStep& step : steps) {
        modelled += step.Modelled;
        total += step.Total;
        exchanges += step.Exchanges;
        commands += step.Commands;
        row(step.Name, step.Modelled * 1000 / runs, step.Total * 1000 / runs, step.Exchanges / static_cast<uint32_t>(runs));
    }
    row("all", modelled * 1000 / runs, total * 1000 / runs, exchanges / static_cast<uint32_t>(runs));
    std::printf("\nhost overhead: %.3f (total / modelled); the round trips alone would give %.3f ((modelled + trips) / modelled)\n",
                total / modelled, (modelled + exchanges * roundTrip) / modelled);
    std::printf("ratio = total / modelled: the host's overhead on top of the board's own time (goal under 1.10).\n"
                "Times in ms. host = total - modelled; trips = exchanges x %.3f ms, the median time of one byte out\n"
                "and back through the board link with the simulator echoing (the round trip of Wine's COM port and\n"
                "the pseudo-terminal, measured in this run); rest = host - trips, the host's own work beyond that;\n"
                "rest %% = rest / modelled (goal under 1 for every step).\n"
                "Parts of an exchange here: a write to the port %.3f ms, a read's new time-out %.3f ms (the link\n"
                "waits in slices of equal time-outs and changes them only for a wait's last slice), the waiting\n"
                "input discarded before each command word %.3f ms\n"
                "(%u commands: %.3f of the modelled time).\n"
                "The same round trip after the line was quiet for 30 ms, as after the board's work on a page:\n"
                "%.3f ms (the processes of the chain woken from their sleep).\n",
                roundTrip * 1000, link.Write * 1000, link.TimeoutChange * 1000, link.Discard * 1000,
                commands / static_cast<uint32_t>(runs), commands * link.Discard / modelled, link.QuietTrip * 1000);
    MainView = nullptr;
    FinalizeGlobals();
    return 0;
}
