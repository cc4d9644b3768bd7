/*
 * Builds a voice from a patch and turns it into samples, choosing per call how the samples are
 * computed. The constructor sets steps, phases, glide and private LFOs, and resolves the patch's
 * routing entries into pointers, so it settles once what may modulate what. Each render call then
 * passes through prepareCall, which snapshots the patch into a CallSettings and ends by choosing a
 * path; renderPrepared acts on that path. Voices share random sequences and scratch buffers, so
 * the order in which they are built, prepared and rendered affects the sound.
 */
#include "liborvex/voice/voice.h"

#include "liborvex/effects/mixfunctions.h"
#include "liborvex/voice/oscillator.h"
#include "liborvex/policy.h"
#include "liborvex/math/random.h"
#include "liborvex/voice/voicesamplesteps.h"

#include <new>

ORVEX_BEGIN

namespace {

// 2^(1/12) in single precision, and the phase step of key 0 (about 6.4554 Hz) in double.
constexpr float semitone = 1.0594631f;
constexpr double keyZeroStep = 0.014637986568754417 / 100.0;

// The pitch lists first, then every other list in index order.
constexpr int resolutionOrder[modulationListCount] = {
    ModulationTarget::Osc1Pitch,     ModulationTarget::Osc2Pitch,     ModulationTarget::Osc3Pitch,
    ModulationTarget::Filter1Cutoff, ModulationTarget::Filter1Resonance, ModulationTarget::Filter2Cutoff,
    ModulationTarget::Filter2Resonance, ModulationTarget::Amplitude,  ModulationTarget::Osc1Shape,
    ModulationTarget::Osc2Shape,     ModulationTarget::Osc3Shape,     ModulationTarget::Depth0,
    ModulationTarget::Depth1,        ModulationTarget::Depth2,        ModulationTarget::Depth3,
    ModulationTarget::Osc1Amplitude, ModulationTarget::Osc2Amplitude, ModulationTarget::Osc3Amplitude,
    ModulationTarget::StringAmplitude, ModulationTarget::Lfo1Rate,    ModulationTarget::Lfo2Rate,
};

// Adds as unsigned because signed overflow is undefined: INT_MAX plus 1 comes out as INT_MIN.
int wrappingSum(int a, int b) { return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b)); }

} // namespace

