#pragma once
// Small nodes for tests: a source whose output block the test fills, and a node that counts
// its process calls.
#include "liborvex/effects/effectbase.h"

namespace OrvexTest {

class SourceNode : public Orvex::EffectBase {
public:
    SourceNode() : EffectBase(Orvex::nodeChannel, 0) {}
    void process(int frameCount) override
    {
        calls++;
        for (int j = 0; j < frameCount; j++)
            output.data()[j] = value;
    }
    float value = 0;
    int calls = 0;
};

} // namespace OrvexTest
