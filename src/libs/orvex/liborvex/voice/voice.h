#pragma once
// One sounding note of an instrument channel: four envelopes, two LFO values, the routing,
// three oscillators and a plucked string, the filter section, amplitude and velocity, then
// the phase advance with glide and hard sync. The patch is read live, never copied.
#include "liborvex/voice/envelope.h"
#include "liborvex/voice/lfo.h"
#include "liborvex/voice/modulationlink.h"
#include "liborvex/track/patch.h"
#include "liborvex/voice/voicefilter.h"
#include "liborvex/voice/voicestringhelper.h"

ORVEX_BEGIN

constexpr int oscillatorCount = 3;
constexpr int lfoCount = 2;
constexpr int depthValueCount = 4;

// What the staged render of a group of voices works in: each voice's recorded sources, its
// lists' sums, phases and mix for a stage, and the filter sections' lanes. About 0.4 MB, so it
// lives with a channel's voices instead of on the render call's stack (a host's audio thread
// may have a small one). A group's work is done before the next group's starts, so the voices
// of a channel share one.
struct VoiceGroupWork;
// Null for a copy of the engine built for plain paths, which never renders in stages.
VoiceGroupWork* newVoiceGroupWork();
void deleteVoiceGroupWork(VoiceGroupWork* work);
// What the chained render of one voice works in (voicechainedwork.h), inside a channel's group
// work.
struct ChainedStageWork;
ChainedStageWork& chainedWorkOf(VoiceGroupWork& work);

// What a voice works in without owning it, so that building one allocates nothing: the 21
// routing lists, with room for the patch's entries (the voice empties them and resolves
// into them), a block of scratch for each own LFO, its channel's group work, and its engine's
// sequences (its serial, its start phases, its own LFOs' and its noise's draws). An own LFO's
// values are generated and read within one render call, so voices that render one after
// another can share it.
struct VoiceStorage {
    RoutingList* routing;
    float* lfoScratch[2];
    VoiceGroupWork* groupWork;
    EngineSequences* sequences;
};

class Voice {
public:
    // Samples per stage of the staged render.
    static constexpr int stageLength = VoiceFilter::stageLength;
    // The longest list the staged render combines ahead; a voice with a longer one renders
    // sample by sample.
    static constexpr int maxStagedEntries = 16;

    // channelLfos: the owning channel's two LFOs. previous: the voice a mono channel has
    // just released, which this one continues legato, or null.
    Voice(const VoiceStorage& storage, Patch* patch, Lfo* channelLfos, int key, float velocity, int voiceArg,
          const Voice* previous);
    ~Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // Adds n samples of the voice to out; blockOffset is the position of out[0] in the block.
    void render(float* out, int n, int blockOffset);
    // The same for each of `count` voices of one channel in turn, with the same bits as their
    // render calls one after the other; up to groupSize voices that render in stages render
    // side by side.
    static void renderInOrder(Voice* const* voices, int count, float* out, int n, int blockOffset);
    static constexpr int groupSize = wideLaneCount;
    void release() { gate = false; }
    // After the release, once a sample's routed amplitude is at or below 0.001 (never NaN).
    bool isFinished() const { return !gate && amplitude <= 0.001f; }

    unsigned serial;
    int key;
    float velocity;
    Patch* patch;
    Lfo* channelLfos;
    bool gate;
    double phase[oscillatorCount];
    double increment[oscillatorCount];
    float oscOutput[oscillatorCount]; // left as it was while nothing reads it and only its sign counts
    bool oscillatorIsSource[oscillatorCount]; // whether a routing entry reads oscOutput[k]
    unsigned oscillatorReaders[oscillatorCount]; // bit t set when list t reads oscOutput[k]
    bool depthsReadDepths; // a depth list's entry takes its depth from a depth value
    RoutingList* routing; // modulationListCount lists, in the voice's storage
    unsigned routedTargets; // bit t set when routing[t] has entries; fixed once resolved
    bool listsFitStages;    // no list is longer than maxStagedEntries
    bool depthsComputed;    // a sample has run, so every depth value without a list holds 1
    int modulatorMask;
    float lfoValue[lfoCount];
    float modulatedModulationDepth[depthValueCount];
    Lfo* ownLfo[lfoCount];
    bool hasOwnLfo[lfoCount];
    float amplitude;
    double glideProgress;
    double glideRatio[oscillatorCount];
    // The semitone ratio of each oscillator's last pitch sum, whose bits are pitchSumBits:
    // the power is computed again only when the sum changes.
    unsigned pitchSumBits[oscillatorCount];
    double pitchRatio[oscillatorCount];
    // The same for the power of each routed LFO rate's last sum (rateSet: one is computed).
    unsigned rateSumBits[lfoCount];
    float ratePower[lfoCount];
    bool rateSet[lfoCount];
    VoiceFilter filter;
    VoiceStringHelper string;
    Envelope envelopes[envelopeCount];
    Random* noise; // the engine's noise sequence (after the rest, which the render reads more)
    VoiceGroupWork* groupWork; // where the staged render of the voice's group works

private:
    // The three ways a call renders. Each gives the bits of the per-sample path, which takes
    // the steps of every sample in the order of the rules; a call takes the fastest one whose
    // needs it meets (choosePath decides, once per call):
    //
    //   path        what the call needs
    //   PerSample   nothing; the only path of a copy built for plain paths (policy.h)
    //   Staged      no oscillator output is a modulation source, no LFO is stepped at a routed
    //               rate, no list is longer than maxStagedEntries; the oscillators run along
    //               each stage only while at most one of them draws
    //   SideBySide  Staged, no oscillator draws but one of noise, no own LFO (its values live
    //               in scratch the voices share); and in renderInOrder the patch of the group
    //               it joins
    //   Chained     not Staged, but no list is longer than maxStagedEntries, at most one
    //               oscillator draws, no depth or LFO rate list reads an oscillator, and the
    //               oscillators can run along the stage one after another: none reaches its own
    //               pitch, shape or gain list, by itself or through others (chainOrder)
    //
    // An oscillator draws when its waveform takes random values or keeps state from sample to
    // sample (drawsOrKeepsState in oscillator.h: today noise alone). Its samples must come in
    // the order the per-sample path computes them, so a new waveform of that sort must answer
    // true there. Noise takes one value of the noise sequence at every sample, so side by
    // side each voice draws from its own copy of the sequence, started where the voices
    // before it in the group leave it.
    enum class RenderPath : unsigned char { PerSample, Staged, SideBySide, Chained };

