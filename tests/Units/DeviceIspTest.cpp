// Fuse and lock access through serial-programming instructions, against the simulator.
#include "BoardFixture.h"

namespace {

// Starts each test with the target in programming mode, where it answers the four-byte serial
// instructions. The base SetUp runs first, because the session is opened for the controller in
// Modul. The tests then compare the returned byte with the command sent and with the memory of the
// simulator.
class Isp : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        ProgrammingSession(*Modul);
    }
};

TEST_F(Isp, ReadInstructionYieldsTheTargetsByte)
{
    Sim->WriteByte("fusehigh", 0xA5);
    uint8_t value = 0;
    EXPECT_TRUE(IspRead(value, ISP_READ_FUSE_HIGH, RecordLog));
    EXPECT_EQ(value, 0xA5);
    // One command carries the instruction 58 08 00 00, and the status 00 follows the equals sign.
    EXPECT_EQ(Sim->Trace(), std::vector<std::string>{"30A8:58080000=00"});
    EXPECT_TRUE(UserLog.empty());

    Sim->InjectFault(TSimFault::Status, 1);
    // Reset to 0, so that the 0xFF below is seen to be set by the failing read.
    value = 0;
    EXPECT_FALSE(IspRead(value, ISP_READ_FUSE_HIGH, RecordLog));
    EXPECT_EQ(value, 0xFF);
    EXPECT_EQ(UserLog, std::vector<TLogLine>{Plain(clRed, Text(3077))});
    EXPECT_EQ(DebugLines(), std::vector<TLogLine>{Plain(clRed, "Status: CRC Error (STATUS_VORN_CRC_ERROR)")});
}

TEST_F(Isp, WriteInstructionIsReadBack)
{
    uint8_t value = 0xE2;
    EXPECT_TRUE(IspWriteReadBack(value, ISP_WRITE_FUSE_LOW, ISP_READ_FUSE_LOW, 10, RecordLog));
    EXPECT_EQ(value, 0xE2);
    // Write and read back travel in one command: the write instruction ACA00000, the read
    // instruction 50000000, the value E2 and the delay 10 as 0A.
    EXPECT_EQ(Sim->Trace(), std::vector<std::string>{"30A6:ACA0000050000000E20A=00"});
    EXPECT_EQ(Sim->ReadByte("fuselow"), 0xE2);

    // SPIEN cannot be unprogrammed through serial programming: the byte read back tells.
    value = 0xF9;
    // Success means that the board carried out the command, not that the byte was taken. 0xF9 has
    // bit 5 set, the target keeps it at 0, and value returns as 0xD9, so the caller has to
    // compare.
    EXPECT_TRUE(IspWriteReadBack(value, ISP_WRITE_FUSE_HIGH, ISP_READ_FUSE_HIGH, 5, RecordLog));
    EXPECT_EQ(value, 0xD9);
    EXPECT_TRUE(UserLog.empty());

    Sim->InjectFault(TSimFault::Status, 1);
    value = 0x62;
    EXPECT_FALSE(IspWriteReadBack(value, ISP_WRITE_FUSE_LOW, ISP_READ_FUSE_LOW, 5, RecordLog));
    EXPECT_EQ(value, 0x62) << "the value to write stays";
    EXPECT_EQ(UserLog, std::vector<TLogLine>{Plain(clRed, Text(3077))});
}

TEST_F(Isp, FusesAndLockBitsAreWrittenAndReadBack)
{
    // 0xD1 leaves bit 5 of the high fuse at 0, so it can be read back unchanged.
    const struct {
        const char* Memory;
        uint32_t Write, Read;
        uint8_t Value;
    } bytes[] = {
        {"fuselow", ISP_WRITE_FUSE_LOW, ISP_READ_FUSE_LOW, 0xFF},
        {"fusehigh", ISP_WRITE_FUSE_HIGH, ISP_READ_FUSE_HIGH, 0xD1},
        {"fuseext", ISP_WRITE_FUSE_EXT, ISP_READ_FUSE_EXT, 0xFD},
        {"lock", ISP_WRITE_LOCK, ISP_READ_LOCK, 0xEF},
    };
    // The command has one byte for the delay, so only the low byte of FuseDelay is used.
    const uint8_t delay = static_cast<uint8_t>(Modul->FuseDelay & 0xFF);
    for (const auto& b : bytes) {
        SCOPED_TRACE(b.Memory);
        uint8_t value = b.Value;
        EXPECT_TRUE(IspWriteReadBack(value, b.Write, b.Read, delay, RecordLog));
        EXPECT_EQ(value, b.Value);
    }
    // Read in a second pass after all writes, so a write that landed in another of the four bytes
    // would be noticed.
    for (const auto& b : bytes) {
        SCOPED_TRACE(b.Memory);
        uint8_t value = 0;
        EXPECT_TRUE(IspRead(value, b.Read, RecordLog));
        EXPECT_EQ(value, b.Value);
        EXPECT_EQ(Sim->ReadByte(b.Memory), b.Value);
    }
    EXPECT_TRUE(UserLog.empty());
}

TEST_F(Isp, TargetOutsideProgrammingModeAnswersNothing)
{
    ASSERT_TRUE(LeaveProgrammingMode(RecordLog));
    ClearLogs();
    uint8_t value = 0;
    EXPECT_FALSE(IspRead(value, ISP_READ_LOCK, RecordLog));
    value = 0x3C;
    EXPECT_FALSE(IspWriteReadBack(value, ISP_WRITE_LOCK, ISP_READ_LOCK, 5, RecordLog));
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clRed, Text(3077)), Plain(clRed, Text(3077))}));
    // The refused write has left the lock byte in its erased state.
    EXPECT_EQ(Sim->ReadByte("lock"), 0xFF);
}

} // namespace
