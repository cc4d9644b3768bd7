#pragma once
// Holds the x87 unit at 64-bit significands for the scope of one render. The mini variant's
// x87 arithmetic (the square root, the power's fraction and sum) rounds at that precision,
// the one Linux starts every thread with. Windows starts its threads other than the main one
// at 53 bits (and a program without the C run-time's start-up, miniplayer, its main thread
// too), which would round those results differently.
#include "liborvex/variant.h"

ORVEX_BEGIN

#if defined(__wasm__)
// WebAssembly has no x87 unit, and the page runs the player variant only.
class X87Precision {
public:
    X87Precision() {}
    X87Precision(const X87Precision&) = delete;
    X87Precision& operator=(const X87Precision&) = delete;
};
#else
class X87Precision {
public:
    X87Precision()
    {
        __asm__ volatile("fnstcw %0" : "=m"(saved)::"memory");
        unsigned short extended = saved | 0x0300; // precision control 11: 64 bits
        __asm__ volatile("fldcw %0" ::"m"(extended) : "memory");
    }
    ~X87Precision() { __asm__ volatile("fldcw %0" ::"m"(saved) : "memory"); }
    X87Precision(const X87Precision&) = delete;
    X87Precision& operator=(const X87Precision&) = delete;

private:
    unsigned short saved;
};

#endif

ORVEX_END