    // What one render call reads once: the patch values, gains and LFO sources.
    struct CallSettings {
        float outputGain;
        const float* lfoValues[lfoCount]; // where each LFO value is read when not generated per sample
        // What each LFO value takes at a sample: nothing (the voice does not use it), a read
        // of lfoValues, or a step of the own LFO at its routed rate.
        enum class LfoStep : unsigned char { Unused, Read, RoutedRate };
        LfoStep lfoStep[lfoCount];
        float lfoRate[lfoCount];
        float oscillatorGain;
        float stringGain;
        int oscillatorWaveform[oscillatorCount];
        float oscillatorShape[oscillatorCount];
        float oscillatorLevel[oscillatorCount];
        // A sine at level 0 that nothing routes and no gain list scales adds a zero whose
        // sign is all that counts: it is taken from the angle, without the sine.
        bool onlySineSign[oscillatorCount];
        // Whether the depth values need the step this call: not once every one without a
        // list holds its 1 and no depth list has entries.
        bool computeDepths;
        bool pitchRouted; // any pitch list has entries
        unsigned runningEnvelopes; // the envelope bits of modulatorMask
        bool gate;
        bool sync;
        float glideFactor;
        bool glideSettled; // the glide multiplies every step by exactly 1 this call
        // How the call renders (choosePath).
        RenderPath path;
        // In the staged render, the oscillators run one after the other along each stage.
        bool oscillatorsAlong;
        int noiseDraws; // the values each sample takes from the noise sequence
        // In the chained render, the order in which the oscillators run along a stage.
        int chain[oscillatorCount];
    };
    struct StageSources;
    struct StagedLists;

    void resolveRouting();
    void prepareCall(CallSettings& call, int n, int blockOffset);
    // Sets call.path and call.oscillatorsAlong from the rest of the call's settings.
    void choosePath(CallSettings& call) const;
    // Whether the call can render chained, its oscillators' order into call.chain.
    bool chainOrder(CallSettings& call) const;

    // The steps of one sample, in the order they run; the sound steps read the lists through
    // `lists` (LiveLists, or the sums of the staged render).
    void updateModulators(const CallSettings& call, int j);
    void updateModulatedDepths(const CallSettings& call);
    template <typename Lists>
    float oscillatorMix(const CallSettings& call, const Lists& lists, const double* p);
    // level x oscillator k
    template <typename Lists>
    float oscillatorTerm(int k, const CallSettings& call, const Lists& lists, double p);
    template <typename Lists>
    float addString(float mix, const CallSettings& call, const Lists& lists);
    template <typename Lists>
    float applyAmplitude(float y, const Lists& lists);
    template <typename Lists>
    void pitchFactors(double* factor, const CallSettings& call, const Lists& lists);
    bool routed(int target) const { return (routedTargets >> target) & 1u; }
    void advancePhases(const double* pitchFactor, const CallSettings& call);
    void advancePhasesOf(double* p, double& progress, const double* pitchFactor, const CallSettings& call) const;
    // stepped: the stage's phases of every oscillator the mix reads are in phases already (and
    // phase after them), taken side by side with other voices' by phasesSideBySide.
    void phasesAtFixedSteps(const CallSettings& call, double (*phases)[stageLength], int m, bool stepped);
    // Oscillator 1 steps alone at fixed steps: no pitch list, the glide settled, oscillators 2
    // and 3 silent. Nothing reads a silent oscillator's phase (a waveform code is no
    // controller target, and a legato voice hands its phases to a voice of the same patch).
    static bool firstStepsAlone(const CallSettings& call)
    {
        return !call.pitchRouted && call.glideSettled && call.oscillatorWaveform[1] == 0 &&
               call.oscillatorWaveform[2] == 0;
    }
    // The steps after the depths in the sample-by-sample render; returns the sample times the
    // output gain.
    float soundSample(const CallSettings& call);

