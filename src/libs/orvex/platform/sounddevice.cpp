/*
 * Gives devices without a cooperative level or primary buffer defaults that succeed and do
 * nothing.
 */
#include "platform/sounddevice.h"

namespace Orvex {
namespace Platform {

SoundBuffer::~SoundBuffer() = default;

SoundDevice::~SoundDevice() = default;

int SoundDevice::setCooperativeLevel(WindowHandle) { return 0; }

int SoundDevice::createPrimaryBuffer() { return 0; }

void SoundDevice::releasePrimaryBuffer() {}

} // namespace Platform
} // namespace Orvex
