// In-process audio hardware whose devices a test sets, and which keeps every call made to it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "platform/coreaudio.h"

namespace fake {

struct AudioDevice {
    UInt32 inputStreamBytes = 4;  // 0 for a device with output streams only
    OSStatus streamsStatus = 0;
    UInt32 running = 0;
    OSStatus runningStatus = 0;
};

struct AudioListener {
    AudioObjectID object;
    AudioObjectPropertyAddress address;
    dispatch_queue_t queue;
    AudioObjectPropertyListenerBlock block;
};

enum class AudioOperation { size, data, listen };

struct AudioCall {
    AudioOperation operation;
    AudioObjectID object;
    AudioObjectPropertyAddress address;
    UInt32 qualifierSize;
    const void* qualifier;
    UInt32 byteCount;  // as the caller passed it in
};

struct AudioHardware {
    std::vector<AudioObjectID> deviceList;
    std::map<AudioObjectID, AudioDevice> devices;  // an id missing here is an unknown object
    std::optional<UInt32> deviceListBytes;         // the list's size as reported, if not its own
    OSStatus listSizeStatus = 0;
    OSStatus listDataStatus = 0;
    OSStatus listenStatus = 0;
    std::function<void()> afterListSized;  // e.g. a device leaving before the list is read
    std::vector<AudioListener> listeners;  // those registered successfully
    std::vector<AudioCall> calls;
};

extern AudioHardware audio;

void resetAudio();

// Runs the blocks registered on the object for the selector, as the main queue would.
void notify(AudioObjectID object, UInt32 selector);

}  // namespace fake
