/*
 * Follows a synthesizer voice from creation through rendering to its end, using a fixture that
 * holds the patch, the channel LFOs, the voice pool and the random sequences. Settings go into the
 * patch before makeVoice, since creation fixes the increments, draws the starting phases and
 * decides whether the voice gets LFOs of its own. render then adds samples to the caller's buffer,
 * and release closes the gate so that isFinished can become true once the amplitude is low enough.
 * Many checks are exact, so the order of random draws and of floating-point steps matters.
 */
#include "voicefixture.h"

#include "liborvex/oscillator.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace VoiceTesting;

namespace {

using VoiceTest = VoiceFixture;

TEST_F(VoiceTest, IncrementsFollowKeyTransposeAndDetune)
{
    struct Case {
        int key;
        double hertz;
    };
    // An increment is the part of a cycle covered per sample, so multiplying by 44100 gives hertz.
    // Key 81 is twelve above 69 and has twice its frequency, 694.82 against 347.41.
    for (const Case c : {Case{69, 347.41}, Case{60, 206.57}, Case{81, 694.82}, Case{0, 6.4554}}) {
        auto voice = makeVoice(c.key);
        EXPECT_NEAR(voice->increment[0] * 44100.0, c.hertz, 0.005) << "key " << c.key;
    }
    EXPECT_NEAR(makeVoice(69)->increment[0], 0.0077778 + 0.0001, 1e-7);
    // powf(1.0594631f, 69) is 53.817543 in single precision; the product with the key-0 step is double.
    EXPECT_EQ(makeVoice(69)->increment[0], 0x1.ae8a54p+5 * (0.014637986568754417 / 100.0));
    // A quarter semitone down makes the exponent 68.75. The power is taken in double and then
    // rounded to float before the product, and the exact comparison depends on that rounding.
    patch.osc1Detune = -0.25f;
    EXPECT_EQ(makeVoice(69)->increment[0], static_cast<double>(static_cast<float>(pow(static_cast<double>(1.0594631f), 68.75))) *
                                               (0.014637986568754417 / 100.0));
    patch.osc1Detune = 0.0f;

    // Key 57 with oscillator 2 up 12 lands on key 69. Oscillator 3 has -12 transpose and +12
    // detune, which cancel and leave it at key 57.
    auto reference = makeVoice(69);
    patch.osc2Transpose = 12;
    patch.osc3Transpose = -12;
    patch.osc3Detune = 12.0f;
    auto transposed = makeVoice(57);
    EXPECT_EQ(transposed->increment[1], reference->increment[0]);
    EXPECT_EQ(transposed->increment[2], makeVoice(57)->increment[0]);
    EXPECT_NEAR(transposed->increment[1] / transposed->increment[0], 2.0, 1e-5); // 1.0594631f^12 is not quite 2
}

TEST_F(VoiceTest, PhasesComeFromTheVoiceSequenceAndSerialsCount)
{
    auto first = makeVoice();
    // The first draw is 16807 / 2^31, and half of it is about 65.65 steps of 2^-24. That is the
    // float spacing just above 0.5, so the sum rounds to 66 steps.
    EXPECT_EQ(first->phase[0], 0.5 + 66.0 / 16777216.0); // 0.5000039
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(first->phase[k], static_cast<double>(unipolarValue(k + 1))) << "oscillator " << k;
    auto second = makeVoice();
    // A voice takes three draws, one for each oscillator, so the second voice continues with draws
    // 4 to 6.
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(second->phase[k], static_cast<double>(unipolarValue(k + 4))) << "oscillator " << k;
    EXPECT_EQ(second->serial, first->serial + 1);
    EXPECT_TRUE(first->gate);
    EXPECT_EQ(first->amplitude, 1.0f);
}

TEST_F(VoiceTest, LegatoVoiceTakesOverPhasesAndGlidesFromThePreviousPitch)
{
    patch.osc2Waveform = 3;
    patch.osc2Transpose = 7;
    const float sustain[4] = {0.6f, 0.25f, 0.125f, 0.75f};
    for (int e = 0; e < 4; e++)
        patch.envelopes[e][EnvelopeStage::Sustain] = sustain[e];
    patch.modulatorMask = 0xF;
    auto previous = makeVoice(60);
    // Rendering 37 samples moves the phases off their starting values, so phases taken over can be
    // told from phases drawn anew.
    std::vector<float> out(37);
    previous->render(out.data(), 37, 0);
    previous->release();

    const int32_t voiceState = sequences.voice.state;
    auto voice = makeVoice(72, 1.0f, previous.get());
    EXPECT_EQ(sequences.voice.state, voiceState); // no phases drawn
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(voice->phase[k], previous->phase[k]);
    // The envelopes of a legato voice skip the earlier stages and begin at their sustain level.
    for (int e = 0; e < 4; e++) {
        EXPECT_EQ(voice->envelopes[e].stage, EnvelopeStage::Sustain);
        EXPECT_EQ(voice->envelopes[e].level, sustain[e]);
    }
    EXPECT_EQ(voice->glideProgress, 1.0);

    // The first sample is computed at the old phases; the first step is the old increment.
    const double startPhase = voice->phase[1];
    float sample = 0.0f;
    voice->render(&sample, 1, 0);
    EXPECT_EQ(voice->oscOutput[1], waveform(startPhase, 3, 0.0f, sequences.noise));
    EXPECT_NEAR(voice->phase[1] - startPhase, previous->increment[1], 1e-15);
    EXPECT_EQ(voice->envelopes[0].level, sustain[0]);

    // Then the step approaches the voice's own: 1 + ratio x 0.9^m after m samples.
    const double ratio = voice->glideRatio[0];
    // The ratio is old pitch over new pitch, minus 1. Key 60 runs at half the speed of key 72, so
    // it is -0.5, and the first step, increment * (1 - 0.5), equals the old increment.
    EXPECT_NEAR(ratio, -0.5, 1e-6);
    // Starting from 0.9 as a double would differ from the float by about 2e-8, far more than the
    // 1e-14 tolerance allows.
    double factor = 0.9f; // glideFactor is a float
    for (int m = 1; m < 80; m++) {
        const double before = voice->phase[0];
        voice->render(&sample, 1, 0);
        double step = voice->phase[0] - before;
        // The phase wrapped during this sample, so the missing whole cycle is added back.
        if (step < 0)
            step += 1.0;
        EXPECT_NEAR(step, voice->increment[0] * (ratio * factor + 1.0), 1e-14) << "sample " << m;
        factor *= 0.9f;
    }
}

// Renders a voice of the current patch for 1000 samples in chunks of the given sizes,
// releasing it at sample 600 and reading the channel LFOs at each chunk's block position.
std::vector<float> renderInChunks(VoiceFixture& fixture, const std::vector<int>& chunks,
                                  const std::function<VoicePtr()>& make)
{
    // The voice draws its phases, and later its noise, from these sequences. The reset has to come
    // before make() so that separate runs receive the same draws.
    fixture.resetSequences();
    auto voice = make();
    std::vector<float> out(1000, 0.0f);
    int position = 0;
    size_t next = 0;
    while (position < 1000) {
        int n = chunks[next % chunks.size()];
        next++;
        // The release happens between two render calls, so a chunk is cut short to end exactly at
        // sample 600. With chunks of 64, the one starting at 576 shrinks to 24.
        if (position < 600 && position + n > 600)
            n = 600 - position;
        if (position + n > 1000)
            n = 1000 - position;
        voice->render(out.data() + position, n, position);
        position += n;
        if (position == 600)
            voice->release();
    }
    return out;
}

TEST_F(VoiceTest, RenderingInSmallerCallsGivesTheSameSamples)
{
    patch.osc1Waveform = 3;
    patch.osc2Waveform = 2;
    patch.osc2Sync = 1;
    patch.osc2Level = 0.5f;
    patch.osc2Transpose = 5;
    patch.osc3Waveform = 5;
    patch.osc3Level = 0.2f;
    patch.stringLevel = 0.7f;
    patch.stringFilterMix = 0.5f;
    patch.oscStringBalance = 0.3f;
    patch.filterMode = 2;
    patch.voiceDistortion = 1;
    patch.voiceDistortionDrive = 0.2f;
    patch.voiceDistortionClipSpeed = 0.4f;
    patch.filter2FollowsFilter1 = 1;
    patch.envelopes[0][0] = 0.01f;
    patch.envelopes[0][1] = 0.001f;
    patch.envelopes[0][2] = 0.5f;
    patch.envelopes[0][3] = 0.002f;
    patch.envelopes[1][0] = 0.003f;
    route(ModulationTarget::Amplitude, ModulationSource::Envelope1, 1.0f);
    route(ModulationTarget::Osc3Amplitude, ModulationSource::Envelope2, 1.0f);
    route(ModulationTarget::Osc2Pitch, ModulationSource::Lfo2, 0.5f);
    route(ModulationTarget::Depth1, ModulationSource::Osc1, 0.5f);
    route(ModulationTarget::Osc1Shape, ModulationSource::Envelope2, 0.7f, 1);

    struct Setup {
        const char* name;
        bool lfo1RateRouted;
    };
    // The patch is not reset between the setups. The second keeps the routings of the first and
    // adds the rate routing, along with another cutoff routing.
    for (const Setup setup : {Setup{"channel LFO 1, own random LFO 2", false}, Setup{"rate-routed LFO 1", true}}) {
        if (setup.lfo1RateRouted)
            route(ModulationTarget::Lfo1Rate, ModulationSource::Envelope2, 0.3f);
        patch.lfo2PerVoice = 1;
        patch.lfo2Waveform = 6;
        patch.lfo2Rate = 0.01f;
        patch.lfo1Waveform = 4;
        route(ModulationTarget::Filter1Cutoff, ModulationSource::Lfo1, 0.2f);
        channelLfos[0].rate = 0.003f;
        channelLfos[0].waveform = 4;
        // The voices read the channel LFOs from these buffers by block position, so both must be
        // filled for the full 1000 samples before rendering starts.
        channelLfos[0].generate(1000);
        channelLfos[1].generate(1000);
        auto make = [this] { return makeVoice(64, 0.8f); };
        // The reference uses as few calls as the release at 600 permits.
        const std::vector<float> whole = renderInChunks(*this, {600, 400}, make);
        for (const std::vector<int>& chunks : {std::vector<int>{1}, {7, 100, 13, 379}, {64}}) {
            const std::vector<float> split = renderInChunks(*this, chunks, make);
            int mismatches = 0;
            for (int i = 0; i < 1000; i++)
                mismatches += split[i] != whole[i];
            EXPECT_EQ(mismatches, 0) << setup.name << ", chunks from " << chunks[0];
        }
        float energy = 0;
        for (float v : whole)
            energy += std::fabs(v);
        // Guards against a match between runs that are silent.
        EXPECT_GT(energy, 1.0f) << setup.name;
    }
}

TEST_F(VoiceTest, EmptyAmplitudeListSoundsUnscaledAndEndsRightAfterRelease)
{
    patch.osc1Waveform = 2;
    auto voice = makeVoice(60, 0.5f);
    voice->phase[0] = 0.25;
    float out[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    voice->render(out, 4, 0);
    // Waveform 2 gives 1 at these phases, so the voice adds 1 * velocity 0.5 * 0.2 = 0.1 to the
    // 0.25 already in the buffer.
    for (float v : out)
        EXPECT_EQ(v, 0.25f + 0.1f);
    // With nothing routed to it the amplitude ends at 0 although the sound was not scaled by it.
    // The open gate alone keeps the voice alive, so the release ends it at once.
    EXPECT_EQ(voice->amplitude, 0.0f);
    EXPECT_FALSE(voice->isFinished());
    voice->release();
    EXPECT_TRUE(voice->isFinished());
}

TEST_F(VoiceTest, FinishedOnceReleasedAndTheAmplitudeIsAtMostAThousandth)
{
    struct Case {
        bool gate;
        float amplitude;
        bool finished;
    };
    // The limit is inclusive, so 0.001 finishes and 0.0011 does not. Negative amplitudes count as
    // low, a NaN fails the comparison and keeps the voice going, and an open gate prevents
    // finishing at any amplitude listed.
    const Case cases[] = {
        {false, 0.001f, true}, {false, 0.0011f, false}, {false, 0.0f, true}, {false, -0.5f, true},
        {false, NAN, false},   {true, 0.0f, false},     {true, 0.001f, false},
    };
    auto voice = makeVoice();
    for (const Case& c : cases) {
        voice->gate = c.gate;
        voice->amplitude = c.amplitude;
        EXPECT_EQ(voice->isFinished(), c.finished) << "gate " << c.gate << " amplitude " << c.amplitude;
    }
}

TEST_F(VoiceTest, RoutedAmplitudeEndsTheVoiceWhenItsEnvelopeHasFallen)
{
    // These settings are exact in binary, so after the release the level goes from 0.5 through
    // 0.25 to exactly 0.
    patch.envelopes[0][0] = 0.5f;
    patch.envelopes[0][1] = 0.5f;
    patch.envelopes[0][2] = 0.5f;
    patch.envelopes[0][3] = 0.25f;
    route(ModulationTarget::Amplitude, ModulationSource::Envelope1, 1.0f);
    auto voice = makeVoice();
    float out[8] = {};
    voice->render(out, 4, 0);
    voice->release();
    EXPECT_FALSE(voice->isFinished()); // 0.5
    voice->render(out, 2, 0);           // stage switch, then 0.25
    EXPECT_FALSE(voice->isFinished());
    voice->render(out, 1, 0); // 0
    EXPECT_TRUE(voice->isFinished());
}

TEST_F(VoiceTest, HardSyncRestartsOscillatorTwoWhenOscillatorOneWraps)
{
    for (bool sync : {true, false}) {
        patch.osc2Waveform = 3;
        patch.osc2Sync = sync;
        auto voice = makeVoice();
        // Half a step below 1, oscillator 1 must wrap within a single sample and land near half an
        // increment. Oscillator 2 starts at 0.3, too far from 1 to wrap by itself, so a phase of 0
        // can only come from the sync.
        voice->phase[0] = 1.0 - voice->increment[0] * 0.5;
        voice->phase[1] = 0.3;
        float out[2] = {};
        voice->render(out, 1, 0);
        EXPECT_LT(voice->phase[0], voice->increment[0]);
        if (sync) {
            EXPECT_EQ(voice->phase[1], 0.0);
            voice->render(out + 1, 1, 1);
            EXPECT_EQ(voice->oscOutput[1], -1.0f); // the saw at phase 0
        } else {
            EXPECT_EQ(voice->phase[1], 0.3 + voice->increment[1]);
        }
    }
}

TEST_F(VoiceTest, PitchRoutingWorksInSemitones)
{
    makeEnvelope1Constant();
    struct Case {
        float semitones;
        double stepRatio;
    };
    // The step is scaled by 2^(S/12): 12 semitones double it and 7 give about 1.4983. At -100000
    // the power underflows to 0.
    for (const Case c : {Case{12.0f, 2.0}, Case{-12.0f, 0.5}, Case{7.0f, 1.4983070768766815}, Case{-100000.0f, 0.0}}) {
        // Without this the depths of the earlier cases would still be in the list.
        patch.modulations[ModulationTarget::Osc1Pitch].clear();
        route(ModulationTarget::Osc1Pitch, ModulationSource::Envelope1, c.semitones);
        auto voice = makeVoice();
        // Far enough below 1 that even a doubled step does not wrap, so the plain difference of
        // phases is the step.
        voice->phase[0] = 0.125;
        float out = 0.0f;
        voice->render(&out, 1, 0);
        EXPECT_NEAR(voice->phase[0] - 0.125, voice->increment[0] * c.stepRatio, 1e-15) << c.semitones;
        if (c.stepRatio == 0.0) {
            EXPECT_EQ(voice->phase[0], 0.125); // a step that is not above 0 leaves the phase still
        }
    }
}

TEST_F(VoiceTest, StringAdvancesOnlyWithALevelAboveZero)
{
    for (float level : {0.0f, -0.5f, 0.5f}) {
        patch.stringLevel = level;
        auto voice = makeVoice(57);
        std::vector<float> before(voice->string.loop, voice->string.loop + VoiceStringHelper::storageLength);
        // Sixteen ticks cannot bring endA round a loop of 124 elements, so an unchanged pointer
        // means that the string did not advance.
        const float* endA = voice->string.endA;
        float out[16] = {};
        voice->render(out, 16, 0);
        const bool untouched =
            endA == voice->string.endA &&
            std::memcmp(before.data(), voice->string.loop, before.size() * sizeof(float)) == 0;
        EXPECT_EQ(untouched, level <= 0.0f) << "level " << level;
        EXPECT_EQ(voice->string.length, 124); // tuned to key 57
    }
}

TEST_F(VoiceTest, BalanceCrossfadesOscillatorsAndString)
{
    patch.osc1Waveform = 2;
    patch.stringLevel = 1.0f;
    struct Case {
        float balance;
        bool oscillatorHeard;
        bool stringHeard;
    };
    for (const Case c : {Case{1.0f, false, true}, Case{-1.0f, true, false}}) {
        patch.oscStringBalance = c.balance;
        auto voice = makeVoice(57);
        voice->phase[0] = 0.25;
        float out[40] = {};
        voice->render(out, 40, 0);
        float stringOnly[40] = {};
        {
            // A second string, tuned with the voice's increment and plucked at the same velocity,
            // replays what the voice's own string should have produced. The voice's string has
            // already moved on and cannot be used for this.
            VoiceStringHelper string(&patch);
            string.tune(voice->increment[0]);
            string.pluck(1.0f);
            for (int i = 0; i < 40; i++)
                stringOnly[i] = 0.2f * string.tick();
        }
        bool matchesString = true;
        for (int i = 0; i < 40; i++)
            matchesString = matchesString && out[i] == stringOnly[i];
        EXPECT_EQ(matchesString, !c.oscillatorHeard) << "balance " << c.balance;
        if (!c.stringHeard) {
            // At balance -1 only the oscillator is left: waveform 2 gives 1 at phase 0.25, times
            // the output factor of 0.2.
            EXPECT_EQ(out[0], 0.2f);
        }
    }
}

TEST_F(VoiceTest, LfoValuesComeFromTheChannelOrTheVoicesOwnLfo)
{
    channelLfos[0].waveform = 3;
    channelLfos[0].rate = 0.01f;
    channelLfos[0].generate(100);
    patch.modulatorMask = ModulationSource::Lfo1;
    {
        auto voice = makeVoice();
        EXPECT_FALSE(voice->hasOwnLfo[0]);
        EXPECT_EQ(voice->ownLfo[0], nullptr);
        float out[10] = {};
        voice->render(out, 10, 50);
        // Ten samples from block position 50 read buffer elements 50 to 59, and the value from the
        // last sample stays in lfoValue.
        EXPECT_EQ(voice->lfoValue[0], channelLfos[0].buffer[59]);
        EXPECT_EQ(voice->lfoValue[1], 0.0f); // mask bit clear
    }
    {
        patch.lfo1PerVoice = 1;
        patch.lfo1Rate = 0.25f;
        patch.lfo1Waveform = 3;
        auto voice = makeVoice();
        ASSERT_TRUE(voice->hasOwnLfo[0]);
        EXPECT_EQ(voice->ownLfo[0]->phase, 0.0f);
        float out[3] = {};
        // The block position does not shift an LFO of the voice's own; three steps of 0.25 from
        // phase 0 count from the voice's start.
        voice->render(out, 3, 50);
        EXPECT_EQ(voice->lfoValue[0], -0.5f); // its own saw at phase 0.75
    }
    {
        // Rate routing gives a voice its own LFO even when the patch does not ask for one;
        // it starts at the channel LFO's phase and steps at lfoRate x 10^7^S.
        patch.lfo1PerVoice = 0;
        patch.lfo1Rate = 0.0001f;
        makeEnvelope1Constant();
        route(ModulationTarget::Lfo1Rate, ModulationSource::Envelope1, 0.5f);
        // Set before makeVoice, because the phase is taken over when the voice is created.
        channelLfos[0].phase = 0.375f;
        const int32_t lfoState = sequences.lfo.state;
        auto voice = makeVoice();
        // Creating the one LFO of its own takes one draw from the LFO sequence. The product is
        // formed unsigned, where overflow wraps, because signed overflow is undefined.
        EXPECT_EQ(sequences.lfo.state, static_cast<int32_t>(static_cast<uint32_t>(lfoState) * 16807u));
        ASSERT_TRUE(voice->hasOwnLfo[0]);
        EXPECT_FALSE(voice->hasOwnLfo[1]);
        EXPECT_EQ(voice->ownLfo[0]->phase, 0.375f);
        float out[1] = {};
        voice->render(out, 1, 0);
        // The constant envelope times depth 0.5 gives S = 0.5, so the rate is 0.0001 * 10^3.5,
        // about 0.316.
        EXPECT_NEAR(voice->ownLfo[0]->rate, 0.31622777f, 1e-6f);
        EXPECT_NEAR(voice->ownLfo[0]->phase, 0.375f + 0.31622777f, 1e-6f);
        EXPECT_EQ(voice->lfoValue[0], voice->ownLfo[0]->buffer[0]);
    }
}

TEST_F(VoiceTest, OscillatorsTwoAndThreeAreSkippedWithWaveformZero)
{
    patch.osc2Level = 1.0f;
    patch.osc3Level = 1.0f;
    patch.osc1Waveform = 2;
    patch.osc3Waveform = 5;
    auto voice = makeVoice();
    // A planted value that has to survive: a skipped oscillator leaves its stored output alone,
    // and despite its level of 1 that output is not mixed in.
    voice->oscOutput[1] = 0.75f;
    voice->phase[0] = 0.25;
    const int32_t noiseState = sequences.noise.state;
    float out = 0.0f;
    voice->render(&out, 1, 0);
    EXPECT_EQ(voice->oscOutput[1], 0.75f);
    EXPECT_NE(sequences.noise.state, noiseState); // oscillator 3 drew its noise
    EXPECT_EQ(out, 0.2f * (1.0f + voice->oscOutput[2]));
}

// A sine at level +0 or -0 adds only a signed zero; its sign shows in a sample that starts
// at -0. The bits equal level x sine at phases on both sides of pi, at pi, at 0 and where
// the angle rounds to 2 pi, with and without a routing that reads the oscillator.
TEST_F(VoiceTest, SilentSineKeepsTheSignOfItsZero)
{
    patch.osc1Waveform = waveSine;
    const double phases[] = {0.0, 0.1, 0.25, 0.4999999, 0.5, 0.5000001, 0.75, 0.9999999, 0.99999999};
    // The unrouted pass comes first because the routing, once added, stays in the patch. Its depth
    // of 0 makes the voice read oscillator 1 without changing the resonance.
    for (bool routed : {false, true}) {
        if (routed)
            route(ModulationTarget::Filter1Resonance, ModulationSource::Osc1, 0.0f);
        for (float level : {0.0f, -0.0f}) {
            patch.osc1Level = level;
            for (double p : phases) {
                auto voice = makeVoice();
                voice->phase[0] = p;
                // Adding +0 to -0 gives +0, while adding -0 keeps -0, so this start makes the sign
                // of the added zero visible.
                float out = -0.0f;
                voice->render(&out, 1, 0);
                // At level +0 and phase 0.75 the sine is negative, the product is -0 and the
                // sample stays -0. At phase 0.25 the product is +0 and the sample becomes +0.
                const float expected = -0.0f + 0.2f * (level * waveform(p, waveSine, 0.0f, sequences.noise));
                EXPECT_EQ(std::signbit(out), std::signbit(expected)) << "level " << level << " phase " << p;
                // Float equality ignores the sign of zero, so this checks only that nothing
                // audible was added.
                EXPECT_EQ(out, 0.0f);
            }
        }
    }
}

} // namespace
