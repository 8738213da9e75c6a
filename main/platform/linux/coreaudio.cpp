// Audio hardware as the desktop audio server shows it: its sources are the devices, and a monitor
// source (which captures an output) has no input streams.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/coreaudio.h"
#include "platform/linux/audio/audio_server.h"

namespace {

constexpr OSStatus notRunning = OSStatus(fourCharCode("stop"));
constexpr OSStatus badObject = OSStatus(fourCharCode("!obj"));
constexpr OSStatus unknownProperty = OSStatus(fourCharCode("who?"));
constexpr OSStatus badSize = OSStatus(fourCharCode("!siz"));

// 0 is the unknown object and 1 the system object, so source index i is device i + 2.
constexpr AudioObjectID firstDevice = 2;
constexpr UInt32 oneStream = 4;

bool is(const AudioObjectPropertyAddress* address, UInt32 selector, UInt32 scope) {
    return address->mSelector == selector && address->mScope == scope &&
           address->mElement == kAudioObjectPropertyElementMain;
}

bool isDeviceList(AudioObjectID object, const AudioObjectPropertyAddress* address) {
    return object == kAudioObjectSystemObject &&
           is(address, kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal);
}

bool isRunningState(AudioObjectID object, const AudioObjectPropertyAddress* address) {
    return object >= firstDevice && is(address, kAudioDevicePropertyDeviceIsRunningSomewhere,
                                       kAudioObjectPropertyScopeGlobal);
}

struct Listener {
    AudioObjectID object;
    AudioObjectPropertyAddress address;
    AudioObjectPropertyListenerBlock block;
};

// Touched on the main thread only; never destroyed.
std::vector<Listener>& listeners() {
    static auto* all = new std::vector<Listener>;
    return *all;
}

void deliver(SourceEvent event, std::uint32_t index) {
    const bool device = event == SourceEvent::changed;
    const AudioObjectID object = device ? index + firstDevice : kAudioObjectSystemObject;
    std::vector<Listener> due;
    for (const Listener& listener : listeners())
        if (listener.object == object) due.push_back(listener);
    // A block may register further listeners, so it runs on a copy.
    for (const Listener& listener : due)
        listener.block(1, &listener.address);
}

}  // namespace

OSStatus AudioObjectGetPropertyDataSize(AudioObjectID object,
                                        const AudioObjectPropertyAddress* address, UInt32,
                                        const void*, UInt32* size) {
    if (isDeviceList(object, address)) {
        auto sources = listSources();
        if (!sources) return notRunning;
        *size = UInt32(sources->size() * sizeof(AudioObjectID));
        return 0;
    }
    if (object >= firstDevice &&
        is(address, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput)) {
        auto source = sourceByIndex(object - firstDevice);
        if (!source) return badObject;
        *size = source->monitor ? 0 : oneStream;
        return 0;
    }
    return unknownProperty;
}

OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                    UInt32, const void*, UInt32* size, void* data) {
    if (isDeviceList(object, address)) {
        auto sources = listSources();
        if (!sources) return notRunning;
        // The list may have grown since it was sized: it is cut to what fits.
        const size_t fits = std::min<size_t>(sources->size(), *size / sizeof(AudioObjectID));
        for (size_t i = 0; i < fits; ++i) {
            const AudioObjectID id = (*sources)[i].index + firstDevice;
            std::memcpy(static_cast<char*>(data) + i * sizeof id, &id, sizeof id);
        }
        *size = UInt32(fits * sizeof(AudioObjectID));
        return 0;
    }
    if (isRunningState(object, address)) {
        if (*size < sizeof(UInt32)) return badSize;
        auto source = sourceByIndex(object - firstDevice);
        if (!source) return badObject;
        const UInt32 running = source->running ? 1 : 0;
        std::memcpy(data, &running, sizeof running);
        *size = sizeof running;
        return 0;
    }
    return unknownProperty;
}

// The main queue is the only queue there is: every block runs there.
OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID object,
                                             const AudioObjectPropertyAddress* address,
                                             dispatch_queue_t,
                                             AudioObjectPropertyListenerBlock block) {
    if (!isDeviceList(object, address) && !isRunningState(object, address)) return unknownProperty;
    if (!watchSources(deliver)) return notRunning;
    listeners().push_back({object, *address, std::move(block)});
    return 0;
}
