/*
 * Turns the session bus address from the environment into Unix socket addresses ready for
 * connect(). The list is cut at its semicolons, and each entry goes through a search of its keys,
 * the undoing of its %-escapes and the filling of a sockaddr_un. An entry that yields no socket
 * does not stop those after it. Nothing is opened or looked up on disk, so a socket in the result
 * may have no listener.
 */
#include "platform/linux/bus_address.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes the %-escapes: "%2f" becomes "/", while a cut "%2" or a non-hexadecimal "%zz" fails the
// whole value.
std::optional<std::string> unescaped(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            text += value[i];
            continue;
        }
        if (i + 2 >= value.size()) return std::nullopt;
        const int high = hexDigit(value[i + 1]), low = hexDigit(value[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        text += char(high * 16 + low);
        i += 2;
    }
    return text;
}

// A socket's name, the abstract ones after a NUL byte; none when it does not fit.
std::optional<UnixSocketAddress> unixSocket(const std::string& name, bool abstract) {
    UnixSocketAddress socket{};
    socket.address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    // A path needs room for its closing NUL and an abstract name for its leading one, so of
    // Linux's 108 bytes either can use 107. A NUL within the name, which "%00" can produce, is
    // refused because a path would end there.
    if (name.empty() || name.find('\0') != std::string::npos ||
        offset + name.size() + (abstract ? 0 : 1) > sizeof socket.address.sun_path)
        return std::nullopt;
    std::memcpy(socket.address.sun_path + offset, name.data(), name.size());
    // The kernel counts every byte of an abstract name, so the length must stop at its last one.
    socket.length =
        socklen_t(offsetof(sockaddr_un, sun_path) + offset + name.size() + (abstract ? 0 : 1));
    return socket;
}

// One address, "unix:path=...,guid=..."; only a Unix socket to connect to is taken.
void addAddress(std::string_view address, SessionBusAddresses& addresses) {
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos) return;
    if (address.substr(0, colon) != "unix") {
        addresses.otherTransports = true;
        return;
    }
    std::string_view keys = address.substr(colon + 1);
    while (!keys.empty()) {
        const std::size_t comma = keys.find(',');
        const std::string_view pair = keys.substr(0, comma);
        keys = comma == std::string_view::npos ? std::string_view() : keys.substr(comma + 1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = pair.substr(0, equals);
        if (key != "path" && key != "abstract") continue;
        const auto name = unescaped(pair.substr(equals + 1));
        // The first path or abstract key decides the entry, even when its value is unusable.
        if (!name) return;
        if (auto socket = unixSocket(*name, key == "abstract"))
            addresses.sockets.push_back(*socket);
        return;
    }
    addresses.otherTransports = true;  // runtime=yes and other forms sd-bus may know
}

}  // namespace

SessionBusAddresses sessionBusAddresses() {
    SessionBusAddresses addresses;
    if (const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS"); named && *named) {
        std::string_view list = named;
        while (!list.empty()) {
            const std::size_t semicolon = list.find(';');
            addAddress(list.substr(0, semicolon), addresses);
            list = semicolon == std::string_view::npos ? std::string_view()
                                                       : list.substr(semicolon + 1);
        }
        return addresses;
    }
    // Reached only when the variable is unset or empty; a list without a usable socket does not
    // fall back to this.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        if (auto socket = unixSocket(std::string(runtime) + "/bus", false))
            addresses.sockets.push_back(*socket);
    return addresses;
}