// The voice keeps pointers to the patch, the channel's LFOs and the sequences behind storage, so
// these must outlive it. The zero in pitchSumBits is the bit pattern of 0.0f and agrees with
// pitchRatio starting at semitoneRatio(0.0f); change the two together.
Voice::Voice(const VoiceStorage& storage, Patch* patch, Lfo* channelLfos, int key, float velocity, int voiceArg,
             const Voice* previous)
    : key(key), velocity(velocity), patch(patch), channelLfos(channelLfos), gate(true), phase{0.0, 0.0, 0.0},
      oscOutput{0.0f, 0.0f, 0.0f}, oscillatorIsSource{false, false, false}, oscillatorReaders{0, 0, 0}, depthsReadDepths(false),
      routing(storage.routing), routedTargets(0), listsFitStages(true), depthsComputed(false), modulatorMask(0),
      lfoValue{0.0f, 0.0f}, modulatedModulationDepth{0.0f, 0.0f, 0.0f, 0.0f},
      ownLfo{nullptr, nullptr}, hasOwnLfo{false, false}, amplitude(1.0f), glideProgress(0.0),
      glideRatio{0.0, 0.0, 0.0}, pitchSumBits{0, 0, 0},
      pitchRatio{semitoneRatio(0.0f), semitoneRatio(0.0f), semitoneRatio(0.0f)}, rateSumBits{0, 0},
      ratePower{0.0f, 0.0f}, rateSet{false, false}, string(patch),
      envelopes{Envelope(patch->envelopes[0]), Envelope(patch->envelopes[1]), Envelope(patch->envelopes[2]),
                Envelope(patch->envelopes[3])},
      noise(&storage.sequences->noise), groupWork(storage.groupWork)
{
    (void)voiceArg; // always 0: the voice starts and releases without delay
    // Takes the counter's value before raising it: a counter at 5 gives this voice serial 5 and
    // the next one 6.
    serial = storage.sequences->voiceSerial;
    storage.sequences->voiceSerial++;

    const int transpose[oscillatorCount] = {patch->osc1Transpose, patch->osc2Transpose, patch->osc3Transpose};
    const float detune[oscillatorCount] = {patch->osc1Detune, patch->osc2Detune, patch->osc3Detune};
    // Transpose and detune are both in semitones, so the step is keyZeroStep times the semitone
    // ratio to their sum with the key. Key 12 without either gives a ratio of about 2 and a step
    // of about 0.00029276 cycles per sample, an octave above key 0.
    for (int k = 0; k < oscillatorCount; k++) {
        const float t = static_cast<float>(wrappingSum(key, transpose[k])) + detune[k];
        increment[k] = static_cast<double>(fpow(semitone, t)) * keyZeroStep;
    }

    // A previous voice is read only during construction, so no pointer to it is kept. Its phases
    // carry over and no random value is drawn for them; without one, three values come off the
    // voice sequence, in oscillator order.
    if (previous) {
        glideProgress = 1.0;
        for (int k = 0; k < oscillatorCount; k++) {
            // The old step relative to the new one, less 1: gliding from 0.001 to 0.002 gives
            // -0.5, so at progress 1 a factor of 1 + progress x ratio is 0.5, the old pitch. Equal
            // steps give 0.
            glideRatio[k] = previous->increment[k] / increment[k] - 1.0;
            phase[k] = previous->phase[k];
        }
        for (int e = 0; e < envelopeCount; e++)
            envelopes[e].startLegato(patch->envelopes[e][EnvelopeStage::Sustain]);
    } else {
        for (int k = 0; k < oscillatorCount; k++)
            phase[k] = storage.sequences->voice.nextUnipolar();
    }

    // Must come before the LFO setup, which looks at the rate lists to decide whether an LFO has
    // to be private.
    resolveRouting();

    const bool perVoice[lfoCount] = {patch->lfo1PerVoice != 0, patch->lfo2PerVoice != 0};
    for (int k = 0; k < lfoCount; k++)
        hasOwnLfo[k] = perVoice[k] || !routing[rateList[k]].isEmpty();
    for (int k = 0; k < lfoCount; k++) {
        if (!hasOwnLfo[k])
            continue;
        // Built in place inside the voice, writing to a scratch buffer it does not own. start then
        // draws one value from the shared LFO sequence, LFO 1 before LFO 2, so swapping them would
        // change both first values.
        ownLfo[k] = new (ownLfoStorage[k]) Lfo(storage.lfoScratch[k]);
        ownLfo[k]->start(storage.sequences->lfo);
        // A rate-routed LFO starts where the channel's is, so it stays near it in phase.
        if (!routing[rateList[k]].isEmpty())
            ownLfo[k]->phase = channelLfos[k].phase;
    }

    // The string follows oscillator 1's step, including that oscillator's transpose and detune.
    string.tune(increment[0]);
    string.pluck(velocity);

    // Corner near 20 kHz: the stage only shapes, it does not darken.
    filter.distortion.filter.cutoff = 1.0f;
    filter.distortion.filter.resonance = 1.0f;
    filter.distortion.filter.updateCoefficients();
}

Voice::~Voice()
{
    // The LFOs were made with placement new, so they need an explicit destructor call and no
    // delete. LFOs that were not built are null and skipped.
    for (int k = 0; k < lfoCount; k++)
        if (ownLfo[k])
            ownLfo[k]->~Lfo();
}

