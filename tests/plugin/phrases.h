#pragma once
// What the plugin tests play: MIDI phrases at their frames, port moves, the sounds of a small
// track source of their own, and the walk that feeds them to a hosted instrument block by
// block.
#include <cstdint>
#include <vector>

#include "lilvhost.h"

struct Midi {
    int64_t frame;
    uint8_t status, data1, data2;
};

// A port moved by the host, from the first block that starts at or after `frame`.
struct PortMove {
    int64_t frame;
    const char* symbol;
    float value;
    uint8_t channel, controller; // what it moves
};

// On Larkspill's channels, and on the tone source's.
extern const std::vector<Midi> larkspillPhrase;
extern const std::vector<Midi> tonePhrase;
extern const char* const toneSource;
constexpr int64_t phraseFrames = 88200;

// The one host shared by the tests of a binary.
LilvHost& host();

// Plays `phrase` (and the port moves) through `instrument` in blocks of `block` frames (the
// last one shorter) and returns the interleaved output.
std::vector<float> playPhrase(HostedInstrument& instrument, const std::vector<Midi>& phrase, int64_t frames, int block,
                              const std::vector<PortMove>& moves = {});
