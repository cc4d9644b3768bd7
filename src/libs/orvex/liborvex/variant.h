#pragma once
// The engine is compiled twice from the same sources. ORVEX_MINI selects the variant:
// 0 for the player variant (checks that throw, engine mutex, truncating conversions),
// 1 for the mini variant (silent guards, no mutex, x87 math, rounding to nearest even).
// Each variant's symbols live in their own inline namespace so one program can link both.
#ifndef ORVEX_MINI
#define ORVEX_MINI 0
#endif

#if ORVEX_MINI
#define ORVEX_BEGIN namespace Orvex { inline namespace Mini {
#else
#define ORVEX_BEGIN namespace Orvex { inline namespace Full {
#endif
#define ORVEX_END } }

ORVEX_BEGIN
constexpr bool isMini = ORVEX_MINI != 0;
ORVEX_END
