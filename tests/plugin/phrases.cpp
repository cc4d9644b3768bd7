#include "phrases.h"

#include <algorithm>

// The bell (MIDI channel 8), the bass (4, with its cutoff), two pad notes on one frame (6),
// the lead (5, with an echo controller), the kick (1) and a pluck (7); note offs as note off
// and as note on with velocity 0, and messages that do nothing (pitch bend, program change).
const std::vector<Midi> larkspillPhrase = {
    {0, 0x97, 69, 100},     {1000, 0x93, 38, 110},  {5000, 0xB3, 12, 90},  {9000, 0x95, 62, 90},
    {9000, 0x95, 65, 90},   {15000, 0xE3, 0, 80},   {20000, 0x93, 38, 0},  {22050, 0x94, 69, 100},
    {26000, 0xC4, 3, 0},    {30000, 0x85, 62, 64},  {40000, 0x84, 69, 64}, {44100, 0xB4, 40, 100},
    {50000, 0x90, 36, 127}, {60000, 0x96, 60, 100}, {61000, 0x96, 60, 0},  {70000, 0x95, 65, 0},
};

const char* const toneSource = R"(
patch 0 tone
  osc1Waveform square  osc1Shape 0.3
  filterMode single  filter1Cutoff 0.2  filter1Resonance 0.4
  envelopes 1 attack 0.005 decay 0.0005 sustain 0.5 release 0.0005
  route Envelope1 -> Amplitude 1
end
chain 0
  mix out <- room  sends 0 0 0 0 0.3
  reverb room <- tone  controllers 40
  channel tone
end
chain 20
  mix out <- hall
  reverb hall <- in  dryAmount 0
  channel in
end
)";

// Channel 1: notes, the cutoff and the reverb's room size by controller.
const std::vector<Midi> tonePhrase = {
    {0, 0x90, 57, 120},    {7000, 0x90, 64, 90},  {12000, 0xB0, 12, 100}, {20000, 0x80, 57, 0},
    {21000, 0xB0, 40, 120}, {26000, 0x90, 64, 0}, {30000, 0x90, 52, 110}, {41000, 0x80, 52, 0},
};

LilvHost& host()
{
    static LilvHost shared;
    return shared;
}

std::vector<float> playPhrase(HostedInstrument& instrument, const std::vector<Midi>& phrase, int64_t frames, int block,
                              const std::vector<PortMove>& moves)
{
    std::vector<float> out;
    out.reserve(2 * frames);
    size_t next = 0, nextMove = 0;
    for (int64_t start = 0; start < frames; start += block) {
        const int count = static_cast<int>(std::min<int64_t>(block, frames - start));
        for (; nextMove < moves.size() && moves[nextMove].frame <= start; nextMove++)
            instrument.setControl(moves[nextMove].symbol, moves[nextMove].value);
        for (; next < phrase.size() && phrase[next].frame < start + count; next++) {
            const Midi& m = phrase[next];
            instrument.midi(static_cast<uint32_t>(m.frame - start), m.status, m.data1, m.data2);
        }
        instrument.run(count, out);
    }
    return out;
}
