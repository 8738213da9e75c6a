// Where the user's session bus listens, read as sd-bus and libdbus read it.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <vector>

struct UnixSocketAddress {
    sockaddr_un address;
    socklen_t length;
};

struct SessionBusAddresses {
    std::vector<UnixSocketAddress> sockets;  // its Unix sockets (path= or abstract=), in order
    bool otherTransports = false;            // whether it also names tcp:, unixexec: and the like
};

// DBUS_SESSION_BUS_ADDRESS, its addresses separated by ';' and their values %-escaped; without
// it, $XDG_RUNTIME_DIR/bus. Neither: no address at all.
SessionBusAddresses sessionBusAddresses();
