#pragma once
// exp(x) in double, computed by the engine itself with the same table, polynomial and
// operation order as the Linux C library, so that a build without that library (Windows)
// gives the same bits. The library rounds differently on processors with fused multiply-add
// (it then contracts chosen steps), so both forms are here and the processor picks one the
// way the library does.
#include "liborvex/variant.h"

ORVEX_BEGIN

double portableExp(double x);

// The two forms by themselves, for the checker.
double portableExpFused(double x);
double portableExpUnfused(double x);

// True where the library takes its fused form: FMA and AVX2 usable.
bool processorHasFusedExp();

ORVEX_END
