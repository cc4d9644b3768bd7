#include "voicefixture.h"

#include "liborvex/math/lanes.h"
#include "liborvex/voice/oscillator.h"

#include <cstring>
#include <string>
#include <vector>

using namespace VoiceTesting;

namespace {

struct Route {
    int target;
    int source;
    float depth;
    int depthSource = -1;
};

// A patch whose oscillators are modulation sources or whose own LFO steps at a routed rate: a
// fixture patch with these waveforms and routes, and what `adjust` changes in it.
struct ChainCase {
    const char* name;
    int waveforms[3];
    std::vector<Route> routes;
    void (*adjust)(Patch& patch) = nullptr;
    bool legato = false;     // the voice glides from a released one
    int ownLfoWaveform = -1; // 0..6: LFO 1 of the voice's own at the patch rate, routed or not
};

namespace T = ModulationTarget;
namespace S = ModulationSource;
constexpr int waveSampleHold = 5; // the LFO's

const ChainCase chainCases[] = {
    {"phase modulation by a later oscillator through a depth value, as in the piece",
     {waveSine, waveThreeLevel, waveSine},
     {{T::Osc1Pitch, S::Osc3, 1.0f, 1},
      {T::Amplitude, S::Lfo1, 1.0f, 0},
      {T::Depth0, S::Envelope1, 1.2f},
      {T::Depth0, S::Envelope4, 1.0f},
      {T::Depth1, S::Envelope3, 5.0f},
      {T::Osc2Amplitude, S::Envelope3, 1.0f}}},
    {"an oscillator's own pitch: sample by sample", {waveSine, 0, 0}, {{T::Osc1Pitch, S::Osc1, 2.0f}}},
    {"two oscillators' pitches from each other: sample by sample",
     {waveSine, waveSaw, 0},
     {{T::Osc1Pitch, S::Osc2, 1.0f}, {T::Osc2Pitch, S::Osc1, 1.0f}}},
    {"a depth list from an oscillator: sample by sample",
     {waveSaw, waveSine, 0},
     {{T::Depth0, S::Osc1, 1.0f}, {T::Osc2Pitch, S::Envelope2, 3.0f, 0}}},
    {"later oscillators' shape, gain and pitch: this sample's outputs",
     {waveSaw, waveTriangle, waveSine},
     {{T::Osc2Shape, S::Osc1, 0.5f}, {T::Osc3Amplitude, S::Osc1, 0.8f}, {T::Osc3Pitch, S::Osc2, 2.0f},
      {T::Osc2Pitch, S::Lfo2, 0.5f}}},
    {"earlier oscillators' shape and gain: the sample before's outputs",
     {waveSquare, waveSaw, waveTriangle},
     {{T::Osc1Shape, S::Osc3, 0.6f}, {T::Osc1Amplitude, S::Osc2, 0.7f}, {T::Osc2Shape, S::Osc3, -0.4f},
      {T::Osc1Shape, S::Envelope2, 0.3f}}},
    {"filter lists, amplitude and string gain",
     {waveSine, waveSaw, waveThreeLevel},
     {{T::Filter1Cutoff, S::Osc2, 0.1f}, {T::Filter2Resonance, S::Osc1, 0.2f}, {T::Amplitude, S::Osc3, 0.5f},
      {T::StringAmplitude, S::Osc1, 1.0f}},
     [](Patch& p) {
         p.filterMode = 2;
         p.stringLevel = 0.5f;
     }},
    {"sync and glide, oscillator 1 modulated by 3 and 2 by 1",
     {waveSaw, waveSquare, waveSine},
     {{T::Osc1Pitch, S::Osc3, 3.0f}, {T::Osc2Pitch, S::Osc1, 1.0f}, {T::Osc3Pitch, S::Envelope2, -5.0f}},
     [](Patch& p) {
         p.filterMode = 3;
         p.osc2Sync = 1;
     },
     true},
    {"sines at shape 0, the second restarted by sync at phase 0 after steady steps of the first",
     {waveSine, waveSine, waveSine},
     {{T::Osc2Pitch, S::Osc3, 0.5f}, {T::Amplitude, S::Osc1, 0.3f}},
     [](Patch& p) {
         p.filterMode = 0;
         p.osc2Sync = 1;
         p.osc2Shape = 0.0f;
     }},
    {"a noise source", {waveTriangle, 0, waveNoise}, {{T::Osc1Pitch, S::Osc3, 1.5f}, {T::Filter1Cutoff, S::Osc3, 0.05f}}},
    {"a silent source keeps its output",
     {waveSine, 0, waveSaw},
     {{T::Osc1Pitch, S::Osc2, 2.0f}, {T::Osc1Shape, S::Osc3, 0.5f}}},
    {"a source stepping beyond a cycle",
     {waveSine, waveTriangle, waveSaw},
     {{T::Osc1Pitch, S::Osc3, 2.0f}, {T::Osc2Shape, S::Osc3, 0.5f}},
     [](Patch& p) { p.osc3Transpose = 130; }},
    {"a sine at level 0 beside the chain",
     {waveSaw, waveSine, waveSine},
     {{T::Osc1Pitch, S::Osc3, 1.0f}, {T::Osc2Shape, S::Envelope2, 0.5f}},
     [](Patch& p) { p.osc2Level = 0.0f; }},
    {"an oscillator source and an own LFO at a routed rate",
     {waveSine, 0, waveSine},
     {{T::Osc1Pitch, S::Osc3, 0.7f}, {T::Lfo1Rate, S::Envelope2, 0.2f}, {T::Filter1Cutoff, S::Lfo1, 0.06f}},
     nullptr,
     false,
     waveSampleHold},
};

// The LFO rate lists from envelopes alone at fixed depths (the rates known ahead of the LFO
// steps), and a depth value from an envelope.
const std::vector<Route> envelopeRateRoutes = {
    {T::Lfo1Rate, S::Envelope2, 0.2f},  {T::Lfo1Rate, S::Envelope3, -0.05f}, {T::Lfo2Rate, S::Envelope1, 0.1f},
    {T::Depth1, S::Envelope1, 1.0f},    {T::Filter1Cutoff, S::Lfo1, 0.06f, 1}, {T::Osc1Shape, S::Lfo2, 0.5f},
    {T::Osc2Pitch, S::Lfo1, 1.0f},
};

// The LFO rate lists: envelope 2, LFO 2 (the sample before's), LFO 1 itself through a depth
// value (both the sample before's); LFO 2's rate from LFO 1 (this sample's); a depth value that
// reads another.
const std::vector<Route> rateRoutes = {
    {T::Lfo1Rate, S::Envelope2, 0.2f},    {T::Lfo1Rate, S::Lfo2, 0.1f},         {T::Lfo1Rate, S::Lfo1, 0.05f, 0},
    {T::Lfo2Rate, S::Lfo1, 0.1f},         {T::Depth0, S::Envelope3, 0.8f, 1},   {T::Depth1, S::Envelope1, 1.0f},
    {T::Filter1Cutoff, S::Lfo1, 0.06f},   {T::Osc1Shape, S::Lfo2, 0.5f},        {T::Osc2Pitch, S::Lfo1, 1.0f},
};

class ChainedRender : public VoiceFixture {
protected:
    void setUp(const ChainCase& c)
    {
        patch = Patch();
        patch.osc1Waveform = c.waveforms[0];
        patch.osc2Waveform = c.waveforms[1];
        patch.osc3Waveform = c.waveforms[2];
        patch.osc1Transpose = 4;
        patch.osc2Transpose = 16;
        patch.osc3Transpose = 23;
        patch.osc2Level = 0.4f;
        patch.osc3Level = 0.3f;
        patch.osc2Shape = 0.2f;
        patch.filterMode = 1;
        patch.filter1Output = 1;
        patch.filter1Cutoff = 0.1f;
        patch.filter2Cutoff = 0.2f;
        patch.glideFactor = 0.999f;
        patch.lfo1Rate = 0.0004f;
        patch.lfo2Rate = 0.0011f;
        patch.lfo2Waveform = 4;
        if (c.ownLfoWaveform >= 0) {
            patch.lfo1PerVoice = 1;
            patch.lfo1Waveform = c.ownLfoWaveform;
        }
        if (c.adjust)
            c.adjust(patch);
        const float envelopeSets[4][4] = {{0.002f, 0.0005f, 0.6f, 0.001f},
                                          {0.0001f, 0.00002f, 0.3f, 0.002f},
                                          {0.0003f, 0.0f, 1.0f, 0.0f},
                                          {1.0f, 0.1f, 0.5f, 0.1f}};
        for (int e = 0; e < 4; e++)
            for (int i = 0; i < 4; i++)
                patch.envelopes[e][i] = envelopeSets[e][i];
        route(T::Amplitude, S::Envelope1, 1.5f);
        for (const Route& r : c.routes)
            route(r.target, r.source, r.depth, r.depthSource);
        legato = c.legato;
    }

