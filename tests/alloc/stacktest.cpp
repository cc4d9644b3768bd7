// A render call keeps its work in the engine instance, not on the stack of the thread that
// calls it: a host's audio thread or a page's worklet may have a small one (128 KB is the
// default of a thread under musl). The call runs on a thread whose stack this test gives it,
// filled with a pattern first; the deepest byte that no longer holds the pattern tells how
// much of it the call took.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "compiler/sourcecompiler.h"
#include "engines/enginerender.h"

namespace {

using namespace OrvexTool;

// Forty voices in groups of sixteen through both filters with the distortion stage between
// them, moving cutoffs and resonances, and a second patch whose voices render one by one
// with an own LFO; every effect after them.
const char* const source = R"(
patch 0 pad
  osc1Waveform saw  osc2Waveform sine  osc2Level 0.5  filterMode parallel  voiceDistortion on
  filter2FollowsFilter1 on
  envelopes 1 attack 0.01 decay 0.001 sustain 0.5 release 0.01
  envelopes 2 attack 0.002 decay 0.001 sustain 0.3 release 0.01
  route Envelope1 -> Amplitude 1
  route Envelope2 -> Filter1Cutoff 0.2
  route Lfo2 -> Filter2Resonance 0.1
end
patch 1 lead
  osc1Waveform square  lfo1PerVoice on  filterMode serial  stringLevel 0.5
  route Envelope1 -> Amplitude 1
  route Lfo1 -> Osc1Shape 0.5
end
chain 0
  mix out <- grit  sends 0.5 0.5
  distortion grit <- echo  delay 300 feedback 0.3
  tapeecho echo <- squash  feedback 0.4 delayTime 0.02
  compressor squash <- crush
  decimator crush <- room
  reverb room <- pad
  channel pad
end
chain 1
  mix out <- lead
  channel lead
end
events
)";

std::vector<unsigned char> trackBytes()
{
    std::string text = source;
    for (int i = 0; i < 40; i++)
        text += "  " + std::to_string(i) + " 0 on " + std::to_string(30 + i) + " 200\n";
    for (int i = 0; i < 4; i++)
        text += "  " + std::to_string(i) + " 1 on " + std::to_string(60 + i) + " 200\n";
    text += "end\n";
    return writeBlock(compileSource(text, "stack.orvex"));
}

constexpr unsigned char pattern = 0xA5;
constexpr size_t stackSize = 4 << 20;

struct Render {
    EngineRender* engine;
    std::vector<float>* stereo;
};

void* renderCalls(void* argument)
{
    const Render& render = *static_cast<Render*>(argument);
    for (int call = 0; call < 5; call++)
        render.engine->render(render.stereo->data(), 8820);
    return nullptr;
}

// The bytes of its stack that five calls of 8820 frames take on a thread of their own (the
// thread's own start-up and its descriptor, which the system keeps at the stack's top, among
// them).
size_t stackUse(EngineRender& engine)
{
    std::vector<unsigned char> stack(stackSize, pattern);
    std::vector<float> stereo(2 * 8820);
    Render render{&engine, &stereo};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack.data(), stack.size());
    pthread_t thread;
    EXPECT_EQ(0, pthread_create(&thread, &attributes, renderCalls, &render));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    size_t untouched = 0;
    while (untouched < stack.size() && stack[untouched] == pattern)
        untouched++;
    return stack.size() - untouched;
}

TEST(StackUse, ARenderCallTakesLessThanASmallThreadStack)
{
    const std::vector<unsigned char> bytes = trackBytes();
    const std::unique_ptr<EngineRender> engines[] = {loadFullEngine(bytes.data(), bytes.size()),
                                                     loadMiniEngine(bytes.data(), bytes.size())};
    const char* const names[] = {"player", "mini"};
    for (int e = 0; e < 2; e++) {
        const size_t used = stackUse(*engines[e]);
        RecordProperty(std::string(names[e]) + "StackBytes", std::to_string(used));
        EXPECT_LT(used, size_t{128} << 10) << names[e] << " variant: " << used << " bytes of stack";
    }
}

} // namespace
