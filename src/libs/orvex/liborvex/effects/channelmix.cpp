#include "liborvex/effects/channelmix.h"

#include "liborvex/math/floatbits.h"
#include "liborvex/math/lanes.h"
#include "liborvex/policy.h"

ORVEX_BEGIN

ChannelMix::ChannelMix()
    : EffectBase(nodeChannelMix, 1), drive(1.0f), volume(1.0f), lowGain(0), highGain(0), midGain(0),
      midFrequency(0.5f), midBandwidth(0.05f), pan(0), sends{}, leftGain(0), rightGain(0), busInputs{}, highEnabled(false),
      midEnabled(false), lowEnabled(false), high{}, mid{}, low{}, midX1(0), midX2(0), midY1(0), midY2(0),
      highState(0), lowState(0)
{
    updateEqualizer();
    updatePan();
}

namespace {

// Above 770 dB a band's linear gain 10^(dB / 20) overflows the float range.
const NodeField mixFields[] = {
    {"drive", offsetof(ChannelMix, drive)},
    {"volume", offsetof(ChannelMix, volume)},
    {"lowGain", offsetof(ChannelMix, lowGain), -anyValue, 770.0f},
    {"highGain", offsetof(ChannelMix, highGain), -anyValue, 770.0f},
    {"midGain", offsetof(ChannelMix, midGain), -anyValue, 770.0f},
    {"midFrequency", offsetof(ChannelMix, midFrequency)},
    {"midBandwidth", offsetof(ChannelMix, midBandwidth)},
    {"pan", offsetof(ChannelMix, pan)},
    // Track sources write the six sends as one list.
    {"sends", offsetof(ChannelMix, sends[0])},
    {"sends", offsetof(ChannelMix, sends[1])},
    {"sends", offsetof(ChannelMix, sends[2])},
    {"sends", offsetof(ChannelMix, sends[3])},
    {"sends", offsetof(ChannelMix, sends[4])},
    {"sends", offsetof(ChannelMix, sends[5])},
};

void deriveMix(EffectBase& node)
{
    ChannelMix& mix = static_cast<ChannelMix&>(node);
    mix.updateEqualizer();
    mix.updatePan();
}

} // namespace

// The engine owns the 22 mix nodes, so the description creates none.
const NodeDescription ChannelMix::description = {
    nodeChannelMix, "mix", "out", mixFields, sizeof mixFields / sizeof mixFields[0], nullptr, 0, nullptr, deriveMix};

static bool bandEnabled(float gainDb) { return gainDb < -0.001f || gainDb > 0.001f; }

static float decibelsToGain(float gainDb) { return fpow(10.0f, gainDb / 20.0f); }

void ChannelMix::updateEqualizer()
{
    highEnabled = bandEnabled(highGain);
    midEnabled = bandEnabled(midGain);
    lowEnabled = bandEnabled(lowGain);

    high.K = 1.1495411f; // tan(pi * 12000 / 44100)
    high.V = decibelsToGain(highGain);
    high.H = (high.V - 1.0f) / 2.0f;
    if (highGain > 0)
        high.c = (high.K - 1.0f) / (high.K + 1.0f);
    else {
        float vk = high.V * high.K;
        high.c = (vk - 1.0f) / (vk + 1.0f);
    }

    mid.t = ftan(midBandwidth * 3.1415927f);
    mid.V = decibelsToGain(midGain);
    mid.H = (mid.V - 1.0f) / 2.0f;
    mid.d = -fcos(midFrequency * 6.2831855f);
    if (midGain > 0)
        mid.c = (mid.t - 1.0f) / (mid.t + 1.0f);
    else
        mid.c = (mid.t - mid.V) / (mid.t + mid.V);
    mid.d = (1.0f - mid.c) * mid.d;

    low.K = 0.005699096f; // tan(pi * 80 / 44100)
    low.V = decibelsToGain(lowGain);
    low.H = (low.V - 1.0f) / 2.0f;
    if (lowGain > 0)
        low.c = (low.K - 1.0f) / (low.K + 1.0f);
    else
        low.c = (low.K - low.V) / (low.K + low.V);
}

void ChannelMix::updatePan()
{
    PanGains gains = panGains(pan);
    leftGain = gains.left;
    rightGain = gains.right;
}

namespace {

constexpr int lanes = 4;
constexpr float largestFloat = 3.40282347e38f;

// The enabled bands of one call, their coefficients and histories in locals: nothing
// changes them while the node processes, and the stores to the output block no longer force
// the histories through memory in the middle of their chains. The plain copy has one set,
// all three bands, and takes those the mix has enabled.
template <bool highOn, bool midOn, bool lowOn>
class Bands {
public:
    explicit Bands(const ChannelMix& mix)
        : high(mix.high), mid(mix.mid), low(mix.low), midX1(mix.midX1), midX2(mix.midX2), midY1(mix.midY1),
          midY2(mix.midY2), highState(mix.highState), lowState(mix.lowState)
    {
    }

