// Follows the appearance setting of the desktop portal on the session bus, and where the portal
// has none or there is no bus, the desktop's own settings files: all on the main run loop, which
// waits on the bus's connection and on the files' inotify descriptor.
#pragma once

#include <cstdint>
#include <functional>

// Called on the main thread. Each new value of the appearance, 1 (dark) or 2 (light) as
// org.freedesktop.appearance color-scheme counts, is handed to onValue on the main run loop: the
// portal's answer to the start-up read, to a read after it appears on the bus, and its
// SettingChanged signals; where it answers no preference, has no such setting or is not on the bus,
// the desktop's settings and their changes; the same without a session bus, or when it goes away
// before the portal answers.
void watchColorScheme(std::function<void(std::uint32_t value)> onValue);
