// The programmer firmware of the board: parses command frames byte by byte, acknowledges,
// checks every block's CRC and contents, drives the target and answers. Answers leave
// through a sink with the delay to keep before them, so the event loop owns all timing.
#pragma once

#include "Faults.h"
#include "Target.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct BoardIdentity {
    std::string Identifier = "Quorvelintastrum ZEPH 1";
    uint8_t Mode = 1; // 1 application, 2 bootloader
    uint16_t Revision = 1;
    std::string RevisionText = "1.07";
    std::array<uint8_t, 16> Serial{'S', 'I', 'M', '0', '0', '0', '0', '1'};
    uint16_t CurrentWarn = 300;
    uint16_t CurrentBreak = 500;
    uint8_t Oscillator = 0;
};

struct BoardState {
    bool Power = true;
    uint16_t Current = 300; // raw reading while the supply is on
    uint8_t Leds = 0;
    bool ProgrammingMode = false;
    uint8_t SpeedIndex = 5;
};

struct Emission {
    uint32_t DelayUs = 0; // to keep after the previous emission
    std::vector<uint8_t> Bytes;
    bool Unplug = false;
};

class Board {
public:
    using Sink = std::function<void(Emission)>;
    using Logger = std::function<void(const std::string&)>;

    Board(ControllerInfo controller, Sink sink, Logger log);

    void Receive(std::span<const uint8_t> bytes);
    // A frame is partly received; the loop calls AbortFrame when the host went quiet inside it.
    bool MidFrame() const { return FPhase != Phase::Word || !FInput.empty(); }
    void AbortFrame();

    void SelectController(ControllerInfo controller);
    // Back to the start-up state: identity, board state, faults, trace, erased target.
    void Reset();
    void SetTiming(bool on) { FTiming = on; }
    // The target supply; without it the target is out of programming mode.
    void SetPower(bool on);
    bool Timing() const { return FTiming; }
    // Modelled work time kept back before answers since start, in microseconds.
    uint64_t ModelledUs() const { return FModelledUs; }

    Target& Chip() { return *FTarget; }
    BoardIdentity& Identity() { return FIdentity; }
    BoardState& State() { return FState; }
    FaultQueue& Faults() { return FFaults; }
    std::vector<std::string>& Trace() { return FTrace; }

private:
    enum class Phase { Word, Block, PageData };

    // An answer as built by a command, before faults change it.
    struct Answer {
        std::vector<uint8_t> Bytes;
        std::optional<size_t> StatusAt;
        std::optional<size_t> CrcAt;
        uint32_t WorkUs = 0; // modelled time the board needs first
    };
    struct PageWrite {
        bool Flash = true;
        uint32_t Address = 0; // bytes
        uint32_t Size = 0;    // bytes
        uint32_t WorkUs = 0;
        std::vector<Fault> Faults;
    };

    void OnWord(uint16_t word);
    void OnBlock();
    void OnPageData();
    void Execute(std::span<const uint8_t> block);
    bool Applies(const Fault& fault, std::span<const uint8_t> block) const;
    // Applies the faults of this phase and emits; false when the answer's status is not a whole OK
    // (late or not).
    bool Send(Answer answer, const std::vector<Fault>& faults, uint8_t phase);
    void Emit(uint32_t delayUs, std::vector<uint8_t> bytes);
    void Note(const std::string& text);

    Answer Status(uint8_t status) const;
    Answer Identification(const std::vector<Fault>& faults) const;
    Answer Signature() const;
    Answer ReadPage(std::span<const uint8_t> block, bool flash, const std::vector<Fault>& faults) const;
    Answer WritePage(std::span<const uint8_t> block, bool flash, std::vector<Fault> faults);
    Answer IspWriteRead(std::span<const uint8_t> block);
    Answer IspRead(std::span<const uint8_t> block);
    Answer EnterProgrammingMode(uint8_t index);
    Answer ChipErase(uint8_t delay);
    Answer TargetPower(std::span<const uint8_t> block, const std::vector<Fault>& faults);
    Answer ReadCurrent() const;
    // What the board answers to a command it refuses on order, without carrying it out.
    Answer Refusal(const Fault& fault) const;
    // How long the host waits for the answer of this phase of the command, its status or its first
    // bytes: a late answer comes after it unless the order gives its delay.
    uint32_t HostWaitMs(uint8_t phase) const;
    // The longest time the host can be waiting for a page's status.
    uint32_t HostPageWaitMs() const;
    uint32_t SpiMicros(uint32_t bytes) const;

    std::unique_ptr<Target> FTarget;
    Sink FSink;
    Logger FLog;
    BoardIdentity FIdentity;
    BoardState FState;
    FaultQueue FFaults;
    std::vector<std::string> FTrace;
    bool FTiming = false;
    uint64_t FModelledUs = 0;

    Phase FPhase = Phase::Word;
    std::vector<uint8_t> FInput;
    size_t FExpected = 2;
    uint16_t FWord = 0;
    PageWrite FPage;
};
