// Injected faults: each shows exactly once, on the command it was asked for.
#include "SimHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <unistd.h>
#include <string>

namespace {

// Arms one-shot faults in a simulated board and checks what the host then receives on the serial
// line. Two channels run side by side: control orders set up memory, arm faults and read back
// state, while command words and blocks travel over the port as a host would send them. A fault
// has to be armed after any setup commands, because an order without a command filter counts every
// command that arrives. Most tests end by looking at the list of armed faults, the command trace
// or the memory, so that the side effects are checked as well as the answer bytes.
bool CrcHolds(const Bytes& answer, size_t from, size_t count)
{
    // The size check has to come before the iterators and indexes, which reach two bytes past the
    // data. With from 0 and count 254 it needs 256 bytes. A short answer also gives false, so
    // tests that expect a bad CRC assert the size first.
    if (answer.size() < from + count + 2)
        return false;
    const Bytes data(answer.begin() + static_cast<std::ptrdiff_t>(from), answer.begin() + static_cast<std::ptrdiff_t>(from + count));
    // The CRC follows the data with its high byte first, so for the identification it is bytes 254
    // and 255.
    return HostCrc(data) == (answer[from + count] << 8 | answer[from + count + 1]);
}

// One row of the table test. Fault is the text put after the word "fault" in the control order.
// Action runs twice on the same simulator, first with the fault armed and then without it. Both
// checks also get the simulator, so they can read on from the port or ask for memory and power.
struct FaultCase {
    const char* Fault;
    std::function<Bytes(SimProcess&)> Action;
    std::function<void(const Bytes&, SimProcess&)> CheckFaulty;
    std::function<void(const Bytes&, SimProcess&)> CheckNormal;
};

Bytes Identify(SimProcess& sim) { return sim.Command(0x3001, 256); }

void IdentificationIntact(const Bytes& answer, SimProcess&)
{
    // The assertion stops this helper before the indexes below could run past a short answer.
    ASSERT_EQ(answer.size(), 256u);
    EXPECT_TRUE(CrcHolds(answer, 0, 254));
    EXPECT_EQ(answer[1], 1);
    // The text has 23 characters, so it fills offsets 2 to 24 and the end iterator stands at 25.
    EXPECT_EQ(std::string(answer.begin() + 2, answer.begin() + 25), "Quorvelintastrum ZEPH 1");
    EXPECT_EQ(answer[33] << 8 | answer[34], 1);
}

// Comparing the whole answer means that extra bytes behind the status fail the check too.
void StatusIs(const Bytes& answer, uint8_t status) { EXPECT_EQ(answer, Bytes{status}); }

} // namespace

