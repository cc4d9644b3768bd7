/*
 * Keeps a looping device buffer filled with rendered sound. Construction loads the track and opens
 * a silent buffer, start fills it once and launches the thread, and that thread then replaces
 * whatever the play cursor has passed. Each refill goes through fill, which renders floats into a
 * scratch block and converts them straight into locked device memory. The engine, scratch block
 * and buffer have no lock of their own here, so after start they belong to the streaming thread
 * until the destructor has joined it.
 */
#include "liborvex/playback/player.h"

#include "liborvex/math/pcm16.h"

#include <stdlib.h>
#include <string.h>

ORVEX_BEGIN

static Platform::WaveFormat pcmFormat()
{
    Platform::WaveFormat format;
    format.formatTag = Platform::pcmFormatTag;
    format.channels = 2;
    format.framesPerSecond = sampleRate;
    format.blockAlign = frameBytes;
    format.bytesPerSecond = format.blockAlign * sampleRate;
    format.bitsPerSample = 16;
    return format;
}

// The track loads into synth, so synth must stay declared before track. The null pointers let the
// destructor run after a construction that stopped halfway.
Player::Player(const unsigned char* trackData, unsigned trackLength, Platform::SoundDevice* device, Unopened)
    : track(trackData, trackLength, synth), soundDevice(device), secondaryBuffer(nullptr), recorder(nullptr),
      ownsDevice(device == nullptr), running(true), blockBuffer(nullptr), streamFailure(nullptr)
{
}

// Failures name the device operation by the fixed names that the messages carry
// ("DirectSoundCreate8", "dsbufferSecondary.Lock", ...). The device is opened only once the
// delegated constructor has returned, so when a step throws the destructor runs and
// releases whatever was opened and allocated so far.
Player::Player(Platform::WindowHandle window, const unsigned char* trackData, unsigned trackLength,
               Platform::SoundDevice* device)
    : Player(trackData, trackLength, device, Unopened())
{
    if (ownsDevice)
        checkSound(Platform::openSystemSoundDevice(&soundDevice), "DirectSoundCreate8");
    checkSound(soundDevice->setCooperativeLevel(window), "SetCooperativeLevel");
    // Two floats per frame. start renders soundBufferFrames in one call, so maxBlockFrames must
    // not be smaller.
    blockBuffer = new float[2 * maxBlockFrames];

    const Platform::WaveFormat format = pcmFormat();
    checkSound(soundDevice->createPrimaryBuffer(), "CreateSoundBuffer");
    checkSound(soundDevice->setFormat(format), "dsbufferPrimary.SetFormat");
    checkSound(soundDevice->createBuffer(format, soundBufferBytes, &secondaryBuffer), "CreateSoundBuffer");

    void* first = nullptr;
    void* second = nullptr;
    unsigned firstBytes = 0;
    unsigned secondBytes = 0;
    // Locking from offset 0 over the full length does not wrap, so clearing the first region
    // silences the whole buffer.
    checkSound(secondaryBuffer->lock(0, soundBufferBytes, &first, &firstBytes, &second, &secondBytes,
                                     Platform::lockEntireBuffer),
               "dsbufferSecondary.Lock");
    if (first)
        memset(first, 0, firstBytes);
    checkSound(secondaryBuffer->unlock(first, firstBytes, second, secondBytes), "dsbufferSecondary.Unlock");
}

Player::~Player()
{
    // The thread must have ended before anything below is released, since it renders into
    // blockBuffer and locks secondaryBuffer.
    __atomic_store_n(&running, false, __ATOMIC_RELEASE);
    thread.join();
    if (soundDevice)
        soundDevice->releasePrimaryBuffer();
    delete secondaryBuffer;
    if (ownsDevice)
        delete soundDevice;
    delete[] blockBuffer;
    free(streamFailure);
}

void Player::start()
{
    // A full fill moves the offset from 0 to 35280, which wraps to 0, the very offset at which
    // streamUntilStopped begins.
    unsigned position = 0;
    fill(soundBufferFrames, position);
    checkSound(secondaryBuffer->play(), "dsbufferSecondary.Play");
    checkSystem(thread.start(stream, this));
}

void* Player::stream(void* self)
{
    Platform::raiseThreadPriority();
    Player& player = *static_cast<Player*>(self);
    // A throw must not leave the thread function, so it becomes a message for failure(). A normal
    // stop stores null.
    char* failure = catchFailure([&player] { player.streamUntilStopped(); });
    __atomic_store_n(&player.streamFailure, failure, __ATOMIC_RELEASE);
    return nullptr;
}

void Player::streamUntilStopped()
{
    unsigned writeOffset = 0;
    while (__atomic_load_n(&running, __ATOMIC_ACQUIRE)) {
        unsigned cursor = writeOffset;
        checkSound(secondaryBuffer->getCurrentPosition(&cursor), "dsbufferSecondary.GetCurrentPosition");
        // Negative once the cursor has wrapped. With the write offset at 35000 and the cursor at
        // 400, the distance is -34600 and the stretch 35280 - 34600 = 680 bytes, or 170 frames. A
        // full lap would look like no movement, so passes must come well within one buffer length.
        int distance = static_cast<int>(cursor - writeOffset);
        if (distance != 0) {
            // The stretch from the write position forward to the cursor, wrapping at the end;
            // a part frame waits for the next pass.
            unsigned bytes = distance > 0 ? static_cast<unsigned>(distance) % soundBufferBytes
                                          : soundBufferBytes - static_cast<unsigned>(-distance) % soundBufferBytes;
            int frames = static_cast<int>(bytes / frameBytes);
            if (frames > 0)
                fill(frames, writeOffset);
        }
        Platform::sleepMilliseconds(streamingPollMilliseconds);
    }
}

void Player::fill(int frameCount, unsigned& writeOffset)
{
    // Rendering comes before the lock, so the device memory is held only for the conversion.
    synth.render(blockBuffer, frameCount);

    void* first = nullptr;
    void* second = nullptr;
    unsigned firstBytes = 0;
    unsigned secondBytes = 0;
    checkSound(secondaryBuffer->lock(writeOffset, frameBytes * static_cast<unsigned>(frameCount), &first, &firstBytes,
                                     &second, &secondBytes, 0),
               "dsbufferSecondary.Lock");
    // A stretch that crosses the buffer's end comes back as two regions. The 170 frames from
    // offset 35000 split into 70 and 100, and the second part reads from float 140 of the block.
    const int firstFrames = static_cast<int>(firstBytes / frameBytes);
    convert(static_cast<short*>(first), firstFrames, blockBuffer);
    writeOffset += firstBytes;
    if (second) {
        convert(static_cast<short*>(second), static_cast<int>(secondBytes / frameBytes), blockBuffer + 2 * firstFrames);
        writeOffset += secondBytes;
    }
    writeOffset %= soundBufferBytes;
    checkSound(secondaryBuffer->unlock(first, firstBytes, second, secondBytes), "dsbufferSecondary.Unlock");
}

void Player::convert(short* pcmOut, int frameCount, const float* floatFrames)
{
    const int count = 2 * frameCount;
    toPcm16Block(floatFrames, pcmOut, count);
    // pcmOut points into the locked region, so a recorder must take what it needs before record
    // returns. A wrapped fill calls it twice.
    if (recorder && count > 0)
        recorder->record(pcmOut, floatFrames, count);
}

ORVEX_END
