#pragma once
// The engine's fsin as each variant computes it: the C library's sin in double (player) and
// the x87 fsin (mini), each compiled in a source of its own variant.

float playerVariantSine(float x);
float miniVariantSine(float x);