TEST(Faults, EachKindShowsOnceWhereItWasAsked)
{
    // The same fault word appears with several commands because its effect depends on the shape of
    // the answer. Corrupted data still has a matching CRC: "corruptread 2" turns 5, 6, 7, 8 into
    // 5, 6, 6, 8 under a fresh CRC. "corruptwrite 1" stores 0x21 for 0x20 while both statuses stay
    // 0, so only a read back shows it. With "keep=1" the error status is followed by the six bytes
    // of data and CRC that a plain error status leaves out.
    const FaultCase cases[] = {
        {"badcrc", Identify, [](const Bytes& a, SimProcess&) { ASSERT_EQ(a.size(), 256u); EXPECT_FALSE(CrcHolds(a, 0, 254)); },
         IdentificationIntact},
        {"identifier Quorvelintastrum ZEPH 2", Identify,
         [](const Bytes& a, SimProcess&) {
             ASSERT_EQ(a.size(), 256u);
             // The CRC must match the changed text, or the host would reject the answer as damaged
             // and never get to see the other identifier.
             EXPECT_TRUE(CrcHolds(a, 0, 254));
             EXPECT_EQ(std::string(a.begin() + 2, a.begin() + 25), "Quorvelintastrum ZEPH 2");
         },
         IdentificationIntact},
        {"revision 2", Identify,
         [](const Bytes& a, SimProcess&) { ASSERT_EQ(a.size(), 256u); EXPECT_TRUE(CrcHolds(a, 0, 254)); EXPECT_EQ(a[34], 2); },
         IdentificationIntact},
        {"mode 2", Identify,
         [](const Bytes& a, SimProcess&) { ASSERT_EQ(a.size(), 256u); EXPECT_TRUE(CrcHolds(a, 0, 254)); EXPECT_EQ(a[1], 2); },
         IdentificationIntact},
        {"short", Identify, [](const Bytes& a, SimProcess&) { EXPECT_EQ(a.size(), 255u); }, IdentificationIntact},
        {"badcrc", [](SimProcess& s) { return s.Command(0x30A0, 6); },
         [](const Bytes& a, SimProcess&) { ASSERT_EQ(a.size(), 6u); EXPECT_FALSE(CrcHolds(a, 0, 3)); EXPECT_EQ(a[5], 0); },
         [](const Bytes& a, SimProcess&) { EXPECT_EQ(a, Cat(WithCrc({0x1E, 0x95, 0x0F}), {0x00})); }},
        {"status 1", [](SimProcess& s) { return s.Command(0x30A0, 6); },
         [](const Bytes& a, SimProcess&) { ASSERT_EQ(a.size(), 6u); EXPECT_TRUE(CrcHolds(a, 0, 3)); EXPECT_EQ(a[5], 1); },
         [](const Bytes& a, SimProcess&) { EXPECT_EQ(a[5], 0); }},
        {"status 2", [](SimProcess& s) { return s.CommandWithBlock(0x30AB, {9}, 1); },
         [](const Bytes& a, SimProcess&) { StatusIs(a, 0x02); }, [](const Bytes& a, SimProcess&) { StatusIs(a, 0x00); }},
        {"status 255", [](SimProcess& s) { return s.IspWrite({0xAC, 0xA0, 0, 0}, {0x50, 0, 0, 0}, 0xE2); },
         [](const Bytes& a, SimProcess&) { EXPECT_EQ(a, (Bytes{0xFF, 0xE2})); },
         [](const Bytes& a, SimProcess&) { EXPECT_EQ(a, (Bytes{0x00, 0xE2})); }},
        {"badcrc", [](SimProcess& s) { return s.CommandWithBlock(0x30A8, {0x58, 0x08, 0, 0}, 4); },
         [](const Bytes& a, SimProcess&) { ASSERT_EQ(a.size(), 4u); EXPECT_EQ(a[0], 0); EXPECT_EQ(a[1], 0xD9); EXPECT_FALSE(CrcHolds(a, 1, 1)); },
         [](const Bytes& a, SimProcess&) { EXPECT_EQ(a, Cat({0x00}, WithCrc({0xD9}))); }},
        {"badcrc", [](SimProcess& s) { return s.ReadPage(false, 1); },
         [](const Bytes& a, SimProcess&) { ASSERT_EQ(a.size(), 7u); EXPECT_FALSE(CrcHolds(a, 1, 4)); },
         [](const Bytes& a, SimProcess&) { EXPECT_EQ(a, Cat({0x00}, WithCrc({5, 6, 7, 8}))); }},
        {"status 1", [](SimProcess& s) { return s.ReadPage(false, 1); }, [](const Bytes& a, SimProcess&) { StatusIs(a, 0x01); },
         [](const Bytes& a, SimProcess&) { EXPECT_EQ(a, Cat({0x00}, WithCrc({5, 6, 7, 8}))); }},
        {"status keep=1 1", [](SimProcess& s) { return s.ReadPage(false, 1); },
         [](const Bytes& a, SimProcess& s) { EXPECT_EQ(Cat(a, s.Receive(6)), Cat({0x01}, WithCrc({5, 6, 7, 8}))); },
         [](const Bytes& a, SimProcess&) { EXPECT_EQ(a, Cat({0x00}, WithCrc({5, 6, 7, 8}))); }},
        {"corruptread 2", [](SimProcess& s) { return s.ReadPage(false, 1); },
         [](const Bytes& a, SimProcess&) { EXPECT_EQ(a, Cat({0x00}, WithCrc({5, 6, 6, 8}))); },
         [](const Bytes& a, SimProcess&) { EXPECT_EQ(a, Cat({0x00}, WithCrc({5, 6, 7, 8}))); }},
        {"corruptwrite 1", [](SimProcess& s) { return s.WritePage(false, 3, {0x10, 0x20, 0x30, 0x40}); },
         [](const Bytes& a, SimProcess& s) { EXPECT_EQ(a, (Bytes{0, 0})); EXPECT_EQ(s.ControlOk("read eeprom 12 4"), "10213040"); },
         [](const Bytes& a, SimProcess& s) { EXPECT_EQ(a, (Bytes{0, 0})); EXPECT_EQ(s.ControlOk("read eeprom 12 4"), "10203040"); }},
        {"status phase=2 2", [](SimProcess& s) { return s.WritePage(false, 3, {0x10, 0x20, 0x30, 0x40}); },
         [](const Bytes& a, SimProcess&) { EXPECT_EQ(a, (Bytes{0x00, 0x02})); },
         [](const Bytes& a, SimProcess&) { EXPECT_EQ(a, (Bytes{0x00, 0x00})); }},
        {"status 2", [](SimProcess& s) { return s.WritePage(false, 3, {0x10, 0x20, 0x30, 0x40}); },
         [](const Bytes& a, SimProcess& s) { EXPECT_EQ(a, (Bytes{0x02})); EXPECT_EQ(s.ControlOk("read eeprom 12 4"), "FFFFFFFF"); },
         [](const Bytes& a, SimProcess&) { EXPECT_EQ(a, (Bytes{0x00, 0x00})); }},
        {"powerfault", [](SimProcess& s) { return s.CommandWithBlock(0x30B0, {0xAB, 0xCD}, 1); },
         [](const Bytes& a, SimProcess& s) { StatusIs(a, 0x03); EXPECT_EQ(s.ControlOk("get power"), "off"); },
         [](const Bytes& a, SimProcess& s) { StatusIs(a, 0x00); EXPECT_EQ(s.ControlOk("get power"), "on"); }},
        {"silence", [](SimProcess& s) { return s.Command(0x30AC, 1); }, [](const Bytes& a, SimProcess&) { EXPECT_TRUE(a.empty()); },
         [](const Bytes& a, SimProcess&) { StatusIs(a, 0x00); }},
        {"silence", [](SimProcess& s) { return s.WritePage(false, 3, {1, 2, 3, 4}); },
         [](const Bytes& a, SimProcess& s) {
             EXPECT_TRUE(a.empty());
             // Page 3 of four bytes starts at address 12. The bytes still read FF, so silence here
             // means that the write was not done, and not just that its answer was lost.
             EXPECT_EQ(s.ControlOk("read eeprom 12 4"), "FFFFFFFF");
         },
         [](const Bytes& a, SimProcess&) { EXPECT_EQ(a, (Bytes{0x00, 0x00})); }},
        {"reply 0102AB", [](SimProcess& s) { return s.Command(0x30A0, 6); },
         [](const Bytes& a, SimProcess&) { EXPECT_EQ(a, (Bytes{0x01, 0x02, 0xAB})); },
         [](const Bytes& a, SimProcess&) { EXPECT_EQ(a, Cat(WithCrc({0x1E, 0x95, 0x0F}), {0x00})); }},
        {"noack", [](SimProcess& s) { Bytes ack; s.CommandWithBlock(0x30AA, {2}, 1, &ack); return ack; },
         [](const Bytes& a, SimProcess& s) { EXPECT_TRUE(a.empty()); EXPECT_EQ(s.Command(0x30A9, 1), Bytes{0x00}); },
         [](const Bytes& a, SimProcess&) { EXPECT_EQ(a.size(), 1u); }},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.Fault);
        // A new simulator for each row keeps memory, power and armed faults of one case out of the
        // next.
        SimProcess sim;
        sim.EnterProgrammingMode();
        // Page 1 of four bytes starts at address 4, so these are the 5, 6, 7, 8 that the page read
        // rows expect.
        sim.ControlOk("write eeprom 4 05060708");
        // The order comes last before the action. Most rows name no command, so a fault armed
        // earlier could be used up by the setup above.
        sim.ControlOk("fault " + std::string(c.Fault));
        const Bytes faulty = c.Action(sim);
        c.CheckFaulty(faulty, sim);
        EXPECT_TRUE(sim.Drain().empty());
        // An empty list shows that the command used the fault up, which is what makes the second
        // run a fair check of normal behaviour.
        EXPECT_EQ(sim.ControlOk("faults"), "");
        // The first run may have left the board in another state, such as power off after
        // "powerfault", so the mode is entered again before the action is repeated.
        sim.EnterProgrammingMode();
        // The action is an argument, so it finishes before the check starts, and the control
        // queries in the check see the state after the second run.
        c.CheckNormal(c.Action(sim), sim);
        EXPECT_TRUE(sim.Drain().empty());
    }
}

