/*
 * Checks a list whose capacity is set at construction: adding, indexing and assigning beyond its
 * limits throw, and a refused operation leaves the contents as they were. Failures are compared as
 * full message texts through failureOf.
 */
#include "liborvex/fixedsizelist.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using Orvex::FixedSizeList;

namespace {

// An empty result means the action did not throw, so comparing with "" tells success from failure.
// Only Exception is caught; another type would escape to the test framework.
std::string failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

// The number added after this prefix is the source line of the failing check, so moving code in
// that header changes the expected texts.
const std::string header = "At src/libs/shared/fixedsizelist.h:";

TEST(FixedSizeList, AddsUpToCapacityThenReportsFull)
{
    FixedSizeList<int> empty(0);
    EXPECT_EQ(failureOf([&] { empty.add(1); }),
              header + "80:\nCannot add one more item to fixedsizelist. The list is full!");

    FixedSizeList<int> list(3);
    for (int i = 0; i < 3; i++)
        list.add(i);
    EXPECT_NE(failureOf([&] { list.add(9); }), "");
    EXPECT_EQ(list.Size(), 3);
    EXPECT_EQ(list[2], 2);
}

TEST(FixedSizeList, IndexOutsideCountFails)
{
    FixedSizeList<int> list(10);
    list.add(7);
    list.add(8);
    const FixedSizeList<int>& readOnly = list;
    const std::string mutableMessage = header + "162:\nIndex out of bounds!";
    const std::string constMessage = header + "170:\nIndex out of bounds!";
    // The bound is the number of items, not the capacity: index 2 is refused with two items
    // although there is room for ten. The const and non-const operators report different lines, so
    // both are exercised.
    for (int index : {-1, 2, 5}) {
        EXPECT_EQ(failureOf([&] { list[index] = 0; }), mutableMessage) << index;
        EXPECT_EQ(failureOf([&] { (void)readOnly[index]; }), constMessage) << index;
    }
    EXPECT_EQ(list[1], 8);
    EXPECT_EQ(readOnly[1], 8);
}

TEST(FixedSizeList, AssignmentCopiesIntoExistingStorage)
{
    FixedSizeList<int> five(5);
    for (int i = 0; i < 5; i++)
        five.add(i + 10);
    FixedSizeList<int> same(5);
    same = five;
    EXPECT_EQ(same.Size(), 5);
    EXPECT_EQ(same[4], 14);

    FixedSizeList<int> smaller(4);
    smaller.add(99);
    // Five items do not fit a capacity of 4. The check comes before any copying, so the old single
    // item 99 survives.
    EXPECT_EQ(failureOf([&] { smaller = five; }),
              header + "36:\nCannot copy items from other list, not enough free space allocated.");
    EXPECT_EQ(smaller.Size(), 1);
    EXPECT_EQ(smaller[0], 99);

    FixedSizeList<int> none(2);
    // Assigning an empty list drops the item held, though the source's capacity of 2 is below the
    // target's 4.
    smaller = none;
    EXPECT_TRUE(smaller.isEmpty());
}

TEST(FixedSizeList, ClearKeepsCapacity)
{
    FixedSizeList<int> list(2);
    list.add(1);
    list.add(2);
    list.clear();
    EXPECT_EQ(list.Size(), 0);
    EXPECT_TRUE(list.isEmpty());
    list.add(3);
    list.add(4);
    EXPECT_EQ(list[1], 4);
}

TEST(FixedSizeList, ListOfListsCopiesByValue)
{
    FixedSizeList<FixedSizeList<int>> outer(4);
    FixedSizeList<int> inner;
    inner.add(1);
    outer.add(inner);
    // Changing and growing the original after the add must not show in the stored element.
    inner[0] = 2;
    inner.add(3);
    EXPECT_EQ(outer[0].Size(), 1);
    EXPECT_EQ(outer[0][0], 1);
}

} // namespace