    // Oscillator k's sample at phase p with its routed shape and gain; also stored as the
    // modulation source oscOutput[k].
    template <typename Lists>
    float oscillator(int k, int code, float shape, const Lists& lists, double p);
    // The same for a waveform code known at compile time.
    template <int Code, typename Lists>
    float oscillatorOf(int k, float shape, const Lists& lists, double p);
    template <typename Lists>
    float routedShape(int k, float shape, const Lists& lists) const;
    // level x oscillator k's sine, for a level of +-0 whose product only keeps a sign.
    template <typename Lists>
    float silentSine(int k, float level, float shape, const Lists& lists, double p);

    struct StageWork;
    friend struct VoiceGroupWork;
    // The calls of `size` voices (one unless they render side by side), prepared.
    static void renderPrepared(Voice* const* group, const CallSettings* calls, int size, float* out, int n);
    void renderPerSample(const CallSettings& call, float* out, int n);
    void renderChained(const CallSettings& call, float* out, int n);
    // The chained render's steps of a stage (voicechained.cpp).
    void recordChainedModulators(const CallSettings& call, ChainedStageWork& work, int first, int m);
    void combineChained(const CallSettings& call, ChainedStageWork& work, unsigned lists, int m);
    void chainedPhases(unsigned oscillators, const CallSettings& call, ChainedStageWork& work, int m);
    void steadyPhases(unsigned oscillators, ChainedStageWork& work, int m);
    void chainedOscillator(int k, const CallSettings& call, ChainedStageWork& work, int m);
    void chainedMix(const CallSettings& call, ChainedStageWork& work, int m);
    // The routed LFO rate's power of the sum, computed again only when the sum changes.
    float ratePowerOf(int k, float sum);
    static void renderStaged(Voice* const* group, const CallSettings* calls, int size, float* out, int n);
    // The stage's envelope levels are recorded already.
    void prepareStage(const CallSettings& call, StageWork& work, unsigned soundLists, int first, int m);
    static unsigned phasesSideBySide(Voice* const* group, const CallSettings* calls, int size, StageWork* work, int m);
    void mixStage(const CallSettings& call, const StagedLists& lists, int m, float* mix, double (*phases)[stageLength],
                  bool stepped);
    // The glide's steps of m samples at fixed steps (phasesAtFixedSteps).
    void settleGlide(const CallSettings& call, int m);
    // Whether every voice of the group mixes oscillator 1 alone, stepping alone (firstStepsAlone),
    // a waveform in lanes at a fixed shape without a gain list, with the same waveform, shape,
    // level and gain, and no string: then firstWavesSideBySide makes their mixes.
    static bool firstWavesAlone(Voice* const* group, const CallSettings* calls, int size);
    // The mixes of m samples of such a group, straight into its columns of the filters' lanes;
    // the phases and oscillator outputs end as mixStage leaves them.
    static void firstWavesSideBySide(Voice* const* group, const CallSettings* calls, int size, WideLanes& lanes,
                                     int m);
    // Whether every voice of the group (three or more) mixes oscillators that all take the
    // lanes (a fixed or routed shape, no gain list, no sine that only adds its sign), each
    // stepping on its own at fixed steps, with the same waveforms, shapes, levels and gain,
    // and no string: then wavesSideBySide makes their mixes.
    static bool wavesAlone(Voice* const* group, const CallSettings* calls, int size);
    // The mixes of m samples of such a group, after the stage's lists, into the filters' input
    // lanes: the phases of every sounding oscillator side by side, then each oscillator's
    // waves in lanes; the phases and oscillator outputs end as mixStage leaves them.
    static void wavesSideBySide(Voice* const* group, const CallSettings* calls, const StageWork* work, int size,
                                VoiceGroupWork& groupWork, int m);
    // addStage of each of the group's voices in turn, from filtered samples in lanes.
    static void addStagesFromLanes(Voice* const* group, const CallSettings* calls, const StagedLists* lists,
                                   const WideLanes& filtered, int size, int m, float* out);
    void addStage(const CallSettings& call, const StagedLists& lists, const float* filtered, int m, float* out);
    void oscillatorAlong(int k, const CallSettings& call, StagedLists sample, const double* p, float* mix, int m);
    void recordDepths(StageSources& sources, int m);
    void holdSettledSources(const CallSettings& call, StageSources& sources, int length);
    void recordModulators(const CallSettings& call, StageSources& sources, int first, int m);
    // Where the stage recorded the values of a routing entry's source and depth (null for a
    // depth that is the patch's own).
    const float* stagedSource(const float* source, const StageSources& sources) const;
    const float* stagedDepth(const float* depth, const StageSources& sources) const;

    // Room for the own LFOs, built in place only when the voice runs them.
    alignas(Lfo) unsigned char ownLfoStorage[lfoCount][sizeof(Lfo)];
};

ORVEX_END
