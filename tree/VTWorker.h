// The one background thread, shared by all trees, that rebuilds position caches. A tree queues
// itself and signals the event; the thread takes the trees one at a time and reports each
// outcome to the tree's window by the state-change message, waiting until it is handled.
#pragma once

#include "Threads.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

class TBaseVirtualTree;

class TWorkerThread : public TThread {
public:
    TWorkerThread();
    // Ends the thread (the caller has set Terminate and the event).
    ~TWorkerThread() override;

    void AddTree(TBaseVirtualTree* tree);
    void RemoveTree(TBaseVirtualTree* tree);
    bool IsCurrent(const TBaseVirtualTree* tree) const { return FCurrentTree.load() == tree; }
    // Set whenever the thread lets go of a tree.
    HANDLE IdleEvent() const { return FIdleEvent; }
    int32_t RefCount = 0;

protected:
    void Execute() override;

private:
    void ChangeTreeStates(uint32_t enterStates, uint32_t leaveStates);

    std::atomic<TBaseVirtualTree*> FCurrentTree{nullptr};
    TThreadList<TBaseVirtualTree*> FWaiterList;
    HANDLE FIdleEvent;
};

extern TWorkerThread* TreeWorkerThread;
extern HANDLE WorkerEvent;

// Every tree uses the thread from its construction to its destruction.
void AcquireWorkerThread();
void ReleaseWorkerThread(TBaseVirtualTree* tree);
