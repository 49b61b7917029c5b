/*
 * These tests run small functions on a second thread and check starting, stopping, return values,
 * calls handed to the main thread, kept exceptions and a locked list. The functions mostly leave
 * their results in captured local variables, so a test has to wait for the thread before it reads
 * them or lets them go.
 */
#include "Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

// Runs a function as its Execute.
class TTestThread : public TThread {
public:
    explicit TTestThread(std::function<void(TTestThread&)> body) : FBody(std::move(body)) {}
    // Stopping has to happen here and not in the base class: Execute uses FBody, which is
    // destroyed before the base destructor runs. Terminate comes first, as a loop that watches
    // Terminated would otherwise keep WaitFor waiting.
    ~TTestThread() override
    {
        Terminate();
        WaitFor();
    }
    using TThread::SetReturnValue;

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(TTestThread&)> FBody;
};

TEST(ThreadTest, RunsUntilTerminatedAndReturnsItsValue)
{
    std::atomic<int> rounds = 0;
    TTestThread t([&](TTestThread& self) {
        while (!self.Terminated()) {
            ++rounds;
            Sleep(1);
        }
        self.SetReturnValue(7);
    });
    EXPECT_FALSE(t.Started());
    t.Start();
    EXPECT_THROW(t.Start(), EThread);
    while (rounds == 0) Sleep(1);
    // At least one round has run by now, so this stops a loop in progress.
    t.Terminate();
    EXPECT_EQ(t.WaitFor(), 7);
    EXPECT_TRUE(t.Finished());
    EXPECT_NE(t.ThreadID(), MainThreadID);
}

TEST(ThreadTest, SynchronizeRunsOnTheMainThreadWhileItWaits)
{
    uint32_t ranOn = 0;
    std::string caught;
    TTestThread t([&](TTestThread&) {
        TThread::Synchronize([&] { ranOn = GetCurrentThreadId(); });
        try {
            // The exception is thrown on the main thread and must come out of Synchronize on the
            // calling thread.
            TThread::Synchronize([] { throw std::runtime_error("in main"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
    });
    t.Start();
    t.WaitFor();   // serves both calls, or this would never return
    EXPECT_EQ(ranOn, MainThreadID);
    EXPECT_EQ(caught, "in main");
}

TEST(ThreadTest, QueuedCallsRunInCheckSynchronizeAndWakeTheMainThread)
{
    std::atomic<int> wakes = 0;
    SetWakeMainThread([&] { ++wakes; });
    int value = 0;
    TTestThread t([&](TTestThread&) { TThread::Synchronize([&] { value = 42; }); });
    t.Start();
    // Repeats until a call has been served; the worker stays blocked in Synchronize until then.
    while (!CheckSynchronize(1000)) {}
    t.WaitFor();
    // The handler refers to the local counter, so it is removed before the test returns.
    SetWakeMainThread(nullptr);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(CheckSynchronize());
}

TEST(ThreadTest, ExceptionInExecuteIsKeptAndTheDestructorWaits)
{
    auto* t = new TTestThread([](TTestThread&) { throw EListError("boom"); });
    t->Start();
    t->WaitFor();
    ASSERT_TRUE(t->FatalException());
    // Rethrowing the kept exception shows that its type survived.
    EXPECT_THROW(std::rethrow_exception(t->FatalException()), EListError);
    delete t;

    std::atomic<bool> ended = false;
    {
        // Nothing else calls Terminate, so only the destructor can end this loop, and it must not
        // return before ended is set.
        TTestThread waiting([&](TTestThread& self) {
            while (!self.Terminated()) Sleep(1);
            ended = true;
        });
        waiting.Start();
    }
    EXPECT_TRUE(ended);
}

TEST(ThreadTest, ThreadListGuardsItsList)
{
    TThreadList<int> list;
    std::vector<std::unique_ptr<TTestThread>> threads;
    for (int i = 0; i < 4; ++i) {
        threads.push_back(std::make_unique<TTestThread>([&](TTestThread&) {
            // The lock is held through the temporary that LockList returns, until the end of the
            // statement, so each push_back is guarded.
            for (int k = 0; k < 1000; ++k) list.LockList()->push_back(k);
        }));
        threads.back()->Start();
    }
    // Destroying the threads waits for them. Their functions ignore Terminated, so each finishes
    // its 1000 additions: 4 times 1000 gives 4000.
    threads.clear();
    EXPECT_EQ(list.LockList()->size(), 4000u);
}

} // namespace
