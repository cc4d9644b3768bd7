#pragma once
// The instrument setting of one instrument channel: a 228-byte record held exactly as the
// track stores it (the loader copies the bytes over `PatchRecord`), followed by the 21
// modulation lists and the mask of the modulation sources they use. Voices read it live,
// so controller changes reach sounding notes.
#include "liborvex/fixedsizelist.h"

#include <stddef.h>

ORVEX_BEGIN

// One modulation route: `source` moves the list's target by `depth`, or by the voice's
// modulated depth value `depthSource` (0..3) when that is not negative.
struct ModulationEntry {
    int source;
    float depth;
    int depthSource;
};

// Source codes, one bit each so that `modulatorMask` can hold a set of them.
namespace ModulationSource {
enum : int {
    Envelope1 = 1,
    Envelope2 = 2,
    Envelope3 = 4,
    Envelope4 = 8,
    Lfo1 = 16,
    Lfo2 = 32,
    Osc1 = 64,
    Osc2 = 128,
    Osc3 = 256,
};
}
constexpr int modulationSourceCount = 9;
// The sources as track sources name them, by bit: name k is code 1 << k.
inline constexpr const char* modulationSourceNames[modulationSourceCount] = {
    "Envelope1", "Envelope2", "Envelope3", "Envelope4", "Lfo1", "Lfo2", "Osc1", "Osc2", "Osc3",
};

// Indices of the 21 modulation lists, one per target.
namespace ModulationTarget {
enum : int {
    Osc1Pitch = 0,
    Osc2Pitch = 1,
    Filter1Cutoff = 2,
    Filter1Resonance = 3,
    Filter2Cutoff = 4,
    Filter2Resonance = 5,
    Amplitude = 6,
    Osc3Pitch = 7,
    Osc1Shape = 8,
    Osc2Shape = 9,
    Osc3Shape = 10,
    Depth0 = 11,
    Depth1 = 12,
    Depth2 = 13,
    Depth3 = 14,
    Osc1Amplitude = 15,
    Osc2Amplitude = 16,
    Osc3Amplitude = 17,
    StringAmplitude = 18,
    Lfo1Rate = 19,
    Lfo2Rate = 20,
};
}

constexpr int modulationListCount = 21;
// The targets as track sources name them, in list order.
inline constexpr const char* modulationTargetNames[modulationListCount] = {
    "Osc1Pitch",     "Osc2Pitch",     "Filter1Cutoff", "Filter1Resonance", "Filter2Cutoff", "Filter2Resonance",
    "Amplitude",     "Osc3Pitch",     "Osc1Shape",     "Osc2Shape",        "Osc3Shape",     "Depth0",
    "Depth1",        "Depth2",        "Depth3",        "Osc1Amplitude",    "Osc2Amplitude", "Osc3Amplitude",
    "StringAmplitude", "Lfo1Rate",    "Lfo2Rate",
};
constexpr int modulationListCapacity = 128;
constexpr int patchRecordSize = 228;
constexpr int envelopeCount = 4;

// Stages of an envelope; also the order of the four values of one set in `PatchRecord::envelopes`.
namespace EnvelopeStage {
enum : int { Attack = 0, Decay = 1, Sustain = 2, Release = 3 };
}
constexpr int envelopeStageCount = 4;
inline constexpr const char* envelopeStageNames[envelopeStageCount] = {"attack", "decay", "sustain", "release"};

// The fixed part of a patch, byte for byte as in the track. Flags are one byte, true
// when non-zero. Padding and the two reserved fields are carried but never read. What each
// field is, its construction value and its controller are in patchdescription.h.
//
// When the engine reads a field, and so when a controller change of it is heard:
// - when a voice starts: the transposes and detunes, lfo1PerVoice and lfo2PerVoice, mono
//   (at the note-on), and the modulation lists with modulatorMask (resolved into the voice);
// - once per render call of a voice (for the channel LFOs, once per block): the oscillators'
//   waveforms, shapes and levels, oscStringBalance, the LFO rates and waveforms (a routed
//   LFO rate every sample), the filter resonances as the filters' input gains;
// - every sample: the envelopes, the filter fields (mode, outputs, cutoffs, resonances as
//   damping, mixes, follow), voiceDistortion with its drive and clip speed, the string's
//   cutoff, filter mix and level, osc2Sync and glideFactor.
struct PatchRecord {
    // Every field at its construction value (patchdescription.h), the padding zero.
    PatchRecord();

