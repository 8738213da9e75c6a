/*
 * Listeners on the main queue lead to reportMic, which asks the input devices again and writes
 * only a changed answer; watched and micOn carry state between calls.
 */
#include "microphone/watcher.h"

#include "microphone/probe.h"
#include "output.h"
#include "state.h"

void watchMicrophones() {
    const auto running = address(kAudioDevicePropertyDeviceIsRunningSomewhere);
    for (AudioObjectID device : inputDevices()) {
        if (watched.count(device)) continue;
        AudioObjectAddPropertyListenerBlock(
            device, &running, dispatch_get_main_queue(),
            [](UInt32, const AudioObjectPropertyAddress*) { reportMic(); });
        // A failed registration is not tried again.
        watched.insert(device);
    }
}

void reportMic() {
    bool answer = false;
    for (AudioObjectID device : inputDevices()) {
        if (isRunning(device)) {
            answer = true;
            break;
        }
    }
    // With two devices running, stopping one leaves the answer true and writes nothing.
    if (micOn == answer) return;
    micOn = answer;
    printStatus(answer ? "on" : "off");
}

void startMic() {
    watchMicrophones();
    const auto devices = address(kAudioHardwarePropertyDevices);
    AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, &devices,
                                        dispatch_get_main_queue(),
                                        [](UInt32, const AudioObjectPropertyAddress*) {
                                            // Listen to a new device before reading its state, or
                                            // a start in between could be missed.
                                            watchMicrophones();
                                            reportMic();
                                        });
    // Last for the same reason.
    reportMic();
}
