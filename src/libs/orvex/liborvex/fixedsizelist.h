#pragma once
// The engine's FixedSizeList: the shared list, whose failed tests are the engine's checks
// (Exception with the check message in the player variant, a silent end in the mini variant).
// The failure type lives in the variant's namespace, so each variant has lists of its own.
#include "liborvex/policy.h"
#include "shared/fixedsizelist.h"

ORVEX_BEGIN

using Shared::defaultListCapacity;

struct ListCheckFailure {
    [[noreturn]] static void fail(int line, const char* text, const char* file) { failCheck(line, text, file); }
};

template <typename T>
using FixedSizeList = Shared::FixedSizeList<T, ListCheckFailure>;

ORVEX_END
