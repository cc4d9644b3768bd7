// What live play makes of its input before the engine: the typed keys as a piano, the bytes
// of a terminal, a MIDI port named on the command line, and MIDI messages as events.
#include <gtest/gtest.h>

#include "midimessage.h"
#include "midiportinput.h"
#include "typedkeys.h"
#include "typedpiano.h"

using namespace OrvexTool;

namespace {

// Writes the events in order as one string, such as "on48 off49", so that one comparison checks
// count, order and keys. Every command other than 0 reads "off"; channel and value are left out
// and need checks of their own.
std::string texts(const std::vector<EventRecord>& events)
{
    std::string text;
    for (const EventRecord& e : events)
        text += (text.empty() ? "" : " ") + std::string(e.command == 0 ? "on" : "off") + std::to_string(e.key);
    return text;
}

} // namespace

TEST(TypedPiano, PlaysTheTrackerLayoutAndHoldsANoteWhileItsKeyRepeats)
{
    TypedPiano piano(5);
    std::vector<EventRecord> out;
    // Eight keys give six events: q falls on the 60 that the comma already sounds, and Z on the 48
    // of z. Both still return true, since the result tells whether the key belongs to the piano,
    // not whether a note started.
    for (unsigned char key : {'z', 's', 'm', ',', 'q', '2', 'p', 'Z'})
        EXPECT_TRUE(piano.typed(key, 0, out));
    // C3 C#3 B3 C4 (the lower row runs on), C4 again (the upper row: already sounding), C#4, E5.
    EXPECT_EQ(texts(out), "on48 on49 on59 on60 on61 on76");
    EXPECT_EQ(out[0].channel, 5);
    EXPECT_EQ(out[0].value, TypedPiano::velocity);
    EXPECT_FALSE(piano.typed('a', 0, out));
    out.clear();
    // z repeats at 500 ms: it sounds on when the others end at 700 ms, until 1200 ms.
    piano.typed('z', 500, out);
    // The end of the hold is inclusive: nothing goes off at 699, and at 700 every key typed at 0
    // and not repeated does.
    piano.release(699, out);
    EXPECT_EQ(texts(out), "");
    piano.release(700, out);
    EXPECT_EQ(texts(out), "off49 off59 off60 off61 off76");
    out.clear();
    piano.release(1200, out);
    EXPECT_EQ(texts(out), "off48");
    out.clear();
    // Octave keys, within 0..8.
    for (int i = 0; i < 12; ++i)
        piano.typed('=', 2000, out);
    // Twelve presses are more than the range has steps, so the octave must stop at its top instead
    // of running past it.
    EXPECT_EQ(piano.octave, TypedPiano::highestOctave);
    // In the top octave z is 108; p lies 28 keys above z (76 against 48), which would be 136. One
    // octave down z is 96 and so x is 98.
    piano.typed('z', 2000, out);
    piano.typed('p', 2000, out); // above key 127: nothing
    piano.typed('-', 2000, out);
    piano.typed('x', 2000, out);
    EXPECT_EQ(texts(out), "on108 on98");
    out.clear();
    // The off for 108 must name the key that was started, although the octave has changed since.
    piano.releaseAll(out);
    EXPECT_EQ(texts(out), "off108 off98");
}

TEST(TypedKeys, LeavesOutTheSequencesOfCursorKeysAndFindsEscape)
{
    TypedKeys keys;
    // The three sequences vanish whole, their letters and digits included. The last 0x1B is
    // followed by q, which continues no sequence, so both come through as keys.
    const unsigned char typed[] = {'z', 0x1B, '[', 'A', 'x', 0x1B, '[', '1', '5', '~', 0x1B, 'O', 'P', 'c', 0x1B, 'q'};
    EXPECT_EQ(keys.decode(typed, sizeof typed), (std::vector<unsigned char>{'z', 'x', 'c', escapeKey, 'q'}));
    // One sequence split over two calls: the decoder must remember its place, or the 2 and ~ would
    // come out as typed keys.
    const unsigned char first[] = {'v', 0x1B, '['}, second[] = {'2', '~', 'b'}, alone[] = {0x1B};
    EXPECT_EQ(keys.decode(first, sizeof first), std::vector<unsigned char>{'v'});
    EXPECT_EQ(keys.decode(second, sizeof second), std::vector<unsigned char>{'b'});
    EXPECT_EQ(keys.decode(alone, sizeof alone), std::vector<unsigned char>{escapeKey});
}

TEST(MidiPort, IsChosenByNumberOrByAPartOfItsName)
{
    const std::vector<std::string> names = {"Midi Through:Port-0 14:0", "USB Keys:USB Keys MIDI 1 20:0",
                                            "system:midi_capture_1"};
    // Every name here contains a 1, so this passes only if a number is taken as an index from 0
    // before names are searched.
    EXPECT_EQ(choosePort(names, "1"), 1u);
    EXPECT_EQ(choosePort(names, "usb"), 1u);
    EXPECT_EQ(choosePort(names, "capture"), 2u);
    const std::pair<const char*, const char*> refused[] = {
        {"3", "MIDI port \"3\": no such port; the ports are 0..2 (orvex midi-ports lists them)"},
        {"nothing", "MIDI port \"nothing\": no input port has that name (orvex midi-ports lists them)"},
        {":", "MIDI port \":\": 3 ports have that in their names, \"Midi Through:Port-0 14:0\" and \"USB Keys:USB Keys "
              "MIDI 1 20:0\"; give more of one name, or its number"},
    };
    for (const auto& r : refused) {
        try {
            choosePort(names, r.first);
            // Reached only when no error was thrown; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << r.first;
        } catch (const MidiPortError& fault) {
            EXPECT_STREQ(fault.what(), r.second);
        }
    }
    EXPECT_THROW(choosePort({}, "0"), MidiPortError);
}

TEST(MidiMessage, PlaysNotesAndControlChangesAndNothingElse)
{
    EventRecord e;
    // The low four bits of the status are the channel and the high four the kind of message: 0x93
    // is a note on for channel 3.
    ASSERT_TRUE(engineEvent(0x93, 60, 100, e));
    EXPECT_EQ(std::vector<int>({e.command, e.channel, e.key, e.value}), std::vector<int>({0, 3, 60, 100}));
    ASSERT_TRUE(engineEvent(0x9F, 61, 0, e)); // velocity 0: a note off
    EXPECT_EQ(std::vector<int>({e.command, e.channel, e.key, e.value}), std::vector<int>({1, 15, 61, 0}));
    ASSERT_TRUE(engineEvent(0x80, 62, 40, e));
    EXPECT_EQ(std::vector<int>({e.command, e.channel, e.key, e.value}), std::vector<int>({1, 0, 62, 40}));
    ASSERT_TRUE(engineEvent(0xB1, 74, 127, e));
    EXPECT_EQ(std::vector<int>({e.command, e.channel, e.key, e.value}), std::vector<int>({2, 1, 74, 127}));
    for (uint8_t status : {0xA0, 0xC0, 0xD0, 0xE0, 0xF8})
        EXPECT_FALSE(engineEvent(status, 1, 2, e)) << int(status);
}
