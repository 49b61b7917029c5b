// A tree whose view waits: while a paste or a drop takes many nodes out of a tree one by one, the
// tree's position cache, scroll bars and redraw switch are brought up to date once, after the last
// node, instead of after each (which made each node cost a hundred times a move within a tree).
// Events are not held: each move is reported as it happens.
#pragma once

#include <cstdint>

class TBaseVirtualTree;

class TViewHold {
public:
    explicit TViewHold(TBaseVirtualTree& tree);
    // Lets go without bringing the view up to date (the cache is rebuilt when next needed).
    ~TViewHold();
    TViewHold(const TViewHold&) = delete;
    TViewHold& operator=(const TViewHold&) = delete;

    // Lets go. The tree, when it is still alive and no other hold keeps it: its view is to be
    // brought up to date now. A handler may have freed it meanwhile, so it is found again.
    TBaseVirtualTree* Release();
    static bool Holds(const TBaseVirtualTree& tree);
    // The tree goes: its holds no longer hold whatever comes to live at its address.
    static void Forget(const TBaseVirtualTree& tree);

private:
    TBaseVirtualTree* FTree;
    uint64_t FNumber;
};
