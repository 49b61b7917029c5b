// Main of the tree benchmark. Usage: tree_bench [count ...] [-r repeats] [-s section]; without
// counts each section measures at its own sizes; -s runs one section only.
#include "TreeBench.h"

#include "BenchDialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// Collects named benchmark sections in a map and runs them from main, in name order, on one shared
// form. RegisterBenchSection adds to the map, while BestOf and PumpUntil serve the sections for
// timing and waiting. The map is built on first use, so registrations made before main starts find
// it ready.
std::map<std::string, TBenchSection>& Sections()
{
    static std::map<std::string, TBenchSection> sections;
    return sections;
}

} // namespace

bool RegisterBenchSection(const char* name, TBenchSection section)
{
    // A second section under the same name replaces the first.
    Sections()[name] = section;
    return true;
}

double BestOf(int repeats, const std::function<void()>& work)
{
    // The minimum is the run least disturbed by other activity; with no repeats this start value
    // is returned.
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const double t0 = BenchMillis();
        work();
        best = std::min(best, BenchMillis() - t0);
    }
    return best;
}

bool PumpUntil(const std::function<bool()>& condition)
{
    const double end = BenchMillis() + 60000;
    while (!condition()) {
        if (BenchMillis() > end) return false;
        Application->ProcessMessages();
        // Sleeps until input arrives or a millisecond passes, so the loop neither spins nor misses
        // a condition that changes without a message.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    return true;
}

int main(int argc, char** argv)
{
    EndOnDialogs();
    TBenchOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc)
            options.Repeats = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc)
            options.Section = argv[++i];
        else
            options.Counts.push_back(static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10)));
    }
    Application->Initialize();
    TForm form;
    form.SetBounds(0, 0, 420, 420);
    form.Show();
    Application->ProcessMessages();
    for (const auto& [name, section] : Sections())
        if (options.Section.empty() || options.Section == name) section(options, form);
    return 0;
}
