// The mic command: "on" while some input device runs, "off" while none does, a line per change.
#pragma once

// Gives a running-state listener to every input device not yet watched.
void watchMicrophones();

// Writes "on" or "off" when the answer differs from the one last written.
void reportMic();

// The start-up on the main thread: listeners, then the first line.
void startMic();
