// Times loading and saving Intel HEX files with the memory image.
// Usage: hex_bench <file.hex> [repeats]; prints "<load ms> <save ms>", the best of the repeats.
#include "BenchClock.h"
#include "BenchDialogs.h"
#include "HexContainer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: hex_bench <file.hex> [repeats]\n");
        return 2;
    }
    EndOnDialogs();
    const std::string file = argv[1];
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    double load = 1e30, save = 1e30;
    try {
        for (int i = 0; i < repeats; ++i) {
            THexContainer hex;
            double t0 = BenchMillis();
            hex.LoadFromFile(file);
            double t1 = BenchMillis();
            // Save what the board would deliver: the image's bytes.
            std::vector<uint8_t> bytes(static_cast<size_t>(hex.Count()) * 16);
            hex.GetBytes(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
            double t2 = BenchMillis();
            if (!THexContainer::SaveToIntelHex(bytes, file + ".out.hex"))
                throw std::runtime_error("save failed");
            double t3 = BenchMillis();
            load = std::min(load, t1 - t0);
            save = std::min(save, t3 - t2);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), e.what());
        return 1;
    }
    std::printf("%.3f %.3f\n", load, save);
    return 0;
}
