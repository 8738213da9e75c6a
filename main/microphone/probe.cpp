/*
 * Asks Core Audio afresh on every call: one query lists the devices, a second per device keeps
 * those with input streams, and a separate one reads a device's running flag.
 */
#include "microphone/probe.h"

#include "output.h"

AudioObjectPropertyAddress address(UInt32 selector, UInt32 scope) {
    return {selector, scope, kAudioObjectPropertyElementMain};
}

std::vector<AudioObjectID> inputDevices() {
    const auto devices = address(kAudioHardwarePropertyDevices);
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &devices, 0, nullptr, &size) != 0)
        fail("cannot list audio devices");
    // The division drops a partial ID: 10 bytes give two entries, and 8 bytes are then requested.
    // Entries left unwritten stay 0, which is kAudioObjectUnknown.
    std::vector<AudioObjectID> list(size / sizeof(AudioObjectID), 0);
    // Never more than the buffer holds, whatever the odd byte count.
    UInt32 bytes = UInt32(list.size() * sizeof(AudioObjectID));
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &devices, 0, nullptr, &bytes,
                                   list.data()) != 0)
        fail("cannot list audio devices");
    const auto streams = address(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput);
    std::vector<AudioObjectID> inputs;
    for (AudioObjectID device : list) {
        UInt32 streamBytes = 0;
        // The size alone shows whether there are input streams; a device whose query fails is
        // skipped, not fatal.
        if (AudioObjectGetPropertyDataSize(device, &streams, 0, nullptr, &streamBytes) == 0 &&
            streamBytes != 0)
            inputs.push_back(device);
    }
    return inputs;
}

bool isRunning(AudioObjectID device) {
    const auto running = address(kAudioDevicePropertyDeviceIsRunningSomewhere);
    UInt32 value = 0;
    UInt32 size = sizeof(value);
    return AudioObjectGetPropertyData(device, &running, 0, nullptr, &size, &value) == 0 &&
           value != 0;
}