    void save(ChannelMix& mix) const
    {
        mix.midX1 = midX1;
        mix.midX2 = midX2;
        mix.midY1 = midY1;
        mix.midY2 = midY2;
        mix.highState = highState;
        mix.lowState = lowState;
    }

    static constexpr bool any = highOn || midOn || lowOn;

    // Whether a sample v leaves every history as it is, and what it gives (`w`): then each
    // further v gives w too.
    bool settledAt(float v, const ChannelMix& mix, float& w) const
    {
        Bands next = *this;
        w = next.step(v, mix);
        return same(next.midX1, midX1) && same(next.midX2, midX2) && same(next.midY1, midY1) &&
               same(next.midY2, midY2) && same(next.highState, highState) && same(next.lowState, lowState);
    }

    float step(float v, const ChannelMix& mix)
    {
        if (highOn && (!plainPaths || mix.highEnabled)) {
            float u = v - high.c * highState;
            v = v + (v - (u * high.c + highState)) * high.H;
            highState = u;
        }
        if (midOn && (!plainPaths || mix.midEnabled)) {
            float a = -mid.c * v + mid.d * midX1 + midX2 - mid.d * midY1 + mid.c * midY2;
            float w = v + (v - a) * mid.H;
            midX2 = midX1;
            midX1 = v;
            midY2 = midY1;
            midY1 = a;
            v = w;
        }
        if (lowOn && (!plainPaths || mix.lowEnabled)) {
            float u = v - low.c * lowState;
            v = v + ((u * low.c + lowState) + v) * low.H;
            lowState = u;
        }
        return v;
    }

    // Four samples in order, each through the bands' chains.
    __m128 step(__m128 v, const ChannelMix& mix)
    {
        const float v0 = step(_mm_cvtss_f32(v), mix);
        const float v1 = step(_mm_cvtss_f32(_mm_shuffle_ps(v, v, 1)), mix);
        const float v2 = step(_mm_cvtss_f32(_mm_shuffle_ps(v, v, 2)), mix);
        const float v3 = step(_mm_cvtss_f32(_mm_shuffle_ps(v, v, 3)), mix);
        return _mm_setr_ps(v0, v1, v2, v3);
    }

private:
    static bool same(float a, float b) { return bitsOf(a) == bitsOf(b); }

    const ChannelMix::Shelf high;
    const ChannelMix::Peak mid;
    const ChannelMix::Shelf low;
    float midX1, midX2, midY1, midY2;
    float highState;
    float lowState;
};

// Sends of one call into their buses: bus[j] + v * amount, the product the first operand.
class SendList {
public:
    // The sends of 0 (zeros true) or the others.
    SendList(const ChannelMix& mix, bool zeros) : buses{}, amounts{}, amountLanes{}, count(0)
    {
        for (int i = 0; i < busCount; i++) {
            if ((mix.sends[i] == 0.0f) != zeros)
                continue;
            buses[count] = mix.busInputs[i];
            amounts[count] = mix.sends[i];
            amountLanes[count++] = _mm_set1_ps(mix.sends[i]);
        }
    }

    void addLanes(__m128 v, int j) const
    {
        for (int k = 0; k < count; k++) {
            float* bus = buses[k] + j;
            _mm_storeu_ps(bus, _mm_add_ps(_mm_mul_ps(v, amountLanes[k]), _mm_loadu_ps(bus)));
        }
    }

