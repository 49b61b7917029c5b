// Build-time tool: turns the controller table into "Microcontroller.rem".
// Usage: make_microcontroller <controllers.tsv> <Microcontroller.rem>
#include "RemFormat.h"

#include <cstdio>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <controllers.tsv> <Microcontroller.rem>\n";
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in)
            throw std::runtime_error(std::string("cannot open ") + argv[1]);
        // The whole file is encoded in memory before the output is opened, so a bad row is
        // reported without a byte having been written.
        const std::string file = rem::EncodeFile(rem::ReadTable(in));
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
        // Flushing here brings a full disk or an unopened output to light while it can still
        // become exit code 1.
        if (!out.flush())
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& e) {
        std::cerr << argv[1] << ": " << e.what() << "\n";
        // After a failure no output remains, not even one from an earlier run.
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