    // The voice's output over calls of several sizes across stage borders, then its state after
    // each call.
    std::vector<float> renderAll()
    {
        resetSequences();
        pool = std::make_unique<VoicePool>(); // slots with room for the patch's lists
        pool->sequences = &sequences;
        Lfo lfos[2];
        for (int k = 0; k < 2; k++) {
            lfos[k].start(sequences.lfo);
            lfos[k].waveform = k == 0 ? 3 : 0;
            lfos[k].rate = k == 0 ? 0.003f : 0.0007f;
        }
        std::vector<float> out;
        VoicePtr previous(nullptr, VoiceReturn{pool.get()});
        if (legato) {
            previous = VoicePtr(pool->create(&patch, lfos, 41, 0.5f, 0, nullptr), VoiceReturn{pool.get()});
            std::vector<float> block(200, 0.0f);
            for (Lfo& lfo : lfos)
                lfo.generate(200);
            previous->render(block.data(), 200, 0);
            previous->release();
        }
        auto voice = VoicePtr(pool->create(&patch, lfos, 48, 0.8f, 0, previous.get()), VoiceReturn{pool.get()});
        const int calls[] = {300, 1, 129, 127, 128, 1000, 2, 700};
        for (int n : calls) {
            for (Lfo& lfo : lfos)
                lfo.generate(n);
            std::vector<float> block(n, 0.25f);
            voice->render(block.data(), n, 0);
            out.insert(out.end(), block.begin(), block.end());
            const Voice& v = *voice;
            const float state[] = {v.amplitude,
                                   v.oscOutput[0],
                                   v.oscOutput[1],
                                   v.oscOutput[2],
                                   v.lfoValue[0],
                                   v.lfoValue[1],
                                   static_cast<float>(v.phase[0]),
                                   static_cast<float>(v.phase[1]),
                                   static_cast<float>(v.phase[2]),
                                   static_cast<float>(v.glideProgress),
                                   v.modulatedModulationDepth[0],
                                   v.modulatedModulationDepth[1]};
            out.insert(out.end(), std::begin(state), std::end(state));
            if (n == 1000)
                voice->release();
        }
        return out;
    }