TEST(Faults, CountAndCommandChooseTheCommandThatFails)
{
    SimProcess sim;
    // The two faults count separately. The first looks at 30AC alone and hits its second one, the
    // second counts every command and hits the fourth.
    sim.ControlOk("fault status cmd=30AC nth=2 2");
    sim.ControlOk("fault silence nth=4");
    EXPECT_EQ(sim.Command(0x30A9, 1), Bytes{0x00});
    EXPECT_EQ(sim.Command(0x30AC, 1), Bytes{0x00});
    EXPECT_EQ(sim.Command(0x30AC, 1), Bytes{0x02});
    // Three commands have passed, so the silence has counted down from 4 to 1, and the status
    // fault is gone from the list.
    EXPECT_EQ(sim.ControlOk("faults"), "silence nth=1");
    EXPECT_TRUE(sim.Command(0x30A9, 1).empty());
    EXPECT_EQ(sim.Command(0x30AC, 1), Bytes{0x00});
    const std::string trace = sim.ControlOk("trace");
    // The trace gives each command word, the name of a fault that struck it and the answer, with
    // "none" for silence. Control orders leave no entry in it.
    EXPECT_EQ(trace, "30A9=00 30AC=00 30AC+status=02 30A9+silence=none 30AC=00");
}

TEST(Faults, LateAnswerArrivesAfterTheGivenDelay)
{
    SimProcess sim;
    sim.ControlOk("fault late 600");
    // The word is sent on its own so that the test can choose its waits: 200 ms falls short of the
    // 600 ms delay, and the second wait goes well beyond it.
    sim.Send({0x30, 0xA9});
    EXPECT_TRUE(sim.Receive(1, 200).empty());
    EXPECT_EQ(sim.Receive(1, 5000), Bytes{0x00});
}

