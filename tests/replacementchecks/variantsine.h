#pragma once
// The engine's fsin and fsqrt as each variant computes them: the C library's in double (player)
// and the x87 instructions (mini), each compiled in a source of its own variant.

float playerVariantSine(float x);
float miniVariantSine(float x);
float playerVariantSquareRoot(float x);
float miniVariantSquareRoot(float x);
