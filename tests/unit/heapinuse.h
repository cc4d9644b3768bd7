#pragma once
// The bytes the C library's heap holds for the program: what a test compares before and
// after a refused load to show that nothing it made is left behind. Under a sanitizer,
// which keeps its own heap, this stays flat and the sanitizer's leak check stands in.
#include <malloc.h>

#include <cstddef>

inline std::size_t heapInUse()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
