// What the commands a run sends must be, judged against the run without faults: the first command
// whose answer failed ends the operation, so up to it the run sends what the run without faults
// sent, and after it only the closing commands: the leave of programming mode when the entry had
// succeeded, then the supply off. A failure among the closing commands of a success changes
// nothing of them but that a failed leave is followed by the supply off alone. And the parameter
// blocks carry the speed the user chose and the controller's own write delays.
#pragma once

#include "ChipModel.h"
#include "FaultDraw.h"

#include <cstdint>
#include <string>
#include <vector>

// Does the trace entry carry the simulator's mark of a fault of that kind?
bool HasMark(const std::string& entry, const std::string& kind);

// The closing commands of a run that ended so, as "word:block".
std::vector<std::string> ClosingOf(const TRun& run, bool success);

// The trace entry of each fired fault, from the simulator's marks; the trace's size for a timed
// unplug, which marks nothing.
std::vector<size_t> MarkedEntries(const std::vector<TDrawnFault>& fired, const std::vector<std::string>& trace);

// A fault the host takes for an answer as good as the one it replaces.
bool Accepted(const TDrawnFault& fault, int32_t spi);

// Empty when the faulty run's commands are what the rules above allow; else what is wrong.
// clean is the run without faults, which ended as `success` says.
std::string UnexpectedCommands(const TRun& run, bool success, bool red, const std::vector<std::string>& clean,
                               const std::vector<std::string>& faulty, const std::vector<TDrawnFault>& fired);

// The supply and programming mode the board must be left with by the commands it carried out (a
// refused one is not): empty where a lost port or an entry whose answer may have failed leaves it
// open.
struct TBoardEnd {
    std::string Power, ProgrammingMode;
};
TBoardEnd BoardEndOf(const std::vector<std::string>& faulty, const std::vector<TDrawnFault>& fired,
                     const std::string& powerBefore);

// Empty when every complete parameter block of the trace carries the speed index and the delays.
std::string WrongBlocks(const std::vector<std::string>& trace, int32_t spi, const TWriteDelays& delays);
