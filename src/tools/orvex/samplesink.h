#pragma once
// What receives the 16-bit values orvex play hands to the sound device, on the streaming
// thread: no lock, no allocation.

namespace OrvexTool {

class SampleSink {
public:
    virtual void record(const short* values, int count) = 0;

protected:
    ~SampleSink() = default;
};

} // namespace OrvexTool
