// The steps of a deletion run to their end although an OnFreeNode handler raises in one of them:
// a half-deleted subtree, or a move that left its originals behind, would leave the tree's links,
// counts or data broken. The first exception passes on once the deletion is complete.
#pragma once

#include <exception>

class TFirstException {
public:
    template <class F>
    void Run(F&& step)
    {
        try {
            step();
        } catch (...) {
            if (!FFirst) FFirst = std::current_exception();
        }
    }
    void Rethrow() const
    {
        if (FFirst) std::rethrow_exception(FFirst);
    }

private:
    std::exception_ptr FFirst;
};
