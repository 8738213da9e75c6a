// Follows the desktop portal's appearance setting on the session bus, from a thread that owns the
// connection.
#pragma once

#include <cstdint>
#include <functional>

// Each value of org.freedesktop.appearance color-scheme that becomes known (the start-up read, a
// read after the portal appears on the bus, a SettingChanged signal) is handed to onValue on the
// main run loop. Returns false when the session bus cannot be reached.
bool watchColorScheme(std::function<void(std::uint32_t value)> onValue);
