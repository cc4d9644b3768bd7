// What the compiler's output needs from a C++ runtime, for programs of the mini variant,
// which link none: the heap operators over the C heap (failure gives a null pointer) and the
// pure-virtual trap.
#include <stddef.h>
#include <stdlib.h>
#include <unistd.h>

void* operator new(size_t size) { return malloc(size); }
void* operator new[](size_t size) { return malloc(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

extern "C" void __cxa_pure_virtual() { _exit(1); }
