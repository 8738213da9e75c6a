// Audio hardware objects, shaped after Core Audio's property interface.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/dispatch.h"

using UInt32 = std::uint32_t;
using OSStatus = std::int32_t;
using AudioObjectID = UInt32;

struct AudioObjectPropertyAddress {
    UInt32 mSelector;
    UInt32 mScope;
    UInt32 mElement;
};

constexpr UInt32 fourCharCode(const char (&code)[5]) {
    return UInt32(std::uint8_t(code[0])) << 24 | UInt32(std::uint8_t(code[1])) << 16 |
           UInt32(std::uint8_t(code[2])) << 8 | UInt32(std::uint8_t(code[3]));
}

constexpr AudioObjectID kAudioObjectUnknown = 0;
constexpr AudioObjectID kAudioObjectSystemObject = 1;
constexpr UInt32 kAudioObjectPropertyElementMain = 0;
constexpr UInt32 kAudioObjectPropertyScopeGlobal = fourCharCode("glob");
constexpr UInt32 kAudioObjectPropertyScopeInput = fourCharCode("inpt");
constexpr UInt32 kAudioHardwarePropertyDevices = fourCharCode("dev#");
constexpr UInt32 kAudioDevicePropertyStreams = fourCharCode("stm#");
constexpr UInt32 kAudioDevicePropertyDeviceIsRunningSomewhere = fourCharCode("gone");

using AudioObjectPropertyListenerBlock =
    std::function<void(UInt32 inNumberAddresses, const AudioObjectPropertyAddress* inAddresses)>;

// Each returns 0 on success. The qualifier is always absent (size 0, no data).
OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID,
                                        const AudioObjectPropertyAddress* inAddress,
                                        UInt32 inQualifierDataSize, const void* inQualifierData,
                                        UInt32* outDataSize);

// Writes at most *ioDataSize bytes into outData and sets *ioDataSize to the count written.
OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID,
                                    const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData,
                                    UInt32* ioDataSize, void* outData);

// From its return on, the block runs on the queue each time the property changes.
OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID inObjectID,
                                             const AudioObjectPropertyAddress* inAddress,
                                             dispatch_queue_t inDispatchQueue,
                                             AudioObjectPropertyListenerBlock inListener);
