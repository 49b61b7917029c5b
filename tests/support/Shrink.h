// The shortest failing sequence found from a failing one, for tests of generated sequences.
//
// Delta debugging: the sequence is cut into chunks, and a chunk is left out whenever what remains
// still fails; the chunks are halved until single steps, and again from the start after each
// success. The steps are replayed from the start state by `fails`, so a step must mean something
// (or nothing) in whatever state the steps before it leave: it is best recorded as the random
// numbers it was made from rather than as the nodes or values they picked.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// At most `tries` replays; what has been found by then is returned.
template <class Step, class Fails>
std::vector<Step> ShrinkSequence(std::vector<Step> steps, Fails&& fails, size_t tries = 400)
{
    if (fails(std::vector<Step>{})) return {};
    size_t chunks = 2;
    while (steps.size() >= 2 && tries > 0) {
        const size_t size = steps.size();
        chunks = std::min(chunks, size);
        bool reduced = false;
        for (size_t i = 0; i < chunks && tries > 0; ++i, --tries) {
            const size_t from = i * size / chunks, to = (i + 1) * size / chunks;
            std::vector<Step> rest(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(from));
            rest.insert(rest.end(), steps.begin() + static_cast<std::ptrdiff_t>(to), steps.end());
            if (fails(rest)) {
                steps = std::move(rest);
                chunks = std::max<size_t>(chunks - 1, 2);
                reduced = true;
                break;
            }
        }
        if (reduced) continue;
        if (chunks >= size) break;
        chunks = std::min(size, chunks * 2);
    }
    return steps;
}
