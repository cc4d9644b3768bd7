#include "voicefixture.h"

#include "liborvex/math/lanes.h"
#include "liborvex/voice/oscillator.h"

#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>
#include <string>

using namespace VoiceTesting;

namespace {

const char* const depthFailure = "At src/libs/orvex/liborvex/voice/voice.cpp:880:\n"
                                 "srcMod.depthSource < sizeof(modulatedModulationDepth)/sizeof(float)";
const char* const sourceFailure = "At src/libs/orvex/liborvex/voice/voice.cpp:916:\n"
                                  "Unknown modulation source found. Smells like a case of bad coding!";

class Modulation : public VoiceFixture {
protected:
    std::string failureOfBuilding()
    {
        try {
            makeVoice();
        } catch (const Exception& e) {
            return e.what();
        }
        return "";
    }
};

struct ResolutionCase {
    int source;
    int depthSource;
    const char* failure; // null: the entry resolves
};

const ResolutionCase resolutionCases[] = {
    {ModulationSource::Envelope1, 4, depthFailure},
    {ModulationSource::Envelope1, 1000, depthFailure},
    {3, -1, sourceFailure},
    {0, -1, sourceFailure},
    {512, -1, sourceFailure},
    {3, 4, depthFailure}, // both faults: the depth is resolved first
    {ModulationSource::Osc3, 3, nullptr},
    {ModulationSource::Lfo2, -128, nullptr},
};

TEST_F(Modulation, ResolutionRejectsUnknownSourcesAndDepthsWithTheirAssertionTexts)
{
    for (const ResolutionCase& c : resolutionCases) {
        patch.modulations[ModulationTarget::Filter1Cutoff].clear();
        patch.modulations[ModulationTarget::Filter1Cutoff].add({c.source, 1.0f, c.depthSource});
        EXPECT_EQ(failureOfBuilding(), c.failure ? c.failure : "")
            << "source " << c.source << " depthSource " << c.depthSource;
    }
}

TEST_F(Modulation, PitchListsAreResolvedBeforeTheOthers)
{
    patch.modulations[ModulationTarget::Filter1Cutoff].add({ModulationSource::Envelope1, 1.0f, 7});
    patch.modulations[ModulationTarget::Osc3Pitch].add({3, 1.0f, -1});
    EXPECT_EQ(failureOfBuilding(), sourceFailure);
}

TEST_F(Modulation, ResolutionKeepsListOrderAndCopiesTheMask)
{
    route(ModulationTarget::Amplitude, ModulationSource::Osc2, 0.5f);
    route(ModulationTarget::Amplitude, ModulationSource::Envelope3, 0.25f, 2);
    patch.modulatorMask |= 0x4000;
    auto voice = makeVoice();
    const RoutingList& list = voice->routing[ModulationTarget::Amplitude];
    ASSERT_EQ(list.Size(), 2);
    EXPECT_EQ(list[0].source, &voice->oscOutput[1]);
    EXPECT_EQ(list[0].depth, &patch.modulations[ModulationTarget::Amplitude][0].depth);
    EXPECT_EQ(list[1].source, &voice->envelopes[2].level);
    EXPECT_EQ(list[1].depth, &voice->modulatedModulationDepth[2]);
    EXPECT_EQ(voice->modulatorMask, static_cast<int>(patch.modulatorMask));
}

TEST_F(Modulation, SumsRoundAfterEveryEntry)
{
    makeEnvelope1Constant();
    route(ModulationTarget::Amplitude, ModulationSource::Envelope1, 1e8f);
    route(ModulationTarget::Amplitude, ModulationSource::Envelope1, 1.0f);
    route(ModulationTarget::Amplitude, ModulationSource::Envelope1, -1e8f);
    auto voice = makeVoice();
    float out = 0.0f;
    voice->render(&out, 1, 0);
    EXPECT_EQ(voice->amplitude, 0.0f); // in double it would be 1
}

TEST_F(Modulation, ProductsRoundAfterEveryEntry)
{
    makeEnvelope1Constant();
    route(ModulationTarget::Depth0, ModulationSource::Envelope1, 1e20f);
    route(ModulationTarget::Depth0, ModulationSource::Envelope1, 1e20f);
    route(ModulationTarget::Depth0, ModulationSource::Envelope1, 1e-30f);
    auto voice = makeVoice();
    float out = 0.0f;
    voice->render(&out, 1, 0);
    EXPECT_TRUE(std::isinf(voice->modulatedModulationDepth[0])); // in double it would be 1e10
}

TEST_F(Modulation, ShapeSumsStartFromThePatchShape)
{
    // 1 + 1e8 rounds to 1e8, so the sum ends at 0 (shape 0): started from 0 and then added
    // to the patch shape it would be 1.
    makeEnvelope1Constant();
    patch.osc1Waveform = 2;
    patch.osc1Shape = 1.0f;
    route(ModulationTarget::Osc1Shape, ModulationSource::Envelope1, 1e8f);
    route(ModulationTarget::Osc1Shape, ModulationSource::Envelope1, -1e8f);
    auto voice = makeVoice();
    voice->phase[0] = 0.75;
    float out = 0.0f;
    voice->render(&out, 1, 0);
    EXPECT_EQ(voice->oscOutput[0], -1.0f);
}

TEST_F(Modulation, EmptyDepthListGivesDepthOne)
{
    makeEnvelope1Constant();
    route(ModulationTarget::Amplitude, ModulationSource::Envelope1, 123.0f, 0);
    auto voice = makeVoice();
    float out = 0.0f;
    voice->render(&out, 1, 0);
    EXPECT_EQ(voice->modulatedModulationDepth[0], 1.0f);
    EXPECT_EQ(voice->amplitude, 1.0f);
}

TEST_F(Modulation, DepthValuesNotYetComputedAreReadFromThePreviousSample)
{
    makeEnvelope1Constant();
    route(ModulationTarget::Depth0, ModulationSource::Envelope1, 1.0f, 1);
    route(ModulationTarget::Depth1, ModulationSource::Envelope1, 0.5f);
    route(ModulationTarget::Depth2, ModulationSource::Envelope1, 1.0f, 1);
    auto voice = makeVoice();
    float out[2] = {};
    voice->render(out, 1, 0);
    EXPECT_EQ(voice->modulatedModulationDepth[0], 0.0f); // depth 1 before its first computation
    EXPECT_EQ(voice->modulatedModulationDepth[1], 0.5f);
    EXPECT_EQ(voice->modulatedModulationDepth[2], 0.5f); // computed after depth 1
    voice->render(out + 1, 1, 1);
    EXPECT_EQ(voice->modulatedModulationDepth[0], 0.5f);
}

TEST_F(Modulation, SourcesComputedLaterInTheSampleGiveTheirPreviousValue)
{
    // Oscillator 2 (a square at +1) moves oscillator 1's shape from the second sample on.
    patch.osc1Waveform = 2;
    patch.osc2Waveform = 2;
    route(ModulationTarget::Osc1Shape, ModulationSource::Osc2, -2.0f); // shape -2: the square stays at -1
    auto voice = makeVoice();
    voice->phase[0] = 0.25;
    voice->phase[1] = 0.25;
    float out[2] = {};
    voice->render(out, 1, 0);
    EXPECT_EQ(voice->oscOutput[0], 1.0f);
    voice->render(out + 1, 1, 1);
    EXPECT_EQ(voice->oscOutput[0], -1.0f);
}

// A voice renders in stages when no oscillator is a source; with a list longer than the
// stages take it renders sample by sample. A 17-entry Depth3 list that nothing reads changes
// nothing but that, so both voices must give the same bits: for sums, products, shape sums
// from the patch shape, filter lists, pitch lists, depths read before and after their
// computation at a sample, an envelope that is read but not running, and calls of odd lengths across stage borders; with
// depth lists (every sample's modulators and depths in turn) and without (depth values
// settled after the first call, each envelope along the stage), and with depth lists that read
// only depth values computed before them at a sample (each depth value along the stage in
// turn); with one noise oscillator
// (each oscillator along the stage) and with two (their draws alternate sample by sample);
// through each filter section: parallel, serial with the distortion stage between the
// filters and the second following the first, single with the distortion stage after it;
// and a plain voice (`plain`: oscillators 2 and 3 silent, no pitch or filter lists), whose
// silent phases stand still and whose filters take one coefficient per lane for a stage.
class StagedRender : public Modulation, public ::testing::WithParamInterface<std::tuple<int, bool, int, bool>> {};

TEST_P(StagedRender, AgreesWithTheSampleBySampleRender)
{
    const int depthLists = std::get<0>(GetParam()); // 0 none, 1 reading later values, 2 earlier only
    const bool twoNoises = std::get<1>(GetParam());
    const int filterMode = std::get<2>(GetParam());
    const bool plain = std::get<3>(GetParam());
    patch.osc1Waveform = plain && twoNoises ? 5 : 3;
    patch.osc2Waveform = plain ? 0 : twoNoises ? 5 : 4;
    patch.osc2Level = 0.5f;
    patch.osc3Waveform = plain ? 0 : 5;
    patch.osc3Level = 0.25f;
    patch.stringLevel = 0.5f;
    patch.filterMode = filterMode;
    patch.filter1Output = filterMode == 1 ? 1 : 0;
    patch.filter2Output = 4;
    if (filterMode != 3) {
        patch.voiceDistortion = 1;
        patch.voiceDistortionDrive = 0.3f;
        patch.voiceDistortionClipSpeed = 0.5f;
        patch.filter2FollowsFilter1 = 1;
    }
    const float envelopeSets[4][4] = {
        {0.002f, 0.0005f, 0.6f, 0.001f}, {0.01f, 0.001f, 0.3f, 0.002f}, {0.0003f, 0.0f, 1.0f, 0.0f}, {1.0f, 0.1f, 0.5f, 0.1f}};
    for (int e = 0; e < 4; e++)
        for (int i = 0; i < 4; i++)
            patch.envelopes[e][i] = envelopeSets[e][i];
    route(ModulationTarget::Amplitude, ModulationSource::Envelope1, 1.5f);
    if (!plain) {
        route(ModulationTarget::Filter1Cutoff, ModulationSource::Envelope2, 0.2f);
        route(ModulationTarget::Filter1Cutoff, ModulationSource::Lfo1, 0.05f, 1);
    }
    if (depthLists != 0) {
        if (depthLists == 1)
            route(ModulationTarget::Depth1, ModulationSource::Envelope3, 2.0f, 2); // depth 2: the previous sample's
        else
            route(ModulationTarget::Depth1, ModulationSource::Envelope3, 2.0f);
        route(ModulationTarget::Depth0, ModulationSource::Envelope1, 0.8f);
        route(ModulationTarget::Depth2, ModulationSource::Lfo2, 0.5f);
        route(ModulationTarget::Depth2, ModulationSource::Envelope2, 1.5f, 0); // depth 0: this sample's
    }
    if (!plain)
        route(ModulationTarget::Filter2Resonance, ModulationSource::Lfo2, 0.1f, 2);
    route(ModulationTarget::Osc2Shape, ModulationSource::Envelope4, 0.7f);
    patch.modulatorMask &= ~static_cast<unsigned>(ModulationSource::Envelope4); // read, never updated
    route(ModulationTarget::Osc1Amplitude, ModulationSource::Lfo1, 0.5f);
    route(ModulationTarget::Osc1Amplitude, ModulationSource::Envelope2, 1.0f, 1);
    route(ModulationTarget::StringAmplitude, ModulationSource::Envelope3, 1.0f);
    if (!plain) {
        route(ModulationTarget::Osc1Pitch, ModulationSource::Lfo2, 0.3f);
        route(ModulationTarget::Osc3Pitch, ModulationSource::Envelope2, -12.0f);
    }
    channelLfos[0].waveform = 3;
    channelLfos[0].rate = 0.003f;
    channelLfos[1].waveform = 0;
    channelLfos[1].rate = 0.0007f;

    const int calls[] = {300, 1, 129, 127, 128, 1000, 2};
    auto renderAll = [&](std::vector<float>& out, std::vector<float>& amplitudes) {
        resetSequences();
        Lfo lfos[2];
        for (Lfo& lfo : lfos)
            lfo.start(sequences.lfo);
        for (int k = 0; k < 2; k++) {
            lfos[k].waveform = channelLfos[k].waveform;
            lfos[k].rate = channelLfos[k].rate;
        }
        auto voice = VoicePtr(pool->create(&patch, lfos, 48, 0.8f, 0, nullptr), VoiceReturn{pool.get()});
        for (int n : calls) {
            for (Lfo& lfo : lfos)
                lfo.generate(n);
            std::vector<float> block(n, 0.25f);
            voice->render(block.data(), n, 0);
            out.insert(out.end(), block.begin(), block.end());
            amplitudes.push_back(voice->amplitude);
            if (n == 1000)
                voice->release();
        }
    };
    std::vector<float> staged, stagedAmplitudes;
    renderAll(staged, stagedAmplitudes);
    for (int i = 0; i < Voice::maxStagedEntries + 1; i++)
        route(ModulationTarget::Depth3, ModulationSource::Envelope1, 1.0f);
    pool = std::make_unique<VoicePool>(); // slots with room for the longer list
    pool->sequences = &sequences;
    std::vector<float> sampled, sampledAmplitudes;
    renderAll(sampled, sampledAmplitudes);

    ASSERT_EQ(staged.size(), sampled.size());
    EXPECT_EQ(0, memcmp(stagedAmplitudes.data(), sampledAmplitudes.data(), sizeof(float) * stagedAmplitudes.size()));
    for (size_t i = 0; i < staged.size(); i++)
        ASSERT_EQ(0, memcmp(&staged[i], &sampled[i], sizeof(float))) << "sample " << i << ": " << staged[i] << " vs "
                                                                     << sampled[i];
    EXPECT_NE(staged[1500], 0.25f); // the voice sounds
}

// A channel renders up to sixteen staged voices of one patch side by side; a voice with an own
// LFO renders alone between them. Every voice must add the same bits to the block, in the
// same order, as the sample-by-sample render of each after the other: through both filters
// with the distortion stage between them, moving cutoffs and resonances, and calls across
// stages. Sixteen voices of one patch take the wide lanes (four SSE2 registers, or two AVX2
// registers where the processor has them), five two registers, two one; a mix that is
// oscillator 1 alone goes straight into the lanes, every waveform that takes them, warped or
// not, with steps beyond the cycle and steps of 0; so do the mixes of three or more voices
// whose sounding oscillators all take the lanes, at fixed shapes, at routed ones that every
// voice shares and at each voice's own; without sync every sounding oscillator's phases step
// side by side; a sine at a level of 0 adds the signs of its angles; both filters of a serial or parallel section without the
// distortion stage run in one loop for up to four voices; voices with a noise oscillator draw from
// copies of the sequence and leave it where the render one after another does. Each path,
// SSE2 forced and AVX2, must give the bits of the sample-by-sample render, side by side and
// one after the other.
TEST_F(Modulation, VoicesSideBySideAgreeWithTheSampleBySampleRender)
{
    struct Section {
        int mode;
        bool routedFilters;    // without lists on the cutoffs and resonances the stage's values hold
        bool secondOscillator; // without, the voices' first phases step side by side
        int waveform = waveSaw;
        float shape = 0.0f;
        bool distortion = true;
        int transpose = 0;      // +100: some steps leave the cycle
        float detune = 0.0f;    // -1e30: every step is 0
        bool sync = true;       // without, every sounding oscillator's phases step side by side
        int thirdWaveform = 0;
        float level = 0.7f;      // a sine at a level of 0 adds the sign of its angle alone
        float stringLevel = 0.0f;
        float blockStart = 0.125f; // -0: the sum of zeros keeps their signs
        int thirdShapeSource = 0;  // a source routed to oscillator 3's shape (Lfo2: the same for every voice)
    };
    const Section sections[] = {
        {2, true, true},
        {3, true, true},
        {3, false, true},
        {1, true, true},
        {2, true, false},
        {1, false, false, waveSaw, 0.0f, false},
        {3, true, false, waveTriangle, 0.3f},
        {0, false, false, waveSquare},
        {1, true, false, waveSine, 0.2f, false},
        {2, false, false, waveThreeLevel, -0.4f},
        {3, false, false, waveSquare, 0.0f, false, 100},
        {1, false, false, waveTriangle, 0.0f, false, 0, -1e30f},
        {3, true, false, waveSine, 0.0f, true, 100},
        {2, true, true, waveNoise},
        {1, false, false, waveNoise, 0.0f, false},
        {3, true, true, waveTriangle, 0.3f, true, 0, 0.0f, false, waveSquare},
        {1, false, true, waveSaw, 0.0f, false, 100, 0.0f, false, waveThreeLevel},
        {2, true, true, waveSaw, 0.0f, false},
        {3, true, false, waveSine, 0.1f, false},
        {1, false, false, waveSine, 0.0f, false, 0, 0.0f, true, 0, -0.0f, 0.6f},
        {3, true, false, waveSine, 0.4f, true, 100, 0.0f, true, 0, 0.0f, 0.6f},
        {0, false, false, waveSine, 0.0f, false, 0, 0.0f, true, 0, -0.0f, 0.0f, -0.0f},
        {3, true, true, waveSaw, 0.0f, false, 0, 0.0f, false, waveTriangle, 0.7f, 0.0f, 0.125f, ModulationSource::Lfo2},
        {2, true, true, waveSquare, 0.2f, true, 100, 0.0f, false, waveSaw, 0.7f, 0.0f, 0.125f,
         ModulationSource::Envelope2},
        {1, true, false, waveThreeLevel, 0.1f, false, 0, 0.0f, true, waveSine, 0.7f, 0.0f, 0.125f,
         ModulationSource::Envelope1},
    };
    for (const Section section : sections) {
        Patch shared, alone;
        for (Patch* p : {&shared, &alone}) {
            *p = patch;
            p->osc1Waveform = section.waveform;
            p->osc1Shape = section.shape;
            p->osc1Transpose = section.transpose;
            p->osc1Detune = section.detune;
            p->osc1Level = section.level;
            p->stringLevel = section.stringLevel;
            p->oscStringBalance = -0.3f;
            p->osc2Waveform = section.secondOscillator ? 1 : 0;
            p->osc2Level = 0.5f;
            p->osc2Sync = section.sync;
            p->osc3Waveform = section.thirdWaveform;
            p->osc3Transpose = 7;
            p->osc3Level = 0.3f;
            p->filterMode = section.mode;
            p->filter1Output = 4;
            p->filter2Output = 1;
            p->filter2FollowsFilter1 = 1;
            p->voiceDistortion = section.distortion;
            p->voiceDistortionDrive = 0.2f;
            const float envelopeSets[2][4] = {{0.002f, 0.0005f, 0.6f, 0.001f}, {0.01f, 0.001f, 0.3f, 0.002f}};
            for (int e = 0; e < 2; e++)
                for (int i = 0; i < 4; i++)
                    p->envelopes[e][i] = envelopeSets[e][i];
            p->modulations[ModulationTarget::Amplitude].add({ModulationSource::Envelope1, 1.0f, -1});
            p->modulatorMask = ModulationSource::Envelope1;
            if (section.thirdShapeSource != 0) {
                p->modulations[ModulationTarget::Osc3Shape].add({section.thirdShapeSource, 0.6f, -1});
                p->modulatorMask |= static_cast<unsigned>(section.thirdShapeSource);
            }
            if (section.routedFilters) {
                p->modulations[ModulationTarget::Filter1Cutoff].add({ModulationSource::Envelope2, 0.3f, -1});
                p->modulations[ModulationTarget::Filter2Resonance].add({ModulationSource::Lfo2, 0.2f, -1});
                p->modulatorMask |= ModulationSource::Envelope2 | ModulationSource::Lfo2;
            }
        }
        alone.lfo1PerVoice = 1;
        alone.modulations[ModulationTarget::Osc1Shape].add({ModulationSource::Lfo1, 0.5f, -1});
        alone.modulatorMask |= ModulationSource::Lfo1;

        // Voices 0 and 1 side by side, 2 (with its own LFO) alone, then 3 to 18 (a full group)
        // and 19 to 23.
        const int keys[] = {40, 52, 47, 59, 44, 63, 38, 55, 41, 50, 66, 35,
                            45, 57, 61, 49, 36, 54, 68, 43, 58, 39, 62, 51};
        constexpr int voiceCount = 24;
        const int calls[] = {300, 1, 129, 127, 1000};
        enum class Way { SampleBySample, OneAfterAnother, SideBySide };
        auto renderAll = [&](Way way) {
            Patch patches[2];
            patches[0] = shared;
            patches[1] = alone;
            // A depth list longer than the staged render combines ahead, which nothing reads,
            // renders every voice sample by sample.
            if (way == Way::SampleBySample)
                for (Patch& p : patches)
                    for (int i = 0; i < Voice::maxStagedEntries + 1; i++)
                        p.modulations[ModulationTarget::Depth3].add({ModulationSource::Envelope1, 1.0f, -1});
            resetSequences();
            Lfo lfos[2];
            for (Lfo& lfo : lfos)
                lfo.start(sequences.lfo);
            lfos[1].waveform = 0;
            lfos[1].rate = 0.0007f;
            VoicePool voicePool;
            voicePool.sequences = &sequences;
            std::vector<Voice*> voices;
            for (int i = 0; i < voiceCount; i++)
                voices.push_back(voicePool.create(&patches[i == 2 ? 1 : 0], lfos, keys[i], 0.9f, 0, nullptr));
            // Voices at different points of their second envelope, whose rows of shapes differ.
            if (section.thirdShapeSource == ModulationSource::Envelope2)
                for (int i = 0; i < voiceCount; i++)
                    voices[i]->envelopes[1].level = 0.03f * static_cast<float>(i % 5);
            std::vector<float> out;
            for (int n : calls) {
                lfos[1].generate(n);
                std::vector<float> block(n, section.blockStart);
                if (way == Way::SideBySide) {
                    Voice::renderInOrder(voices.data(), voiceCount, block.data(), n, 0);
                } else {
                    for (Voice* voice : voices)
                        voice->render(block.data(), n, 0);
                }
                out.insert(out.end(), block.begin(), block.end());
            }
            for (Voice* voice : voices) {
                out.push_back(voice->amplitude);
                out.push_back(static_cast<float>(voice->phase[0]));
                voicePool.destroy(voice);
            }
            float noiseState;
            memcpy(&noiseState, &sequences.noise.state, sizeof noiseState);
            out.push_back(noiseState); // where the noise sequence is left
            return out;
        };
        const std::vector<float> sampled = renderAll(Way::SampleBySample);
        const WideLanePath detected = wideLanePath();
        std::vector<WideLanePath> paths = {WideLanePath::Sse2};
        if (detected == WideLanePath::Avx2)
            paths.push_back(WideLanePath::Avx2);
        for (const WideLanePath path : paths) {
            for (const Way way : {Way::OneAfterAnother, Way::SideBySide}) {
                forceWideLanePath(path);
                const std::vector<float> staged = renderAll(way);
                forceWideLanePath(detected);
                ASSERT_EQ(staged.size(), sampled.size());
                for (size_t i = 0; i < staged.size(); i++)
                    ASSERT_EQ(0, memcmp(&staged[i], &sampled[i], sizeof(float)))
                        << "mode " << section.mode << (section.routedFilters ? " routed" : " fixed")
                        << (section.secondOscillator ? "" : ", one oscillator") << (section.sync ? "" : ", no sync")
                        << ", waveforms " << section.waveform << " " << section.thirdWaveform
                        << " shape " << section.shape << " level " << section.level << " transpose "
                        << section.transpose << " detune " << section.detune << ", " << (path == WideLanePath::Avx2 ? "AVX2" : "SSE2")
                        << (way == Way::SideBySide ? " side by side" : " one after another") << ", value " << i
                        << ": " << staged[i] << " vs " << sampled[i];
                if (section.level != 0.0f || section.stringLevel > 0.0f) {
                    EXPECT_NE(staged[1500], section.blockStart); // the voices sound
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DepthListsNoisesAndSections, StagedRender,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Bool(), ::testing::Values(3, 2, 1),
                                            ::testing::Bool()));

} // namespace