    void addSample(float v, int j) const
    {
        for (int k = 0; k < count; k++)
            buses[k][j] = buses[k][j] + v * amounts[k];
    }

private:
    float* buses[busCount];
    float amounts[busCount];
    __m128 amountLanes[busCount];
    int count;
};

// Saturates, equalises, sends and scales a block, four samples at a time; the next group is
// saturated before this one goes through the bands, so its division waits on no chain. Every
// sample's input is read before anything of that sample is written, as a sample by sample
// pass would, so an input that is this node's own block or a bus reads the same.
//
// A send of 0 adds v x 0, a zero, which leaves a bus as it is: a bus starts each block at +0
// and a sum of floats is -0 only when both terms are, so a bus never holds -0. Only a sample
// that is not finite turns v x 0 into NaN: a group of four with such a sample adds the sends
// of 0 as well, and in the finite samples of that group they change nothing.
template <bool highOn, bool midOn, bool lowOn>
void mixBlock(ChannelMix& mix, const float* in, float* out, int frameCount)
{
    Bands<highOn, midOn, lowOn> bands(mix);
    const SendList sends(mix, false);
    const SendList zeroSends(mix, true);
    const float drive = mix.drive;
    const float volume = mix.volume;
    const __m128 driveLanes = _mm_set1_ps(drive);
    const __m128 volumeLanes = _mm_set1_ps(volume);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 largest = _mm_set1_ps(largestFloat);
    // The plain copy takes every sample as the last ones of a block.
    const int laneFrames = plainPaths ? 0 : frameCount;
    // The bands, sends and volume of four saturated samples.
    auto mixGroup = [&](__m128 v, int at) {
        if (bands.any)
            v = bands.step(v, mix);
        sends.addLanes(v, at);
        if (_mm_movemask_ps(_mm_cmple_ps(_mm_and_ps(v, magnitude), largest)) != 0xF)
            zeroSends.addLanes(v, at);
        _mm_storeu_ps(out + at, _mm_mul_ps(v, volumeLanes));
    };
    int j = 0;
    // Silence: +0 saturates to one v, and once the bands' histories are where one more v
    // leaves them, every such sample gives the same, which is sent and written without the
    // saturator's division or the bands' chains. A channel falls silent for whole blocks:
    // this looks at the silence a block starts with, every few groups while the histories
    // settle.
    if (laneFrames >= lanes && silentGroup(in)) {
        const float silentV = softClip(0.0f * drive);
        constexpr int silenceCheckInterval = 4 * lanes;
        int nextCheck = 0;
        while (j + lanes <= laneFrames && silentGroup(in + j)) {
            float w;
            if (j >= nextCheck && bands.settledAt(silentV, mix, w)) {
                const __m128 settled = _mm_set1_ps(w);
                const __m128 settledOut = _mm_mul_ps(settled, volumeLanes);
                const bool finite = fabsf(w) <= largestFloat;
                for (; j + lanes <= laneFrames && silentGroup(in + j); j += lanes) {
                    sends.addLanes(settled, j);
                    if (!finite)
                        zeroSends.addLanes(settled, j);
                    _mm_storeu_ps(out + j, settledOut);
                }
                break;
            }
            if (j >= nextCheck)
                nextCheck = j + silenceCheckInterval;
            mixGroup(softClipLanes(_mm_mul_ps(_mm_loadu_ps(in + j), driveLanes)), j);
            j += lanes;
        }
    }
    // With AVX2 the rest of the groups are saturated first, four to a division, into this
    // node's block: each sample's input is still read before anything of it is written.
    if (j + lanes <= laneFrames && wideLanePath() == WideLanePath::Avx2) {
        const int end = j + (laneFrames - j) / lanes * lanes;
        softClipBlockAvx2(in + j, drive, out + j, end - j);
        for (; j < end; j += lanes)
            mixGroup(_mm_loadu_ps(out + j), j);
    }
    __m128 next = _mm_setzero_ps();
    if (j + lanes <= laneFrames)
        next = softClipLanes(_mm_mul_ps(_mm_loadu_ps(in + j), driveLanes));
    for (; j + lanes <= laneFrames; j += lanes) {
        const __m128 v = next;
        if (j + 2 * lanes <= laneFrames)
            next = softClipLanes(_mm_mul_ps(_mm_loadu_ps(in + j + lanes), driveLanes));
        mixGroup(v, j);
    }
    for (; j < frameCount; j++) {
        const float v = bands.step(softClip(in[j] * drive), mix);
        sends.addSample(v, j);
        if (!(fabsf(v) <= largestFloat))
            zeroSends.addSample(v, j);
        out[j] = v * volume;
    }
    bands.save(mix);
}

using BlockPass = void (*)(ChannelMix&, const float*, float*, int);

// By the enabled bands: high, mid, low as bits 2, 1, 0.
const BlockPass blockPasses[8] = {
    mixBlock<false, false, false>, mixBlock<false, false, true>, mixBlock<false, true, false>,
    mixBlock<false, true, true>,   mixBlock<true, false, false>, mixBlock<true, false, true>,
    mixBlock<true, true, false>,   mixBlock<true, true, true>,
};

} // namespace

void ChannelMix::process(int frameCount)
{
    check(inputs.Size() == 1, 48, "inputs.Size() == 1");
    const int allBands = 7;
    const int bands = plainPaths ? allBands : (highEnabled ? 4 : 0) | (midEnabled ? 2 : 0) | (lowEnabled ? 1 : 0);
    blockPasses[bands](*this, inputs[0]->output.data(), output.data(), frameCount);
}

ORVEX_END