// Turns each patch entry into a pair of pointers, one to its source value and one to its depth.
// The pointers lead into this voice and into the patch, so neither may move while the voice lives.
// A changed depth number is seen at once, but an entry's source is fixed here.
void Voice::resolveRouting()
{
    for (int i = 0; i < modulationListCount; i++)
        routing[i].clear();
    for (int i = 0; i < modulationListCount; i++) {
        // Each pass fills one list, so the order between lists does not alter their contents.
        // Order inside a list does matter, because routingSum rounds after every entry.
        const int target = resolutionOrder[i];
        const FixedSizeList<ModulationEntry>& entries = patch->modulations[target];
        for (int e = 0; e < entries.Size(); e++) {
            const ModulationEntry& entry = entries[e];
            ModulationLink link;
            // A negative depthSource means the depth is the constant in the patch; otherwise it
            // indexes the depths that the voice modulates itself.
            if (entry.depthSource < 0) {
                link.depth = &entry.depth;
            } else {
                check(static_cast<unsigned>(entry.depthSource) < sizeof(modulatedModulationDepth) / sizeof(float), 880,
                      "srcMod.depthSource < sizeof(modulatedModulationDepth)/sizeof(float)");
                link.depth = &modulatedModulationDepth[entry.depthSource];
            }
            switch (entry.source) {
            case ModulationSource::Envelope1:
                link.source = &envelopes[0].level;
                break;
            case ModulationSource::Envelope2:
                link.source = &envelopes[1].level;
                break;
            case ModulationSource::Envelope3:
                link.source = &envelopes[2].level;
                break;
            case ModulationSource::Envelope4:
                link.source = &envelopes[3].level;
                break;
            case ModulationSource::Lfo1:
                link.source = &lfoValue[0];
                break;
            case ModulationSource::Lfo2:
                link.source = &lfoValue[1];
                break;
            case ModulationSource::Osc1:
                link.source = &oscOutput[0];
                break;
            case ModulationSource::Osc2:
                link.source = &oscOutput[1];
                break;
            case ModulationSource::Osc3:
                link.source = &oscOutput[2];
                break;
            default:
                check(false, 916, "Unknown modulation source found. Smells like a case of bad coding!");
                link.source = nullptr;
                break;
            }
            routing[target].add(link);
        }
    }
    // Bit i of routedTargets stands for list i. It is only ever added to, and relies on the
    // constructor's 0, as do the reader masks below.
    for (int i = 0; i < modulationListCount; i++) {
        if (!routing[i].isEmpty())
            routedTargets |= 1u << i;
        listsFitStages = listsFitStages && routing[i].Size() <= maxStagedEntries;
    }
    // Finds an oscillator's readers by comparing addresses: if oscillator 2 is a source in list 0,
    // oscillatorReaders[1] gets bit 0. chainOrder uses these masks to order the oscillators.
    for (int k = 0; k < oscillatorCount; k++)
        for (int i = 0; i < modulationListCount; i++)
            for (int e = 0; e < routing[i].Size(); e++)
                if (routing[i][e].source == &oscOutput[k]) {
                    oscillatorIsSource[k] = true;
                    oscillatorReaders[k] |= 1u << i;
                }
    // A depth list whose own depth points into the modulated depths makes one depth depend on
    // another, so these values cannot be treated as independent.
    for (int i = 0; i < depthValueCount; i++) {
        const RoutingList& list = routing[ModulationTarget::Depth0 + i];
        for (int e = 0; e < list.Size(); e++)
            if (list[e].depth >= modulatedModulationDepth && list[e].depth < modulatedModulationDepth + depthValueCount)
                depthsReadDepths = true;
    }
    modulatorMask = static_cast<int>(patch->modulatorMask);
}

