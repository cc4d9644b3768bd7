#pragma once
// Streams the engine to the sound device. The Player owns the Synth and a looping sound
// buffer of 0.2 s; its streaming thread reads the play cursor every 5 ms and refills exactly
// the stretch played since its last fill: render, convert to 16-bit, write through one
// lock of the buffer. What it writes is heard one buffer length later.
#include "liborvex/playback/synth.h"
#include "liborvex/track/track.h"
#include "platform/sounddevice.h"
#include "platform/thread.h"

ORVEX_BEGIN

constexpr int soundBufferFrames = 8820;
constexpr unsigned frameBytes = 4; // 16-bit stereo
constexpr unsigned soundBufferBytes = soundBufferFrames * frameBytes;
constexpr int streamingPollMilliseconds = 5;

// Receives every 16-bit value handed to the sound device, in the order written: the values
// of each locked region, left then right within a frame, with the engine's floats they were
// converted from (`samples`, as many as `values`).
class SampleRecorder {
public:
    virtual void record(const short* values, const float* samples, int count) = 0;

protected:
    ~SampleRecorder() = default;
};

class Player {
public:
    // Builds the engine, loads the track block of `trackLength` bytes at `trackData` and opens
    // the sound device on behalf of `window`; nothing plays yet. With `device` null the Player
    // opens the system's device and releases it; a given device stays the caller's. A failed
    // construction leaves nothing opened or allocated behind.
    Player(Platform::WindowHandle window, const unsigned char* trackData, unsigned trackLength,
           Platform::SoundDevice* device = nullptr);
    // Stops the streaming thread, then releases the primary buffer, the secondary buffer and
    // the device.
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Fills the whole buffer with the first 0.2 s, starts looping playback and the thread.
    void start();
    // Renders frameCount frames and writes them at byte offset writeOffset, which it advances
    // modulo the buffer length.
    void fill(int frameCount, unsigned& writeOffset);
    // Float frames to 16-bit frames: clamp to [-1, 1], x 32767 in single precision, toInt.
    void convert(short* pcmOut, int frameCount, const float* floatFrames);

    Synth synth;
    Track track;
    Platform::SoundDevice* soundDevice;
    Platform::SoundBuffer* secondaryBuffer;
    // Set before start to receive the values sent to the device.
    SampleRecorder* recorder;
    // The message of the failure that ended the streaming thread, or null while it runs.
    const char* failure() const { return __atomic_load_n(&streamFailure, __ATOMIC_ACQUIRE); }

private:
    struct Unopened {};
    // Builds the engine and loads the track; opens nothing.
    Player(const unsigned char* trackData, unsigned trackLength, Platform::SoundDevice* device, Unopened);
    static void* stream(void* self);
    void streamUntilStopped();

    bool ownsDevice;
    bool running;
    Platform::Thread thread;
    float* blockBuffer;
    char* streamFailure;
};

ORVEX_END
