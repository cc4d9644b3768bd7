#pragma once
// A feedback echo modelled on a tape loop: the input, mixed with the coloured echo, is
// recorded onto a circular tape; a read head trailing the write head plays it back. Each
// cell carries a speed offset for the read head, so a change of delay time re-times the
// material in flight (its pitch bends until the heads have the new distance), and a slow
// flutter modulates the read speed.
#include "liborvex/effects/effectbase.h"
#include "liborvex/track/nodedescription.h"
#include "liborvex/effects/resonantlowpass.h"
#include "liborvex/effects/tapespeeds.h"

ORVEX_BEGIN

class EffectTapeEcho : public EffectBase {
public:
    EffectTapeEcho();
    // Puts the write head at the delay distance from cell 0 and readies the filter; the read
    // head stays where it is.
    void prepare();
    void process(int frameCount) override;
    void registerParameters(ParameterDestination* table) override;
    // Whether the reads of the next call of frameCount frames (the played cells, their
    // colouring, the flutter phase and the read head) can be taken before it, from the tape as
    // it stands: a steady call on a fresh tape with no re-timing at its start, whose read head
    // stays clear of every cell the call records.
    bool readsAheadOver(int frameCount) const;
    // Whether a controller writing `target` changes what those reads take: any parameter but
    // feedback and dryAmount, which only the recording and the output use.
    bool readsTarget(const void* target) const;

    // The track record: feedback, dryAmount, delayTime, flutterDepth, flutterRate, the
    // filter's cutoff and resonance; the first five are controllers.
    static const NodeDescription description;

    // Read every sample, so a controller change lands at the next sample.
    float feedback;     // the recorded echo is scaled by 1.5 x feedback
    float delayTime;    // head distance as a fraction of 440,999 samples; a change re-times the tape
    float flutterDepth;
    float flutterRate;  // phase step of the flutter per sample
    // Read once per process call.
    float dryAmount;    // the echo gets 1 - dryAmount
    // Set from the track when the node is loaded (prepare); no controller reaches it.
    ResonantLowpass filter;

    // State.
    float tape[tapeCellCount]; // the recorded values
    // Each cell's speed offset, added to the read head's step of one cell while it passes
    // there: 0 when recorded, changed only by re-timing.
    TapeSpeeds speeds;
    int tapeLength;
    float readPosition; // fractional cell index in [0, tapeLength)
    int writePosition;
    float flutterPhase; // sawtooth in (-1, 1]
    float appliedDelayTime; // the time the cells between the heads are timed for
    // The echoed value of each sample of the next call when its reads were taken before it
    // (readTapesSideBySide, which leaves the read side's state where the call leaves it);
    // framesAhead is that call's length, 0 when the call reads the tape itself.
    float echoedAhead[maxBlockFrames];
    int framesAhead;

private:
    void retime(float newDelayTime);
    bool beginCall(int frameCount);
    // The rest of a call whose reads were taken before it: recording and output.
    void recordAhead(int frameCount);
};

ORVEX_END
