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

private:
    void retime(float newDelayTime);
    bool beginCall(int frameCount);
};

ORVEX_END
