// Main of the Windows test executables: the core's globals live for the whole run, in portable
// mode so that settings and temporary files stay in the executable's own folder. The fault trap is
// on throughout: a fault that the system would have swallowed fails the test during which it came.
#include "FaultTrap.h"
#include "Globals.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

void FailOnTrappedFaults()
{
    CheckHeaps();
    for (const std::string& line : TakeFaults()) ADD_FAILURE() << "Trapped fault: " << line;
}

// Listeners end a test in reverse order: appended after the printer, this one comes before it, so
// the test is shown failed.
class TFaultListener : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { FailOnTrappedFaults(); }
};

} // namespace

int main(int argc, char** argv)
{
    InstallFaultTrap();
    // At once as well, for a fault that kills the process or hangs it behind a message box.
    SetFaultEcho(GetStdHandle(STD_ERROR_HANDLE));
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new TFaultListener);
    InitializeGlobals();
    PortableMode = true;
    const int result = RUN_ALL_TESTS();
    FinalizeGlobals();
    // What came after the last test, the globals' teardown included, fails the run as a whole.
    CheckHeaps();
    const std::vector<std::string> late = TakeFaults();
    for (const std::string& line : late) std::cerr << "Trapped fault after the tests: " << line << "\n";
    return late.empty() ? result : 1;
}