    // The same with a list longer than the stages take, which renders sample by sample: a
    // Depth3 list that nothing reads.
    std::vector<float> renderSampleBySample()
    {
        for (int i = 0; i < Voice::maxStagedEntries + 1; i++)
            route(T::Depth3, S::Envelope1, 1.0f);
        return renderAll();
    }

    // The chained render with the lanes the processor takes and with SSE2 forced, against the
    // per-sample render.
    void expectSameBits(const std::string& name)
    {
        const WideLanePath detected = wideLanePath();
        const std::vector<float> chained = renderAll();
        forceWideLanePath(WideLanePath::Sse2);
        const std::vector<float> narrow = renderAll();
        forceWideLanePath(detected);
        const std::vector<float> sampled = renderSampleBySample();
        ASSERT_EQ(chained.size(), sampled.size()) << name;
        ASSERT_EQ(narrow.size(), sampled.size()) << name;
        for (size_t i = 0; i < chained.size(); i++) {
            ASSERT_EQ(0, memcmp(&chained[i], &sampled[i], sizeof(float)))
                << name << ": value " << i << ": " << chained[i] << " vs " << sampled[i];
            ASSERT_EQ(0, memcmp(&narrow[i], &sampled[i], sizeof(float)))
                << name << ", SSE2: value " << i << ": " << narrow[i] << " vs " << sampled[i];
        }
        EXPECT_NE(chained[1500], 0.25f) << name; // the voice sounds
    }

    bool legato = false;
};

// A voice whose oscillators feed lists, or whose own LFO steps at a routed rate, renders its
// oscillators along the stage one after another where no oscillator reaches its own lists,
// else sample by sample; both must give the bits and the state of the per-sample render, for
// every kind of reader of an oscillator: its own pitch, a later or earlier oscillator's pitch,
// shape and gain, the filter lists, the amplitude and the string gain, with sync and glide, a
// noise source, a silent one, and a sine whose sign is all that counts beside them.
TEST_F(ChainedRender, AgreesWithTheSampleBySampleRender)
{
    for (const ChainCase& c : chainCases) {
        setUp(c);
        expectSameBits(c.name);
    }
}

// Own LFOs stepped at routed rates, LFO 1 with each waveform and LFO 2 with a random one (their
// draws alternate sample by sample): rates from envelopes alone at fixed depths (known ahead of
// the steps), one through a depth value (the sample before's); rates from envelopes and LFO
// values of this sample and the sample before, at fixed depths and through a depth value; and
// with a depth value that reads another (the modulators then sample by sample, the rest along
// the stage).
TEST_F(ChainedRender, RoutedLfoRatesAgreeWithTheSampleBySampleRender)
{
    const char* const kinds[] = {"rates from envelopes", "a rate from an envelope through a depth value",
                                 "rates from LFOs", "rates from LFOs and a depth value", "depths read depths"};
    for (int waveform = 0; waveform < 7; waveform++) {
        for (int kind = 0; kind < 5; kind++) {
            ChainCase c{"routed rate", {waveNoise, waveSaw, 0}, kind < 2 ? envelopeRateRoutes : rateRoutes};
            c.ownLfoWaveform = waveform;
            if (kind == 1)
                c.routes[1].depthSource = 1;
            if (kind == 2)
                c.routes[2].depthSource = -1;
            if (kind == 2 || kind == 3)
                c.routes[4].depthSource = -1;
            setUp(c);
            patch.lfo2Waveform = 5 + waveform % 2;
            expectSameBits(std::string(kinds[kind]) + ", LFO waveform " + std::to_string(waveform));
        }
    }
}

} // namespace