// Call once per run of samples, since it may advance the voice's own LFOs. n must not exceed
// lfoBufferLength, and for a channel LFO blockOffset + n must not either. Patch changes made after
// this take effect at the next call, where they are copied into the settings.
void Voice::prepareCall(CallSettings& call, int n, int blockOffset)
{
    call.outputGain = velocity * 0.2f;

    const int lfoWaveform[lfoCount] = {patch->lfo1Waveform, patch->lfo2Waveform};
    call.lfoRate[0] = patch->lfo1Rate;
    call.lfoRate[1] = patch->lfo2Rate;
    for (int k = 0; k < lfoCount; k++) {
        if (hasOwnLfo[k]) {
            ownLfo[k]->waveform = lfoWaveform[k];
            // With a fixed rate the whole run is generated now, even if no entry reads it, so
            // phase and random draws still advance. With a routed rate, values have to wait until
            // each sample's rate is known.
            if (routing[rateList[k]].isEmpty()) {
                ownLfo[k]->rate = call.lfoRate[k];
                ownLfo[k]->generate(n);
            }
            call.lfoValues[k] = ownLfo[k]->buffer;
        } else {
            // The channel generates a whole block into its buffer, so a call starting at offset 64
            // reads its first value from index 64. A private buffer starts at index 0.
            call.lfoValues[k] = channelLfos[k].buffer + blockOffset;
        }
        // Shifting Lfo1's bit by k assumes Lfo2's bit is the next one up. The envelopes likewise
        // occupy the lowest envelopeCount bits, as the mask for runningEnvelopes below needs.
        if (!(modulatorMask & (ModulationSource::Lfo1 << k)))
            call.lfoStep[k] = CallSettings::LfoStep::Unused;
        else if (hasOwnLfo[k] && routed(rateList[k]))
            call.lfoStep[k] = CallSettings::LfoStep::RoutedRate;
        else
            call.lfoStep[k] = CallSettings::LfoStep::Read;
    }

    const unsigned depthLists = 0xFu << ModulationTarget::Depth0;
    // Unrouted depths need computing once; after the first call with samples they are kept. The
    // 0xF mask assumes four depth lists with consecutive indices.
    call.computeDepths = !depthsComputed || (routedTargets & depthLists) != 0;
    const unsigned pitchLists =
        1u << ModulationTarget::Osc1Pitch | 1u << ModulationTarget::Osc2Pitch | 1u << ModulationTarget::Osc3Pitch;
    call.pitchRouted = (routedTargets & pitchLists) != 0;
    call.runningEnvelopes = static_cast<unsigned>(modulatorMask) & ((1u << envelopeCount) - 1);
    call.gate = gate;
    call.sync = patch->osc2Sync != 0;
    call.glideFactor = patch->glideFactor;
    // At a glide progress of 0 the glide factor is exactly 1, and stays so through the call
    // while the progress is multiplied by a finite factor (it only changes sign).
    call.glideSettled = glideProgress == 0.0 && __builtin_isfinite(call.glideFactor);
    // An infinite ratio times a progress of 0 is NaN rather than 0, so the shortcut also needs
    // finite ratios.
    for (int k = 0; k < oscillatorCount; k++)
        call.glideSettled = call.glideSettled && __builtin_isfinite(glideRatio[k]);

    filter.updateInputGains(*patch);
    const PanGains balance = panGains(patch->oscStringBalance);
    call.oscillatorGain = balance.left;
    call.stringGain = balance.right;
    const int waveforms[oscillatorCount] = {patch->osc1Waveform, patch->osc2Waveform, patch->osc3Waveform};
    const float shapes[oscillatorCount] = {patch->osc1Shape, patch->osc2Shape, patch->osc3Shape};
    const float levels[oscillatorCount] = {patch->osc1Level, patch->osc2Level, patch->osc3Level};
    for (int k = 0; k < oscillatorCount; k++) {
        call.oscillatorWaveform[k] = waveforms[k];
        call.oscillatorShape[k] = shapes[k];
        call.oscillatorLevel[k] = levels[k];
        // At level exactly 0, a finite sample times the level is a zero whose sign alone depends
        // on the sine, so the full sine is not needed. This fails once the output is a modulation
        // source or its amplitude is routed, hence those tests.
        call.onlySineSign[k] = waveforms[k] == waveSine && levels[k] == 0.0f && !oscillatorIsSource[k] &&
                               !routed(ModulationTarget::Osc1Amplitude + k);
    }
    // Stays last: the choice reads the LFO steps and waveforms filled in above.
    choosePath(call);
}

// The table in voice.h, in code.
void Voice::choosePath(CallSettings& call) const
{
    // An oscillator used as a source, or an LFO whose rate is routed, ties values to the order of
    // single samples, which rules out the staged paths.
    bool staged = !plainPaths;
    for (int k = 0; k < oscillatorCount; k++)
        staged = staged && !oscillatorIsSource[k];
    for (int k = 0; k < lfoCount; k++)
        staged = staged && call.lfoStep[k] != CallSettings::LfoStep::RoutedRate;
    staged = staged && listsFitStages;
    int drawing = 0;
    call.noiseDraws = 0;
    for (int k = 0; k < oscillatorCount; k++) {
        if (drawsOrKeepsState(call.oscillatorWaveform[k]))
            drawing++;
        if (call.oscillatorWaveform[k] == waveNoise)
            call.noiseDraws++;
    }
    // Noise oscillators take turns on one sequence, sample by sample. With two of them, running
    // one for the whole call first would hand each different values. chainOrder reads this flag,
    // so it has to be set before the call below.
    call.oscillatorsAlong = drawing <= 1;
    if (!staged)
        call.path = chainOrder(call) ? RenderPath::Chained : RenderPath::PerSample;
    else if (drawing == call.noiseDraws && drawing <= 1 && !hasOwnLfo[0] && !hasOwnLfo[1])
        call.path = RenderPath::SideBySide;
    else
        call.path = RenderPath::Staged;
}

