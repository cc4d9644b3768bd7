#pragma once
// The Player behind PlaybackEngine under the variant of the source that includes this
// header: internal linkage gives fullengine.cpp and miniengine.cpp each their own copy.
#include <cstddef>

#include "liborvex/player.h"
#include "platform/window.h"
#include "playbackengine.h"

namespace OrvexTool {

namespace {

class VariantPlayback : public PlaybackEngine, private Orvex::SampleRecorder {
public:
    VariantPlayback(const unsigned char* block, size_t length, Orvex::Platform::SoundDevice& device)
        : player(Orvex::Platform::foregroundWindow(), block, static_cast<unsigned>(length), &device)
    {
    }
    void skip(int frameCount) override { player.synth.render(scratch, frameCount); }
    void start(SampleSink& target) override
    {
        sink = &target;
        player.recorder = this;
        player.start();
    }
    const char* failure() const override { return player.failure(); }

private:
    void record(const short* values, int count) override { sink->record(values, count); }

    // Before the player: its streaming thread reads the sink until the player has stopped.
    SampleSink* sink = nullptr;
    Orvex::Player player;
    float scratch[2 * Orvex::maxBlockFrames];
};

} // namespace

} // namespace OrvexTool
