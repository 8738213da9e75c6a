// Audio hardware with no audio server: every query fails. It stands in until the audio server
// backend is built.
#include "platform/coreaudio.h"

OSStatus AudioObjectGetPropertyDataSize(AudioObjectID, const AudioObjectPropertyAddress*, UInt32,
                                        const void*, UInt32*) {
    return -1;
}

OSStatus AudioObjectGetPropertyData(AudioObjectID, const AudioObjectPropertyAddress*, UInt32,
                                    const void*, UInt32*, void*) {
    return -1;
}

OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID, const AudioObjectPropertyAddress*,
                                             dispatch_queue_t, AudioObjectPropertyListenerBlock) {
    return -1;
}
