// The session bus connection of every backend that talks over it: sd-bus's, opened so that
// xdg-dbus-proxy of every release takes it.
#pragma once

#include <chrono>
#include <functional>

#include "platform/linux/sdbus.h"

// The user's session bus, where sd_bus_open_user finds it, started: sd-bus sends Hello and
// answers from here on. Null when there is none, the bus refuses the connection, or the
// authentication is not done by the deadline.
//
// sd-bus sends its whole authentication at once, BEGIN included, without waiting for the bus.
// xdg-dbus-proxy 0.1.4 (Debian 12's, between every Flatpak and the bus) takes BEGIN for the end
// of it and reads the bus's answers that follow as a message, which fails. So on a Unix socket
// each line of sd-bus's goes to the bus once the line before it has been answered, as libdbus
// sends them, and sd-bus takes over the socket from its first message on.
sd_bus* openSessionBus(std::chrono::steady_clock::time_point deadline);

// The same without waiting: what waits for the bus waits on the main run loop, and opened runs
// there (or at once, when nothing needs waiting for) with the connection or null. Main thread.
void openSessionBusOnMainRunLoop(std::chrono::steady_clock::time_point deadline,
                                 std::function<void(sd_bus* connection)> opened);
