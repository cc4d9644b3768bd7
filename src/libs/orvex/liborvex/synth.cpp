/*
 * Renders the mix one block at a time under the engine lock and passes note events straight to the
 * channel they name. A render call zeroes the stereo block and the bus channels' outputs, then
 * runs the chains in index order, so the chains of the bus channels come last.
 */
#include "liborvex/synth.h"

#include "liborvex/random.h"
#include "liborvex/voice.h"

#include <string.h>

ORVEX_BEGIN

Synth::FreshSequences::FreshSequences()
{
    resetRandomSequences();
    voiceSerialCounter = 0;
}

Synth::Synth()
{
    for (int i = 0; i < channelCount; i++) {
        channels[i].channelIndex = static_cast<unsigned char>(i);
        channels[i].synth = this;
        channelMixes[i].synth = this;
    }
    updateParameterTable();
}

Synth::~Synth() = default;

void Synth::render(float* stereoOut, int frameCount)
{
    EngineLock lock(mutex);
    memset(stereoOut, 0, sizeof(float) * 2 * static_cast<size_t>(frameCount));
    for (int i = firstBusChannel; i < channelCount; i++)
        memset(channels[i].output.data(), 0, sizeof(float) * static_cast<size_t>(frameCount));

    for (int i = 0; i < channelCount; i++) {
        Chain& chain = chains[i];
        // Nodes run from the last index down to 0, so the mix node at index 0 is processed after
        // the others in its chain.
        for (int n = chain.Size() - 1; n >= 0; n--)
            chain[n]->process(frameCount);
        if (chain.isEmpty())
            continue;
        ChannelMix* mix = static_cast<ChannelMix*>(chain[0]);
        const float* mono = mix->output.data();
        for (int j = 0; j < frameCount; j++) {
            float x = mono[j];
            stereoOut[2 * j] += x * mix->leftGain;
            stereoOut[2 * j + 1] += x * mix->rightGain;
        }
    }
}

void Synth::noteOn(int channel, int key, float velocity, int voiceArg)
{
    channels[channel].noteOn(key, velocity, voiceArg);
}

void Synth::noteOff(int channel, int key, int voiceArg) { channels[channel].noteOff(key, voiceArg); }

ORVEX_END
