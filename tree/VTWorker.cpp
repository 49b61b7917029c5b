/*
 * Runs position-cache validation for trees on one shared, reference-counted thread. A tree enters
 * the waiter list, and a signal on WorkerEvent makes the loop take the front entry, validate it
 * and send the resulting states to the tree's window. The list lock guards the queue and is
 * released before validation and messages.
 */
#include "VTWorker.h"

#include "VirtualTrees.h"

#include "FaultTrap.h"

#include <algorithm>

TWorkerThread* TreeWorkerThread = nullptr;
HANDLE WorkerEvent = nullptr;

TWorkerThread::TWorkerThread() : FIdleEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr))
{
    if (!FIdleEvent) RaiseLastOSError();
}

TWorkerThread::~TWorkerThread()
{
    // Terminate must precede the signal: a loop woken earlier would see no termination, use up the
    // signal and wait again, so WaitFor would not return.
    Terminate();
    if (WorkerEvent) SetEvent(WorkerEvent);
    WaitFor();
    CloseHandle(FIdleEvent);
}

void TWorkerThread::AddTree(TBaseVirtualTree* tree)
{
    VT_ASSERT(tree, "Tree must not be nil.");
    // Clears a leftover stop request, which would make Execute skip the validation.
    tree->DoStateChange({}, {tsStopValidation});
    auto list = FWaiterList.LockList();
    if (std::find(list->begin(), list->end(), tree) == list->end()) list->push_back(tree);
}

void TWorkerThread::RemoveTree(TBaseVirtualTree* tree)
{
    VT_ASSERT(tree, "Tree must not be nil.");
    auto list = FWaiterList.LockList();
    list->erase(std::remove(list->begin(), list->end(), tree), list->end());
}

void TWorkerThread::ChangeTreeStates(uint32_t enterStates, uint32_t leaveStates)
{
    TBaseVirtualTree* tree = FCurrentTree.load();
    if (!tree) return;
    const HWND window = tree->FWorkerWindow.load();
    if (window) SendMessageA(window, WM_CHANGESTATE, enterStates, static_cast<LPARAM>(leaveStates));
}

void TWorkerThread::Execute()
{
    while (!Terminated()) {
        WaitForSingleObject(WorkerEvent, INFINITE);
        if (Terminated()) break;
        {
            auto list = FWaiterList.LockList();
            if (list->empty()) {
                FCurrentTree.store(nullptr);
            } else {
                FCurrentTree.store(list->front());
                list->erase(list->begin());
                // The auto-reset event merges signals: two trees queued before a wake-up may leave
                // one signal, so the remaining tree needs another.
                if (!list->empty()) SetEvent(WorkerEvent);
            }
        }
        TBaseVirtualTree* tree = FCurrentTree.load();
        if (!tree) continue;
        ChangeTreeStates(CacheValidating, CacheUseCache);
        bool completed = false;
        try {
            if (!tree->States().Contains(tsStopValidation)) completed = tree->DoValidateCache();
        } catch (const std::bad_alloc&) {
            completed = false;   // out of memory: the tree keeps working without a cache
        } catch (...) {
            TrapCallbackException("the tree's worker thread");
            completed = false;
        }
        if (completed)
            ChangeTreeStates(CacheUseCache, CacheStopValidation | CacheValidating | CacheValidationNeeded);
        else
            ChangeTreeStates(0, CacheStopValidation | CacheValidating);
        {
            auto list = FWaiterList.LockList();
            FCurrentTree.store(nullptr);
        }
        // Signalled after FCurrentTree is cleared, so a woken waiter does not find the finished
        // tree still current.
        SetEvent(FIdleEvent);
    }
}

void AcquireWorkerThread()
{
    if (!TreeWorkerThread) {
        // Created before the thread starts, because Execute waits on it at once.
        WorkerEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (!WorkerEvent) RaiseLastOSError();
        TreeWorkerThread = new TWorkerThread();
        TreeWorkerThread->Start();
    }
    ++TreeWorkerThread->RefCount;
}

void ReleaseWorkerThread(TBaseVirtualTree* tree)
{
    if (!TreeWorkerThread) return;
    --TreeWorkerThread->RefCount;
    tree->InterruptValidation();
    if (TreeWorkerThread->RefCount > 0) return;
    delete TreeWorkerThread;   // wakes the loop and waits for it to end
    TreeWorkerThread = nullptr;
    // Closed only after the delete, since the destructor signals this event and the loop waits on
    // it.
    CloseHandle(WorkerEvent);
    WorkerEvent = nullptr;
}
