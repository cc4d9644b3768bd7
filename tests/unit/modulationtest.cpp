#include "voicefixture.h"

#include <cmath>
#include <string>

using namespace VoiceTesting;

namespace {

const char* const depthFailure = "At src/libs/orvex/liborvex/voice.cpp:880:\n"
                                 "srcMod.depthSource < sizeof(modulatedModulationDepth)/sizeof(float)";
const char* const sourceFailure = "At src/libs/orvex/liborvex/voice.cpp:916:\n"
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

} // namespace