TEST(Faults, LateStatusOfAPageWriteIsLateAndNothingElse)
{
    SimProcess sim;
    sim.EnterProgrammingMode();
    // In time for the host's 1000 ms: the host sends the page and the board takes it.
    sim.ControlOk("fault late 400");
    sim.Send({0x30, 0xA3});
    ASSERT_EQ(sim.Receive(1).size(), 1u);
    sim.Send(WithCrc(Cat(EepromBlock(4, 0, 1024), {4})));
    EXPECT_TRUE(sim.Receive(1, 100).empty());
    EXPECT_EQ(sim.Receive(1, 1000), Bytes{0x00});
    // The page goes out only after the status 0, as the block and the page are separate frames,
    // each with its own CRC.
    sim.Send(WithCrc({0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(sim.Receive(1), Bytes{0x00});
    EXPECT_EQ(sim.ControlOk("read eeprom 0 4"), "11223344");

    // Past it: the host gave up and sends no page; the board drops the frame once the line has
    // been quiet after its status, and serves the next command.
    sim.ControlOk("fault late 1200");
    sim.Send({0x30, 0xA3});
    ASSERT_EQ(sim.Receive(1).size(), 1u);
    sim.Send(WithCrc(Cat(EepromBlock(4, 4, 1024), {4})));
    // A wait of 1000 ms ends before the 1200 ms delay does, and the next wait picks the status up
    // some 200 ms later.
    EXPECT_TRUE(sim.Receive(1, 1000).empty());
    EXPECT_EQ(sim.Receive(1, 1000), Bytes{0x00});
    // Besides checking for stray bytes, this leaves the line quiet for long enough. If the next
    // command came too soon, its two bytes could be taken as the start of the missing page.
    EXPECT_TRUE(sim.Drain(500).empty());
    EXPECT_EQ(sim.Command(0x30A9, 1), Bytes{0x00});
    EXPECT_EQ(sim.ControlOk("read eeprom 4 4"), "FFFFFFFF");
    const std::string trace = sim.ControlOk("trace");
    // The trace still holds the earlier page write, so the test searches for the part it needs
    // instead of comparing the whole text.
    EXPECT_NE(trace.find("+late=00~timeout: 30A9=00"), std::string::npos) << trace;
}

TEST(Faults, PageReadWithItsStatusInTimeAndItsDataLate)
{
    SimProcess sim;
    sim.EnterProgrammingMode();
    sim.ControlOk("write eeprom 4 05060708");
    // Phase 2 is the data behind the status, so the status itself is not held back.
    sim.ControlOk("fault late cmd=30A5 phase=2 600");
    sim.Send({0x30, 0xA5});
    ASSERT_EQ(sim.Receive(1).size(), 1u);
    sim.Send(WithCrc(EepromBlock(4, 4, 1024)));
    EXPECT_EQ(sim.Receive(1, 300), Bytes{0x00});
    EXPECT_TRUE(sim.Receive(6, 200).empty());
    EXPECT_EQ(sim.Receive(6, 2000), WithCrc({5, 6, 7, 8}));
    // A second read gets status and data together, which shows that the delay applied to one read
    // only.
    EXPECT_EQ(sim.ReadPage(false, 1), Cat({0x00}, WithCrc({5, 6, 7, 8})));
    // Only the reads know a second phase for a late answer.
    sim.ControlOk("fault late cmd=30A9 phase=2");
    EXPECT_EQ(sim.Command(0x30A9, 1), Bytes{0x00});
    // The fault did not strike and stays armed. The listing also shows the count of 1 that the
    // order left out.
    EXPECT_EQ(sim.ControlOk("faults"), "late cmd=30A9 nth=1 phase=2");
}

TEST(Faults, LateFromAnOffsetSendsTheAnswerInTwoPieces)
{
    SimProcess sim;
    sim.ControlOk("fault late cmd=3001 at=100 600");
    EXPECT_EQ(sim.ControlOk("faults"), "late cmd=3001 nth=1 at=100 600");
    sim.Send({0x30, 0x01});
    // The wait runs out with a part of the answer in hand: the 100 bytes before the offset. The
    // other 156 follow after the delay.
    Bytes answer = sim.Receive(256, 300);
    EXPECT_EQ(answer.size(), 100u);
    answer = Cat(answer, sim.Receive(156, 2000));
    ASSERT_EQ(answer.size(), 256u);
    // The CRC is taken across both pieces, so a byte lost or doubled at the cut would show.
    EXPECT_EQ(HostCrc(Bytes(answer.begin(), answer.begin() + 254)), answer[254] << 8 | answer[255]);

    // A page read: its status and the first data byte in time, then the rest; or, counted in the
    // data after the status, its first two data bytes.
    sim.EnterProgrammingMode();
    sim.ControlOk("write eeprom 4 05060708");
    const Bytes page = WithCrc({5, 6, 7, 8});
    // Both orders cut at the same place. With "at=2" the status 00 and the data byte 05 are
    // counted, while with "phase=2 at=1" the status is outside the count and only 05 is.
    for (const char* fault : {"fault late cmd=30A5 at=2 600", "fault late cmd=30A5 phase=2 at=1 600"}) {
        SCOPED_TRACE(fault);
        sim.ControlOk(fault);
        sim.Send({0x30, 0xA5});
        ASSERT_EQ(sim.Receive(1).size(), 1u);
        sim.Send(WithCrc(EepromBlock(4, 4, 1024)));
        EXPECT_EQ(sim.Receive(7, 300), (Bytes{0x00, 0x05}));
        // The page with its CRC has six bytes and 05 has already come, so five are left.
        EXPECT_EQ(sim.Receive(5, 2000), Bytes(page.begin() + 1, page.end()));
    }
    // The status of a page read late, its data right behind it.
    sim.ControlOk("fault late cmd=30A5 400");
    sim.Send({0x30, 0xA5});
    ASSERT_EQ(sim.Receive(1).size(), 1u);
    sim.Send(WithCrc(EepromBlock(4, 4, 1024)));
    EXPECT_TRUE(sim.Receive(1, 200).empty());
    EXPECT_EQ(sim.Receive(7, 2000), Cat({0x00}, page));
    EXPECT_TRUE(sim.Drain().empty());
}

TEST(Faults, LateAcknowledgeAndTheFrameAfterIt)
{
    SimProcess sim;
    // In time for the host: it sends the block, and the board carries the command out.
    sim.ControlOk("fault lateack cmd=30AA 300");
    sim.Send({0x30, 0xAA});
    // The wait of 150 ms is shorter than the 300 ms delay, so the acknowledge must not be there
    // yet.
    EXPECT_TRUE(sim.Receive(1, 150).empty());
    ASSERT_EQ(sim.Receive(1, 2000).size(), 1u);
    sim.Send(WithCrc({2}));
    EXPECT_EQ(sim.Receive(1), Bytes{0x00});
    EXPECT_EQ(sim.ControlOk("get progmode"), "on");

    // Past the host's time-out (by default): the host sent no block, and the board drops the
    // frame once the line has been quiet after its acknowledge, then serves the next command.
    sim.ControlOk("fault lateack");
    sim.Send({0x30, 0xAB});
    EXPECT_TRUE(sim.Receive(1, 600).empty());
    ASSERT_EQ(sim.Receive(1, 2000).size(), 1u);
    // The quiet time lets the board give up on the block. Otherwise the bytes of the next command
    // could be read as that block.
    EXPECT_TRUE(sim.Drain(500).empty());
    EXPECT_EQ(sim.Command(0x30A9, 1), Bytes{0x00});
    EXPECT_EQ(sim.ControlOk("get progmode"), "off");

    // Commands without a block have no acknowledge to hold back.
    sim.ControlOk("fault lateack cmd=30A9");
    EXPECT_EQ(sim.Command(0x30A9, 1), Bytes{0x00});
    EXPECT_EQ(sim.ControlOk("faults"), "lateack cmd=30A9 nth=1");
    // A block that arrived is shown after a colon, as in ":02=00". The abandoned 30AB has
    // "~timeout" there and no answer, and the last 30A9 carries no fault mark because "lateack"
    // never struck it.
    EXPECT_EQ(sim.ControlOk("trace"), "30AA+lateack:02=00 30AB+lateack~timeout: 30A9=00 30A9=00");
}

TEST(Faults, UnplugClosesThePortWhenTheCommandArrives)
{
    SimProcess sim;
    sim.ControlOk("fault unplug cmd=30AC");
    EXPECT_EQ(sim.Command(0x30A9, 1), Bytes{0x00});
    EXPECT_TRUE(sim.Command(0x30AC, 1).empty());
    // The result -1 means that the link to the port has gone from the file system, so the port is
    // really closed and not merely silent.
    EXPECT_EQ(::access(sim.LinkPath().c_str(), F_OK), -1);
    sim.ClosePort();
    // The order answers with the path of the pseudo-terminal, whose number varies, so only the
    // nine characters of its fixed start are compared.
    EXPECT_EQ(sim.ControlOk("plug").substr(0, 9), "/dev/pts/");
    EXPECT_EQ(sim.Command(0x30AC, 1), Bytes{0x00});
}

TEST(Faults, UnplugDropsALateAnswerAndItsDelay)
{
    SimProcess sim;
    sim.ControlOk("fault late 3000");
    // The answer is held for 3000 ms and the command gives up waiting first, so the answer is
    // still pending when the port is unplugged.
    EXPECT_TRUE(sim.Command(0x30A9, 1).empty());
    sim.ControlOk("unplug");
    sim.ClosePort();
    sim.ControlOk("plug");
    // The next answer comes at once, and the late one never.
    EXPECT_EQ(sim.Command(0x30AC, 1), Bytes{0x00});
    // Both commands answer 00, so the value above cannot tell them apart. A second byte arriving
    // here would be the old answer.
    EXPECT_TRUE(sim.Drain(500).empty());
}

TEST(Faults, BadFaultOrdersAreRefused)
{
    SimProcess sim;
    // Each order breaks one rule, such as a missing value, a count of 0, a word that is not hex or
    // an option that belongs to another kind: "at" works for "late" but not for "status", and
    // "keep" the other way round.
    for (const char* order : {"fault", "fault sparks", "fault status", "fault status nth=0 2", "fault late cmd=xyz",
                              "fault status phase=3 1", "fault revision one", "fault reply", "fault reply 0G",
                              "fault status at=2 1", "fault late at=x", "fault refuse 0", "fault refuse 256",
                              "fault refuse nothing", "fault late keep=1", "fault status keep=2 1"}) {
        EXPECT_EQ(sim.Control(order).substr(0, 3), "ERR") << order;
    }
    // A refused order must leave nothing armed, or it would strike a later command.
    EXPECT_EQ(sim.ControlOk("faults"), "");
}

namespace {

// Everything of the board and its target that a command can change, by name.
std::map<std::string, std::string> Snapshot(SimProcess& sim)
{
    std::map<std::string, std::string> state;
    // The state is read through control orders, which use up no armed fault and add nothing to the
    // trace.
    for (const char* memory : {"flash", "eeprom", "fuselow", "fusehigh", "fuseext", "lock", "serial"})
        state[memory] = sim.ControlOk(std::string("read ") + memory);
    for (const char* key : {"power", "progmode", "speed", "leds", "warn", "break", "osc"})
        state[key] = sim.ControlOk(std::string("get ") + key);
    return state;
}

// The names whose values differ.
std::string Changed(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after)
{
    std::string names;
    // Both maps come from Snapshot and have the same names, which "at" relies on, since it throws
    // for a missing one. Names come out in sorted order, each with a space before it, and no
    // change gives an empty string.
    for (const auto& [name, value] : before)
        if (after.at(name) != value)
            names += " " + name;
    return names;
}

// One command as the host sends it, and every byte the board answers to it; the block of a page
// write is followed by the page's data when the board asks for them with status 0.
Bytes Exchange(SimProcess& sim, uint16_t word, const Bytes& block, const Bytes& pageData = {})
{
    // The command word goes out high byte first, so 0x30A5 is sent as 30 A5.
    sim.Send({static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)});
    if (!block.empty()) {
        if (sim.Receive(1).size() != 1)
            return {0xEE}; // no acknowledge: no answer to compare
        sim.Send(word == 0x30B4 ? block : WithCrc(block));
    }
    if (pageData.empty())
        return sim.Drain();
    // The first status decides whether the page is sent at all. With "refuse phase=2 2" it is 00,
    // the page goes out and the drain adds 02, giving 00 02. With a plain "refuse" it is FF and
    // the page is held back.
    const Bytes status = sim.Receive(1, 300);
    if (status != Bytes{0x00})
        return Cat(status, sim.Drain());
    sim.Send(WithCrc(pageData));
    return Cat(status, sim.Drain());
}

} // namespace

// A refusal on order: the board answers as a firmware does that cannot carry a command out, and
// nothing of the command happens; the same command without the order does its work.
TEST(Faults, ARefusedCommandIsAnsweredAndNotCarriedOut)
{
    const Bytes page(128, 0x5A);
    const Bytes flashWrite = Cat(FlashBlock(128, 256, 32768), {5});
    const Bytes eepromWrite = Cat(EepromBlock(4, 8, 1024), {4});
    const Bytes fuseWrite = {0xAC, 0xA0, 0, 0, 0x50, 0, 0, 0, 0xE2, 5};
    Bytes serial{'R', 'E', 'F', 'U', 'S', 'E', 'D'};
    // The seven letters are filled up with zeros to the 16 bytes of the serial number block.
    serial.resize(16, 0);
    // Commands that switch something on need the off state. If 30AA or 30B0 with AB CD started
    // with mode and power already on, they would change nothing, and a refusal could not be told
    // from success.
    enum class Start { ProgrammingMode, Off };
    const struct {
        const char* Fault;
        uint16_t Word;
        Bytes Block, PageData;
        Start From;
        // An empty value means that the host gets no byte at all, either because the order says
        // "none" or, as for 3001 and 30AF, with a plain "refuse".
        Bytes Refused; // what the host gets
        bool Effect;   // the command, carried out, changes the board or the target
    } cases[] = {
        {"refuse", 0x3001, {}, {}, Start::ProgrammingMode, {}, false},
        {"refuse 1", 0x30A0, {}, {}, Start::ProgrammingMode, Cat(WithCrc({0xFF, 0xFF, 0xFF}), {0x01}), false},
        {"refuse", 0x30A2, flashWrite, page, Start::ProgrammingMode, {0xFF}, true},
        {"refuse phase=2 2", 0x30A2, flashWrite, page, Start::ProgrammingMode, {0x00, 0x02}, true},
        {"refuse", 0x30A3, eepromWrite, {1, 2, 3, 4}, Start::ProgrammingMode, {0xFF}, true},
        {"refuse phase=2", 0x30A3, eepromWrite, {1, 2, 3, 4}, Start::ProgrammingMode, {0x00, 0xFF}, true},
        {"refuse phase=2 none", 0x30A3, eepromWrite, {1, 2, 3, 4}, Start::ProgrammingMode, {0x00}, true},
        {"refuse", 0x30A4, FlashBlock(128, 256, 32768), {}, Start::ProgrammingMode, {0xFF}, false},
        {"refuse 1", 0x30A5, EepromBlock(4, 8, 1024), {}, Start::ProgrammingMode, {0x01}, false},
        {"refuse", 0x30A6, fuseWrite, {}, Start::ProgrammingMode, {0xFF, 0x00}, true},
        {"refuse", 0x30A8, {0x50, 0, 0, 0}, {}, Start::ProgrammingMode, {0xFF}, false},
        {"refuse", 0x30A9, {}, {}, Start::ProgrammingMode, {0xFF}, true},
        {"refuse 2", 0x30A9, {}, {}, Start::ProgrammingMode, {0x02}, true},
        {"refuse none", 0x30A9, {}, {}, Start::ProgrammingMode, {}, true},
        {"refuse", 0x30AA, {1}, {}, Start::Off, {0xFF}, true},
        {"refuse", 0x30AB, {9}, {}, Start::ProgrammingMode, {0xFF}, true},
        {"refuse", 0x30AC, {}, {}, Start::ProgrammingMode, {0xFF}, true},
        {"refuse", 0x30AF, {}, {}, Start::ProgrammingMode, {}, false},
        {"refuse", 0x30B0, {0xAB, 0xCD}, {}, Start::Off, {0xFF}, true},
        {"refuse 1", 0x30B0, {0x08, 0x09}, {}, Start::ProgrammingMode, {0x01}, true},
        {"refuse none", 0x30B0, {0x08, 0x09}, {}, Start::ProgrammingMode, {}, true},
        {"refuse", 0x30B4, {0x10}, {}, Start::ProgrammingMode, {0xFF}, true},
        {"refuse", 0x30B5, serial, {}, Start::ProgrammingMode, {0xFF}, true},
        {"refuse", 0x30B7, {0x01, 0x2C, 0x02, 0x58}, {}, Start::ProgrammingMode, {0xFF}, true},
        {"refuse", 0x30B8, {0x04}, {}, Start::ProgrammingMode, {0xFF}, true},
    };
    SimProcess sim;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Fault << " on " << std::hex << c.Word);
        // Runs twice for each case, before the refused command and again before the same command
        // without a fault. The reset is needed because one simulator serves all the cases.
        auto start = [&] {
            sim.ControlOk("reset");
            // The 1024 hex digits make 512 bytes of CC, so the page write to addresses 256 to 383
            // has to change them to 5A.
            sim.ControlOk("write flash 0 " + std::string(1024, 'C'));
            sim.EnterProgrammingMode(1);
            if (c.From == Start::Off) {
                // The programming mode is left first and the power is switched off after it.
                EXPECT_EQ(sim.Command(0x30A9, 1), Bytes{0x00});
                EXPECT_EQ(sim.CommandWithBlock(0x30B0, {0x08, 0x09}, 1), Bytes{0x00});
            }
            // Clearing the trace after the setup leaves only the command under test in it.
            sim.ControlOk("trace clear");
            return Snapshot(sim);
        };
        const auto before = start();
        sim.ControlOk("fault " + std::string(c.Fault));
        EXPECT_EQ(Exchange(sim, c.Word, c.Block, c.PageData), c.Refused);
        EXPECT_EQ(Changed(before, Snapshot(sim)), "") << "the refused command was carried out";
        EXPECT_EQ(sim.ControlOk("faults"), "");
        const std::string trace = sim.ControlOk("trace");
        EXPECT_NE(trace.find("+refuse"), std::string::npos) << trace;
        // The board serves the next command as usual.
        EXPECT_EQ(sim.Command(0x30AC, 1), Bytes{0x00});

        const auto again = start();
        // The normal answer must differ from the refused one, or the comparison above would pass
        // without any refusal.
        EXPECT_NE(Exchange(sim, c.Word, c.Block, c.PageData), c.Refused);
        // This backs up the empty difference found after the refusal: it means something only if
        // the same command does change the state when it is carried out.
        if (c.Effect) {
            EXPECT_NE(Changed(again, Snapshot(sim)), "") << "the command has no effect to refuse";
        }
    }
}
