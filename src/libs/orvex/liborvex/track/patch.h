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
constexpr int modulationListCapacity = 128;
constexpr int patchRecordSize = 228;
constexpr int envelopeCount = 4;

// Stages of an envelope; also the order of the four values of one set in `PatchRecord::envelopes`.
namespace EnvelopeStage {
enum : int { Attack = 0, Decay = 1, Sustain = 2, Release = 3 };
}

// The fixed part of a patch, byte for byte as in the track. Flags are one byte, true
// when non-zero. Padding and the two reserved fields are carried but never read.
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
    int osc1Waveform = 3;
    int osc2Waveform = 0;
    int osc3Waveform = 0;
    int osc1Transpose = 0;
    int osc2Transpose = 0;
    int osc3Transpose = 0;
    float osc1Detune = 0.0f;
    float osc2Detune = 0.0f;
    float osc3Detune = 0.0f;
    float osc1Shape = 0.0f;
    float osc2Shape = 0.0f;
    float osc3Shape = 0.0f;
    float osc1Level = 1.0f;
    float osc2Level = 0.0f;
    float osc3Level = 0.0f;
    float stringCutoff = 0.5f;
    float reserved1 = 0.0f;
    int reserved2 = 10;
    float stringFilterMix = 1.0f;
    float stringLevel = 0.0f;
    float oscStringBalance = 0.0f;
    unsigned char osc2Sync = 0;
    unsigned char padding1[3] = {0, 0, 0};
    float lfo1Rate = 0.0001f;
    float lfo2Rate = 0.0001f;
    int lfo1Waveform = 0;
    int lfo2Waveform = 0;
    unsigned char lfo1PerVoice = 0;
    unsigned char lfo2PerVoice = 0;
    unsigned char padding2[2] = {0, 0};
    float envelopes[envelopeCount][4] = {
        {0.00001f, 0.00001f, 0.7f, 0.00001f},
        {0.00001f, 0.00001f, 0.7f, 0.00001f},
        {0.00001f, 0.00001f, 0.7f, 0.00001f},
        {0.00001f, 0.00001f, 0.7f, 0.00001f},
    };
    int filterMode = 0;
    int filter1Output = 0;
    float filter1Cutoff = 0.35f;
    float filter1Resonance = 1.0f;
    int filter2Output = 0;
    float filter2Cutoff = 0.35f;
    float filter2Resonance = 1.0f;
    float filter1Mix = 1.0f;
    float filter2Mix = 1.0f;
    unsigned char filter2FollowsFilter1 = 0;
    unsigned char voiceDistortion = 0;
    unsigned char padding3[2] = {0, 0};
    float voiceDistortionDrive = 0.0f;
    float voiceDistortionClipSpeed = 0.0f;
    unsigned char mono = 0;
    unsigned char padding4[3] = {0, 0, 0};
    float glideFactor = 0.9f;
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

// The floats of the record that the engine reads, each a single float or, for the
// envelopes, a run of consecutive ones. The loader refuses a patch in which one is not
// finite; the reserved float is carried and never read.
struct PatchFloat {
    const char* name;
    size_t offset;
    int count;
};
constexpr PatchFloat patchFloats[] = {
    {"osc1Detune", offsetof(PatchRecord, osc1Detune), 1},
    {"osc2Detune", offsetof(PatchRecord, osc2Detune), 1},
    {"osc3Detune", offsetof(PatchRecord, osc3Detune), 1},
    {"osc1Shape", offsetof(PatchRecord, osc1Shape), 1},
    {"osc2Shape", offsetof(PatchRecord, osc2Shape), 1},
    {"osc3Shape", offsetof(PatchRecord, osc3Shape), 1},
    {"osc1Level", offsetof(PatchRecord, osc1Level), 1},
    {"osc2Level", offsetof(PatchRecord, osc2Level), 1},
    {"osc3Level", offsetof(PatchRecord, osc3Level), 1},
    {"stringCutoff", offsetof(PatchRecord, stringCutoff), 1},
    {"stringFilterMix", offsetof(PatchRecord, stringFilterMix), 1},
    {"stringLevel", offsetof(PatchRecord, stringLevel), 1},
    {"oscStringBalance", offsetof(PatchRecord, oscStringBalance), 1},
    {"lfo1Rate", offsetof(PatchRecord, lfo1Rate), 1},
    {"lfo2Rate", offsetof(PatchRecord, lfo2Rate), 1},
    {"envelopes", offsetof(PatchRecord, envelopes), 4 * envelopeCount},
    {"filter1Cutoff", offsetof(PatchRecord, filter1Cutoff), 1},
    {"filter1Resonance", offsetof(PatchRecord, filter1Resonance), 1},
    {"filter2Cutoff", offsetof(PatchRecord, filter2Cutoff), 1},
    {"filter2Resonance", offsetof(PatchRecord, filter2Resonance), 1},
    {"filter1Mix", offsetof(PatchRecord, filter1Mix), 1},
    {"filter2Mix", offsetof(PatchRecord, filter2Mix), 1},
    {"voiceDistortionDrive", offsetof(PatchRecord, voiceDistortionDrive), 1},
    {"voiceDistortionClipSpeed", offsetof(PatchRecord, voiceDistortionClipSpeed), 1},
    {"glideFactor", offsetof(PatchRecord, glideFactor), 1},
};

// A patch's routes to one target.
struct ModulationList : FixedSizeList<ModulationEntry> {
    ModulationList() : FixedSizeList(modulationListCapacity) {}
};

struct Patch : PatchRecord {
    ModulationList modulations[modulationListCount];
    unsigned modulatorMask = 0;
};

ORVEX_END
