// The monotonic clock every benchmark times its runs with.
#pragma once

#include <windows.h>

inline double BenchSeconds()
{
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

inline double BenchMillis()
{
    return 1000.0 * BenchSeconds();
}
