// Main of the Windows test executables: the core's globals live for the whole run, in
// portable mode so that settings and temporary files stay in the executable's own folder.
#include "Globals.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    InitializeGlobals();
    PortableMode = true;
    const int result = RUN_ALL_TESTS();
    FinalizeGlobals();
    return result;
}
