// Inputs made from a corpus by random changes, the same in every run of the suite.
//
// Every case of a fuzz test has a seed of its own, its number in a run: the first is the test's
// fixed seed, the next one more, and so on. scripts/fuzz runs the same tests for longer with new
// seeds through two environment variables, read here:
//   BRACKENVOLT_FUZZ_SEED   the seed of the first case instead of the test's fixed one
//   BRACKENVOLT_FUZZ_SCALE  that many times the test's number of cases
// A failing case names its seed; BRACKENVOLT_FUZZ_SEED=<seed> BRACKENVOLT_FUZZ_SCALE=0 runs that
// case alone. With a seed given, each case is announced before it runs, so that a case that ends
// the process is named as well.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

class TFuzzCases {
public:
    TFuzzCases(uint32_t fixedSeed, uint32_t count) : FFirst(fixedSeed), FCount(count)
    {
        if (const char* seed = std::getenv("BRACKENVOLT_FUZZ_SEED"); seed && *seed) {
            FFirst = static_cast<uint32_t>(std::strtoul(seed, nullptr, 0));
            FAnnounce = true;
        }
        if (const char* scale = std::getenv("BRACKENVOLT_FUZZ_SCALE"); scale && *scale) {
            const unsigned long factor = std::strtoul(scale, nullptr, 0);
            FCount = factor == 0 ? 1 : static_cast<uint32_t>(std::min<unsigned long long>(
                                            static_cast<unsigned long long>(count) * factor, UINT32_MAX));
        }
    }

    // Runs test(seed) for every case, each failure traced with its seed.
    template <class F>
    void Run(F&& test) const
    {
        for (uint32_t i = 0; i < FCount; ++i) {
            const uint32_t seed = FFirst + i;
            if (FAnnounce) {
                std::printf("fuzz case %s %u\n", testing::UnitTest::GetInstance()->current_test_info()->name(), seed);
                std::fflush(stdout);
            }
            SCOPED_TRACE("fuzz case seed " + std::to_string(seed));
            test(seed);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }

private:
    uint32_t FFirst;
    uint32_t FCount;
    bool FAnnounce = false;
};

// The usual changes of damaged data: bits flipped, bytes inserted, deleted or overwritten, a
// piece cut off the end, a piece repeated.
class TMutator {
public:
    explicit TMutator(uint32_t seed) : FRandom(seed) {}

    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(FRandom() % n); }
    bool OneIn(uint32_t n) { return Below(n) == 0; }
    uint8_t Byte() { return static_cast<uint8_t>(FRandom()); }
    std::mt19937& Engine() { return FRandom; }

    // One to `most` changes of the kinds above, at random places.
    template <class Bytes>
    Bytes Mutated(Bytes data, uint32_t most = 4)
    {
        const uint32_t changes = 1 + Below(most);
        for (uint32_t c = 0; c < changes; ++c) {
            const size_t at = Below(static_cast<uint32_t>(data.size() + 1));
            switch (Below(6)) {
            case 0:
                if (at < data.size()) data[at] ^= static_cast<typename Bytes::value_type>(1u << Below(8));
                break;
            case 1:
                data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), static_cast<typename Bytes::value_type>(Byte()));
                break;
            case 2:
                if (at < data.size()) data.erase(data.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            case 3:
                if (at < data.size()) data[at] = static_cast<typename Bytes::value_type>(Byte());
                break;
            case 4:
                data.resize(at);
                break;
            default: {
                const size_t length = Below(static_cast<uint32_t>(std::min<size_t>(data.size() - std::min(at, data.size()), 64)) + 1);
                const Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(at),
                                  data.begin() + static_cast<std::ptrdiff_t>(at + length));
                data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
                break;
            }
            }
        }
        return data;
    }

private:
    std::mt19937 FRandom;
};
