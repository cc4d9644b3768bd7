#pragma once
// Counts the heap allocations of this test binary (every malloc passes through its hook)
// while counting is on.

void countAllocations(bool on);
long allocationCount();
