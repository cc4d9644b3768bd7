// What a program of the mini variant needs on Windows in place of the C and C++ run-time
// libraries, which it links none of: the heap operators over the process heap (failure gives
// a null pointer), the pure-virtual trap, the memory functions the compiler calls, the
// truncations the engine's floors call (its exp is the engine's own, liborvex/math/portableexp.h),
// and the start of main that runs the static constructors. Built so that the compiler does not turn the memory loops back into calls
// of themselves.
#include <stddef.h>
#include <windows.h>

void* operator new(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }
void* operator new[](size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }
void operator delete(void* p) noexcept { HeapFree(GetProcessHeap(), 0, p); }
void operator delete[](void* p) noexcept { HeapFree(GetProcessHeap(), 0, p); }
void operator delete(void* p, size_t) noexcept { HeapFree(GetProcessHeap(), 0, p); }
void operator delete[](void* p, size_t) noexcept { HeapFree(GetProcessHeap(), 0, p); }

extern "C" {

void __cxa_pure_virtual() { ExitProcess(1); }

void* memset(void* destination, int value, size_t count)
{
    unsigned char* d = static_cast<unsigned char*>(destination);
    while (count--)
        *d++ = static_cast<unsigned char>(value);
    return destination;
}

void* memcpy(void* destination, const void* source, size_t count)
{
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    while (count--)
        *d++ = *s++;
    return destination;
}

void* memmove(void* destination, const void* source, size_t count)
{
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    if (d < s) {
        while (count--)
            *d++ = *s++;
    } else {
        while (count--)
            d[count] = s[count];
    }
    return destination;
}

// Truncation toward zero, exact: beyond 2^52 (2^23 for floats) every value is whole, and NaN
// and the infinities pass as they are; the sign stays, so -0.5 gives -0.0.
double trunc(double x)
{
    if (!(__builtin_fabs(x) < 4503599627370496.0))
        return x;
    return __builtin_copysign(static_cast<double>(static_cast<long long>(x)), x);
}

float truncf(float x)
{
    if (!(__builtin_fabsf(x) < 8388608.0f))
        return x;
    return __builtin_copysignf(static_cast<float>(static_cast<int>(x)), x);
}

// The linker's list of static constructors: a count or -1, the constructors, then 0. GCC
// calls __main first thing in main; the constructors run last to first, once.
typedef void (*Constructor)();
extern Constructor __CTOR_LIST__[];

void __main()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    size_t count = 0;
    while (__CTOR_LIST__[count + 1])
        count++;
    for (size_t i = count; i >= 1; i--)
        __CTOR_LIST__[i]();
}

} // extern "C"
