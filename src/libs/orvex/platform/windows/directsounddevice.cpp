/*
 * Passes the sound operations on to DirectSound and returns its HRESULT as the int result. open
 * gives a device even when DirectSound cannot be created; without an interface, that device
 * answers later calls with an error code. Calls go in the order setCooperativeLevel,
 * createPrimaryBuffer, setFormat, since the primary buffer must exist before its format can be
 * set. createBuffer needs only the interface, and on failure still gives a buffer, one that
 * reports the error.
 */
#include "platform/windows/directsounddevice.h"

#include <windows.h>
#include <mmreg.h>
#include <dsound.h>

#include "platform/failedsoundbuffer.h"

namespace Orvex {
namespace Platform {

// What a call on an object without its interface reports when creation gave no code.
constexpr int missingInterface = static_cast<int>(DSERR_UNINITIALIZED);

// Keeps a call without its interface from returning 0, which would read as success. After a good
// open, setFormat without a primary buffer finds failure 0 and so reports missingInterface.
static int failureOr(int failure) { return failure ? failure : missingInterface; }

static WAVEFORMATEX waveFormat(const WaveFormat& format)
{
    WAVEFORMATEX record = {};
    record.wFormatTag = format.formatTag;
    record.nChannels = format.channels;
    record.nSamplesPerSec = format.framesPerSecond;
    record.nAvgBytesPerSec = format.bytesPerSecond;
    record.nBlockAlign = format.blockAlign;
    record.wBitsPerSample = format.bitsPerSample;
    record.cbSize = 0; // plain PCM: the record is its first 16 bytes
    return record;
}

// A buffer description, all other fields 0. Its size field is the record's size in this
// program: 36 bytes in a 32-bit one, 40 here, where the format pointer takes 8; DirectSound
// refuses any other.
static DSBUFFERDESC bufferDescription(DWORD flags, DWORD bytes, WAVEFORMATEX* format)
{
    DSBUFFERDESC description = {};
    description.dwSize = sizeof description;
    description.dwFlags = flags;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = format;
    return description;
}

DirectSoundBuffer::~DirectSoundBuffer() { buffer->Release(); }

int DirectSoundBuffer::lock(unsigned offset, unsigned byteCount, void** first, unsigned* firstBytes, void** second,
                            unsigned* secondBytes, unsigned flags)
{
    *first = nullptr;
    *firstBytes = 0;
    *second = nullptr;
    *secondBytes = 0;
    // DirectSound writes DWORDs, a different type from the caller's unsigned, so the results go
    // through locals. They are copied out only on DS_OK, and a failed lock leaves the caller with
    // null regions of 0 bytes.
    void* p = nullptr;
    void* q = nullptr;
    DWORD n = 0;
    DWORD m = 0;
    HRESULT result = buffer->Lock(offset, byteCount, &p, &n, &q, &m, flags);
    if (result == DS_OK) {
        *first = p;
        *firstBytes = n;
        *second = q;
        *secondBytes = q ? m : 0;
    }
    return static_cast<int>(result);
}

int DirectSoundBuffer::unlock(void* first, unsigned firstBytes, void* second, unsigned secondBytes)
{
    return static_cast<int>(buffer->Unlock(first, firstBytes, second, secondBytes));
}

int DirectSoundBuffer::play()
{
    // The first two arguments are the reserved one and the priority, which stays 0 for a buffer
    // without voice management. Play goes on from the buffer's current position, which is 0 in a
    // new buffer.
    return static_cast<int>(buffer->Play(0, 0, DSBPLAY_LOOPING));
}

int DirectSoundBuffer::getCurrentPosition(unsigned* playCursor)
{
    DWORD position = 0;
    HRESULT result = buffer->GetCurrentPosition(&position, nullptr);
    // On failure the caller's value is left untouched, unlike in lock, which clears its outputs
    // first.
    if (result == DS_OK)
        *playCursor = position;
    return static_cast<int>(result);
}

int DirectSoundDevice::open(DirectSoundDevice** device)
{
    IDirectSound8* directSound = nullptr;
    HRESULT result = DirectSoundCreate8(nullptr, &directSound, nullptr);
    // After a failure the device is built with a null interface, which is what the other methods
    // test for.
    if (result != DS_OK && directSound) {
        directSound->Release();
        directSound = nullptr;
    }
    *device = new DirectSoundDevice(directSound, static_cast<int>(result));
    return static_cast<int>(result);
}

DirectSoundDevice::~DirectSoundDevice()
{
    // The primary buffer is released before the DirectSound object that created it.
    releasePrimaryBuffer();
    if (directSound)
        directSound->Release();
}

int DirectSoundDevice::setCooperativeLevel(WindowHandle window)
{
    if (!directSound)
        return failureOr(failure);
    // Priority level is what allows setFormat to change the primary buffer's format.
    return static_cast<int>(directSound->SetCooperativeLevel(reinterpret_cast<HWND>(window), DSSCL_PRIORITY));
}

int DirectSoundDevice::createPrimaryBuffer()
{
    if (!directSound)
        return failureOr(failure);
    // DirectSound requires a size of 0 and a null format for a primary buffer; the format follows
    // through setFormat.
    DSBUFFERDESC description = bufferDescription(DSBCAPS_PRIMARYBUFFER, 0, nullptr);
    IDirectSoundBuffer* created = nullptr;
    HRESULT result = directSound->CreateSoundBuffer(&description, &created, nullptr);
    if (result == DS_OK)
        primaryBuffer = created;
    return static_cast<int>(result);
}

void DirectSoundDevice::releasePrimaryBuffer()
{
    if (!primaryBuffer)
        return;
    primaryBuffer->Release();
    primaryBuffer = nullptr;
}

int DirectSoundDevice::setFormat(const WaveFormat& format)
{
    if (!primaryBuffer)
        return failureOr(failure);
    WAVEFORMATEX record = waveFormat(format);
    return static_cast<int>(primaryBuffer->SetFormat(&record));
}

int DirectSoundDevice::createBuffer(const WaveFormat& format, unsigned length, SoundBuffer** buffer)
{
    if (!directSound)
        return FailedSoundBuffer::give(buffer, failureOr(failure));
    WAVEFORMATEX record = waveFormat(format);
    // The flags ask for a more exact play cursor, keep the buffer audible while another program
    // has the focus, and allow volume control.
    DSBUFFERDESC description =
        bufferDescription(DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME, length, &record);
    IDirectSoundBuffer* created = nullptr;
    HRESULT result = directSound->CreateSoundBuffer(&description, &created, nullptr);
    // The caller gets a buffer here too, carrying the code, so it can go on using the pointer
    // without a null check.
    if (result != DS_OK) {
        if (created)
            created->Release();
        return FailedSoundBuffer::give(buffer, static_cast<int>(result));
    }
    *buffer = new DirectSoundBuffer(created);
    return 0;
}

} // namespace Platform
} // namespace Orvex
