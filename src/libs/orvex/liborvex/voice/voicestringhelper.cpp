#include "liborvex/voice/voicestringhelper.h"

#include "liborvex/policy.h"

ORVEX_BEGIN

VoiceStringHelper::VoiceStringHelper(const Patch* patch)
    : patch(patch), length(storageLength), loop{}, endA(loop), endB(loop + storageLength / 2), x1(0), y1(0),
      cutoffBits(0), a(0.0f), b(1.0f)
{
}

void VoiceStringHelper::tune(double pitch)
{
    int half = length / 2;
    // A pitch so small that the quotient leaves the int range saturates, so it gets the
    // longest loop like any other low pitch.
    int n = toInt(static_cast<double>(half) / (pitch * stringDelayConstant));
    if (n > half)
        n = half;
    else if (n < 4)
        n = 4;
    length = n;
    endA = loop;
    endB = loop + n / 2;
}

void VoiceStringHelper::pluck(float velocity)
{
    // Each write keeps 0.2 of what the element held before.
    const float v = velocity;
    const int e = length / 8;
    float* q = endA;
    auto write = [&](float shape) {
        *q = 0.2f * *q + shape;
        q = next(q);
    };

    for (int i = 0; i < e; i++)
        write(static_cast<float>(i) * v / static_cast<float>(e));
    int n = distance(endA, endB);
    for (int j = e; j < n; j++)
        write((1.0f - static_cast<float>(j - e) / static_cast<float>(n - e)) * v);

    q = endB;
    n = distance(endB, endA);
    for (int i = 0; i < n - e; i++)
        write(static_cast<float>(i) * v / static_cast<float>(n - e));
    for (int l = n - e; l < n; l++)
        write((1.0f - static_cast<float>(l - n + e) / static_cast<float>(e)) * v);
}

ORVEX_END
