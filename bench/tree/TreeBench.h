// The tree benchmark: a main that runs every registered section in turn, and the helpers the
// sections share. A section is one source file that registers itself with TREE_BENCH_SECTION.
#pragma once

#include "BenchClock.h"
#include "Forms.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TBenchOptions {
    std::vector<uint32_t> Counts;   // the node counts to measure; empty: the section's own
    int Repeats = 5;
    std::string Section;            // only this section; empty: every section
};

using TBenchSection = void (*)(const TBenchOptions& options, TForm& form);

// Registers a section; sections run in the order of their names.
bool RegisterBenchSection(const char* name, TBenchSection section);
#define TREE_BENCH_SECTION(name, function) static const bool name##Registered = RegisterBenchSection(#name, function)

// The fastest of repeats runs of work, in milliseconds.
double BestOf(int repeats, const std::function<void()>& work);
// Lets window messages run until the condition holds (or a minute passed).
bool PumpUntil(const std::function<bool()>& condition);
