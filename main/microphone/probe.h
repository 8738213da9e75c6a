// Which audio devices take input, and whether one of them runs in some process.
#pragma once

#include <vector>

#include "platform/coreaudio.h"

// Element 0 always.
AudioObjectPropertyAddress address(UInt32 selector, UInt32 scope = kAudioObjectPropertyScopeGlobal);

// The input devices in device-list order; ends the process when the list cannot be read.
std::vector<AudioObjectID> inputDevices();

// False also when the state cannot be read.
bool isRunning(AudioObjectID device);