    int osc1Waveform;
    int osc2Waveform;
    int osc3Waveform;
    int osc1Transpose;
    int osc2Transpose;
    int osc3Transpose;
    float osc1Detune;
    float osc2Detune;
    float osc3Detune;
    float osc1Shape;
    float osc2Shape;
    float osc3Shape;
    float osc1Level;
    float osc2Level;
    float osc3Level;
    float stringCutoff;
    float reserved1;
    int reserved2;
    float stringFilterMix;
    float stringLevel;
    float oscStringBalance;
    unsigned char osc2Sync;
    unsigned char padding1[3];
    float lfo1Rate;
    float lfo2Rate;
    int lfo1Waveform;
    int lfo2Waveform;
    unsigned char lfo1PerVoice;
    unsigned char lfo2PerVoice;
    unsigned char padding2[2];
    float envelopes[envelopeCount][envelopeStageCount];
    int filterMode;
    int filter1Output;
    float filter1Cutoff;
    float filter1Resonance;
    int filter2Output;
    float filter2Cutoff;
    float filter2Resonance;
    float filter1Mix;
    float filter2Mix;
    unsigned char filter2FollowsFilter1;
    unsigned char voiceDistortion;
    unsigned char padding3[2];
    float voiceDistortionDrive;
    float voiceDistortionClipSpeed;
    unsigned char mono;
    unsigned char padding4[3];
    float glideFactor;
};

static_assert(sizeof(PatchRecord) == patchRecordSize, "patch record must be 228 bytes");
static_assert(offsetof(PatchRecord, osc1Transpose) == 12, "record layout");
static_assert(offsetof(PatchRecord, osc1Detune) == 24, "record layout");
static_assert(offsetof(PatchRecord, osc1Shape) == 36, "record layout");
static_assert(offsetof(PatchRecord, osc1Level) == 48, "record layout");
static_assert(offsetof(PatchRecord, stringCutoff) == 60, "record layout");
static_assert(offsetof(PatchRecord, reserved2) == 68, "record layout");
static_assert(offsetof(PatchRecord, stringFilterMix) == 72, "record layout");
static_assert(offsetof(PatchRecord, oscStringBalance) == 80, "record layout");
static_assert(offsetof(PatchRecord, osc2Sync) == 84, "record layout");
static_assert(offsetof(PatchRecord, lfo1Rate) == 88, "record layout");
static_assert(offsetof(PatchRecord, lfo1Waveform) == 96, "record layout");
static_assert(offsetof(PatchRecord, lfo1PerVoice) == 104, "record layout");
static_assert(offsetof(PatchRecord, lfo2PerVoice) == 105, "record layout");
static_assert(offsetof(PatchRecord, envelopes) == 108, "record layout");
static_assert(offsetof(PatchRecord, filterMode) == 172, "record layout");
static_assert(offsetof(PatchRecord, filter1Output) == 176, "record layout");
static_assert(offsetof(PatchRecord, filter1Cutoff) == 180, "record layout");
static_assert(offsetof(PatchRecord, filter2Output) == 188, "record layout");
static_assert(offsetof(PatchRecord, filter2Resonance) == 196, "record layout");
static_assert(offsetof(PatchRecord, filter1Mix) == 200, "record layout");
static_assert(offsetof(PatchRecord, filter2FollowsFilter1) == 208, "record layout");
static_assert(offsetof(PatchRecord, voiceDistortion) == 209, "record layout");
static_assert(offsetof(PatchRecord, voiceDistortionDrive) == 212, "record layout");
static_assert(offsetof(PatchRecord, voiceDistortionClipSpeed) == 216, "record layout");
static_assert(offsetof(PatchRecord, mono) == 220, "record layout");
static_assert(offsetof(PatchRecord, glideFactor) == 224, "record layout");

// A patch's routes to one target.
struct ModulationList : FixedSizeList<ModulationEntry> {
    ModulationList() : FixedSizeList(modulationListCapacity) {}
};

struct Patch : PatchRecord {
    ModulationList modulations[modulationListCount];
    unsigned modulatorMask = 0;
};

ORVEX_END
