// What a thread keeps of its own from one call to the next, one object of each type, made at its
// first use. It is held on the heap: a thread_local of the object's own size would be part of
// every thread's static TLS, in every command, most of whose threads never read a calendar.
#pragma once

#include <memory>

namespace ical {

// The calling thread's object of type T; reset() gives its memory back, and the next call
// makes a new one.
template <typename T>
std::unique_ptr<T>& threadHeld() {
    thread_local std::unique_ptr<T> held;
    if (!held) held = std::make_unique<T>();
    return held;
}

}  // namespace ical
