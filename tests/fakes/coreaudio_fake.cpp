/*
 * Plays audio hardware from the fields of fake::audio and appends each call to its list before
 * choosing the result, so failed calls are recorded too. The device list is read in two steps, its
 * size and then its data, and a test can change the list between them. Registered blocks wait in
 * fake::audio until notify runs them on the calling thread.
 */
#include "fakes/coreaudio_fake.h"

#include <algorithm>
#include <cstring>

namespace fake {

AudioHardware audio;

void resetAudio() {
    // Replacing the whole value also drops the registered blocks, the recorded calls and the
    // afterListSized hook.
    audio = AudioHardware{};
}

void notify(AudioObjectID object, UInt32 selector) {
    // Matches are copied out before any block runs, because a block may register another listener
    // and so reallocate audio.listeners.
    std::vector<AudioListener> due;
    for (const AudioListener& listener : audio.listeners)
        if (listener.object == object && listener.address.mSelector == selector)
            due.push_back(listener);
    for (const AudioListener& listener : due)
        listener.block(1, &listener.address);
}

}  // namespace fake

namespace {

constexpr OSStatus unknownObject = -50;

bool isDeviceList(AudioObjectID object, const AudioObjectPropertyAddress* address) {
    return object == kAudioObjectSystemObject &&
           address->mSelector == kAudioHardwarePropertyDevices;
}

const fake::AudioDevice* device(AudioObjectID object) {
    // Looks up with find, since operator[] would add the missing id as a working device.
    auto found = fake::audio.devices.find(object);
    return found == fake::audio.devices.end() ? nullptr : &found->second;
}

void record(fake::AudioOperation operation, AudioObjectID object,
            const AudioObjectPropertyAddress* address, UInt32 qualifierSize, const void* qualifier,
            UInt32 byteCount) {
    // The address is copied, but the qualifier is kept as a bare pointer whose target may be gone
    // when a test looks at it.
    fake::audio.calls.push_back({operation, object, *address, qualifierSize, qualifier, byteCount});
}

}  // namespace

OSStatus AudioObjectGetPropertyDataSize(AudioObjectID object,
                                        const AudioObjectPropertyAddress* address,
                                        UInt32 qualifierSize, const void* qualifier, UInt32* size) {
    // Reads *size before anything is stored there, so the caller must initialise it even for a
    // size query.
    record(fake::AudioOperation::size, object, address, qualifierSize, qualifier, *size);
    if (isDeviceList(object, address)) {
        if (fake::audio.listSizeStatus != 0) return fake::audio.listSizeStatus;
        *size = fake::audio.deviceListBytes.value_or(
            UInt32(fake::audio.deviceList.size() * sizeof(AudioObjectID)));
        // Runs once the size is stored, so only the data call sees the change: three devices
        // report 12 bytes, and if the hook removes one, the data call writes 8.
        if (fake::audio.afterListSized) fake::audio.afterListSized();
        return 0;
    }
    const fake::AudioDevice* found = device(object);
    if (!found) return unknownObject;
    if (found->streamsStatus != 0) return found->streamsStatus;
    *size = found->inputStreamBytes;
    return 0;
}

OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                    UInt32 qualifierSize, const void* qualifier, UInt32* size,
                                    void* data) {
    record(fake::AudioOperation::data, object, address, qualifierSize, qualifier, *size);
    if (isDeviceList(object, address)) {
        if (fake::audio.listDataStatus != 0) return fake::audio.listDataStatus;
        // Writes as much as the caller says fits: a count past its buffer overflows it.
        const auto& list = fake::audio.deviceList;
        *size = std::min<UInt32>(*size, UInt32(list.size() * sizeof(AudioObjectID)));
        // An empty vector may have a null data pointer, which memcpy does not allow even for zero
        // bytes.
        if (*size != 0) std::memcpy(data, list.data(), *size);
        return 0;
    }
    const fake::AudioDevice* found = device(object);
    if (!found) return unknownObject;
    if (found->runningStatus != 0) return found->runningStatus;
    // A buffer too small for the running value gets an error and is left untouched.
    if (*size < sizeof found->running) return unknownObject;
    std::memcpy(data, &found->running, sizeof found->running);
    *size = sizeof found->running;
    return 0;
}

OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID object,
                                             const AudioObjectPropertyAddress* address,
                                             dispatch_queue_t queue,
                                             AudioObjectPropertyListenerBlock block) {
    record(fake::AudioOperation::listen, object, address, 0, nullptr, 0);
    if (fake::audio.listenStatus != 0) return fake::audio.listenStatus;
    fake::audio.listeners.push_back({object, *address, queue, std::move(block)});
    return 0;
}