// Looks for an order in which each oscillator can run after those it depends on, and writes it to
// call.chain. On false the chain may be partly filled and must not be used.
bool Voice::chainOrder(CallSettings& call) const
{
    const unsigned earlyLists =
        0xFu << ModulationTarget::Depth0 | 1u << ModulationTarget::Lfo1Rate | 1u << ModulationTarget::Lfo2Rate;
    if (plainPaths || !listsFitStages || !call.oscillatorsAlong)
        return false;
    // before[k]: the oscillators whose outputs of the stage oscillator k's lists read, or (with
    // sync) whose phases its phases follow. A silent oscillator 2 or 3 keeps its output.
    unsigned before[oscillatorCount] = {0, 0, 0};
    if (call.sync)
        before[1] |= 1u;
    for (int i = 0; i < oscillatorCount; i++) {
        // Depths and LFO rates come before the oscillators, so an oscillator feeding them leaves
        // no valid chain.
        if (oscillatorReaders[i] & earlyLists)
            return false;
        if (i > 0 && call.oscillatorWaveform[i] == 0)
            continue;
        for (int k = 0; k < oscillatorCount; k++) {
            const unsigned own = 1u << pitchList[k] | 1u << (ModulationTarget::Osc1Shape + k) |
                                 1u << (ModulationTarget::Osc1Amplitude + k);
            if (oscillatorReaders[i] & own)
                before[k] |= 1u << i;
        }
    }
    // Each step picks the lowest oscillator not yet done whose prerequisites are. If oscillator 3
    // modulates oscillator 1's pitch and sync is on, before is {4, 1, 0} and the chain becomes 2,
    // 0, 1.
    unsigned done = 0;
    for (int step = 0; step < oscillatorCount; step++) {
        int next = 0;
        while (next < oscillatorCount && (((done >> next) & 1u) || (before[next] & ~done) != 0))
            next++;
        if (next == oscillatorCount)
            return false; // an oscillator reaches its own lists
        call.chain[step] = next;
        done |= 1u << next;
    }
    return true;
}

void Voice::render(float* out, int n, int blockOffset)
{
    CallSettings call;
    prepareCall(call, n, blockOffset);
    Voice* self = this;
    renderPrepared(&self, &call, 1, out, n);
}

void Voice::renderInOrder(Voice* const* voices, int count, float* out, int n, int blockOffset)
{
    // Voices that render side by side wait in a group until it is full or a voice that cannot
    // join it comes. The waiting ones draw no random values but noise, which preparing a call
    // draws none of, and use no shared scratch, so preparing the next voice's call before they
    // render changes nothing they compute.
    Voice* group[groupSize];
    CallSettings calls[groupSize];
    int size = 0;
    for (int i = 0; i < count; i++) {
        Voice* voice = voices[i];
        CallSettings call;
        voice->prepareCall(call, n, blockOffset);
        const bool sideBySide = !plainPaths && call.path == RenderPath::SideBySide; // as in renderPrepared
        // A waiting group is rendered before a voice that cannot join it, so voices reach the
        // output in list order. Testing size first also keeps group[0] from being read while
        // unset.
        if (size > 0 && (!sideBySide || size == groupSize || voice->patch != group[0]->patch)) {
            renderPrepared(group, calls, size, out, n);
            size = 0;
        }
        if (sideBySide) {
            group[size] = voice;
            calls[size] = call;
            size++;
        } else {
            renderPrepared(&voice, &call, 1, out, n);
        }
    }
    if (size > 0)
        renderPrepared(group, calls, size, out, n);
}

// The first call's path decides for the whole group. Only side-by-side voices come in groups
// larger than one, so the other two branches need just group[0].
void Voice::renderPrepared(Voice* const* group, const CallSettings* calls, int size, float* out, int n)
{
    // plainPaths here as well as in choosePath lets the compiler see that a plain copy never
    // calls the staged render, so its linker drops it.
    if (plainPaths || calls[0].path == RenderPath::PerSample)
        group[0]->renderPerSample(calls[0], out, n);
    else if (calls[0].path == RenderPath::Chained)
        group[0]->renderChained(calls[0], out, n);
    else
        renderStaged(group, calls, size, out, n);
    // A call of zero samples computes no depths, so the flag must stay false for the next call to
    // compute them.
    if (n > 0)
        for (int v = 0; v < size; v++)
            group[v]->depthsComputed = true;
}

ORVEX_END
