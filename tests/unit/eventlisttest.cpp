/*
 * Checks how one global event list, whose deltas count from the event before, is split into a list
 * for a single channel. The tests build small global lists, pass them through listOf to
 * buildChannelEvents and compare the fields of the events that come back. A channel's list keeps
 * its own events in order, folds the deltas of skipped events into its next one, and closes with
 * an extra event of command 1, key 0 and value 0.
 */
#include "liborvex/track/eventlist.h"

#include "trackbuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Orvex;
using namespace TrackBuilding;

namespace {


// The builder hands back a new[] array and reports its size through length; the unique_ptr frees
// the array once its events are copied into the vector.
std::vector<Event> listOf(const std::vector<Event>& global, int channel)
{
    int length = -1;
    std::unique_ptr<Event[]> list(
        buildChannelEvents(global.data(), static_cast<int>(global.size()), channel, length));
    return std::vector<Event>(list.get(), list.get() + length);
}

void expectEvent(const Event& e, int command, int channel, int key, int value, int delta)
{
    EXPECT_EQ(e.command, command);
    EXPECT_EQ(e.channel, channel);
    EXPECT_EQ(e.key, key);
    EXPECT_EQ(e.value, value);
    EXPECT_EQ(e.delta, delta);
}

TEST(EventList, DeltasAreRebasedOntoTheChannelsOwnEvents)
{
    std::vector<Event> global = {noteOn(0, 60, 200, 0), noteOn(1, 62, 100, 100), noteOff(0, 60, 50)};

    std::vector<Event> zero = listOf(global, 0);
    ASSERT_EQ(zero.size(), 3u);
    expectEvent(zero[0], 0, 0, 60, 200, 0);
    // The skipped channel 1 event adds its 100 to this event's own 50.
    expectEvent(zero[1], 1, 0, 60, 0, 150);
    expectEvent(zero[2], 1, 0, 0, 0, 26460000);

    std::vector<Event> one = listOf(global, 1);
    ASSERT_EQ(one.size(), 2u);
    expectEvent(one[0], 0, 1, 62, 100, 100);
    // What the other channels play after the channel's last event is not carried over.
    expectEvent(one[1], 1, 1, 0, 0, 26460000);
}

TEST(EventList, ChannelWithoutEventsHoldsOnlyItsTerminatingEvent)
{
    std::vector<Event> global = {noteOn(0, 60, 200, 0), noteOff(0, 60, 50)};
    std::vector<Event> five = listOf(global, 5);
    ASSERT_EQ(five.size(), 1u);
    expectEvent(five[0], 1, 5, 0, 0, 26460000);

    std::vector<Event> none = listOf({}, 15);
    ASSERT_EQ(none.size(), 1u);
    expectEvent(none[0], 1, 15, 0, 0, 26460000);
}

TEST(EventList, SimultaneousEventsStayAdjacentAndInOrder)
{
    std::vector<Event> global = {noteOn(2, 60, 1, 10), noteOn(3, 40, 1, 0), noteOn(2, 64, 2, 0),
                                 controller(2, 7, 99, 0), noteOn(3, 41, 1, 5), noteOff(2, 60, 0)};
    std::vector<Event> two = listOf(global, 2);
    ASSERT_EQ(two.size(), 5u);
    expectEvent(two[0], 0, 2, 60, 1, 10);
    expectEvent(two[1], 0, 2, 64, 2, 0);
    expectEvent(two[2], 2, 2, 7, 99, 0);
    // The delta of 5 comes from the channel 3 note just before; the note-off's own delta is 0.
    expectEvent(two[3], 1, 2, 60, 0, 5);
}

TEST(EventList, RebasedDeltaBeyondThirtyTwoBitsIsRejected)
{
    // Each delta fits, but the sum that channel 1's event must carry does not.
    std::vector<Event> global = {noteOn(0, 60, 1, 2000000000), noteOn(0, 60, 1, 2000000000),
                                 noteOn(1, 60, 1, 1)};
    // Channel 0 gets its two notes plus the closing event, since neither delta has anything added
    // to it.
    EXPECT_EQ(listOf(global, 0).size(), 3u);
    int length = 0;
    try {
        // Channel 1's event would need 2000000000 + 2000000000 + 1 = 4000000001. The delete[]
        // matters only if the builder wrongly accepts that and returns an array.
        delete[] buildChannelEvents(global.data(), 3, 1, length);
        FAIL() << "accepted";
    } catch (const Exception& e) {
        // The text includes the source path and line of the throw, so moving that line in
        // eventlist.cpp changes the expected string. Event 2 is counted from 0.
        EXPECT_EQ(std::string(e.what()),
                  "At src/libs/orvex/liborvex/track/eventlist.cpp:31:\nEvent 2 of the track lies 4000000001 samples after "
                  "the previous event of channel 1; a channel's event steps must lie in 0..2147483647 samples.");
    }
}

} // namespace
