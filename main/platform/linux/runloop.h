// The main run loop of the Linux platform: one queue of tasks that any thread may post to, plus
// the timers, served on the main thread. Backend threads never call program code; they post here.
#pragma once

#include <functional>

void postToMainQueue(std::function<void()> task);

[[noreturn]] void serveMainRunLoop();
