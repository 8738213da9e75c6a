#include "platform/linux/session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/linux/bus_address.h"

namespace {

using Clock = std::chrono::steady_clock;

// The authentication is a few short lines; more than this is no bus of ours.
constexpr std::size_t authenticationLimit = 16 * 1024;
constexpr std::string_view begin = "BEGIN\r\n";

bool ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd descriptor{fd, events, 0};
        const int status = poll(&descriptor, 1, int(std::min<long long>(left, 1 << 30)));
        if (status > 0) return true;
        if (status == 0 || errno != EINTR) return false;
    }
}

bool sendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes.remove_prefix(std::size_t(sent));
        } else if (sent < 0 && errno == EAGAIN) {
            if (!ready(fd, POLLOUT, deadline)) return false;
        } else if (sent < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Appends what has come to text, waiting for it until the deadline; false at the end of the
// stream or of the time.
bool receiveMore(int fd, std::string& text, Clock::time_point deadline) {
    char buffer[512];
    for (;;) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            text.append(buffer, std::size_t(got));
            return text.size() <= authenticationLimit;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) return false;
        if (errno == EAGAIN && !ready(fd, POLLIN, deadline)) return false;
    }
}

// One line of the bus's, its line end included. The bus says nothing unasked before BEGIN, so
// nothing past the line is read.
bool receiveLine(int fd, std::string& line, Clock::time_point deadline) {
    line.clear();
    while (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
        char byte = 0;
        const ssize_t got = recv(fd, &byte, 1, MSG_DONTWAIT);
        if (got == 1) {
            line += byte;
            if (line.size() > authenticationLimit) return false;
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            return false;
        } else if (errno == EAGAIN && !ready(fd, POLLIN, deadline)) {
            return false;
        }
    }
    return true;
}

// Carries sd-bus's authentication to the bus a line at a time, BEGIN last, once every other line
// has its answer, and hands sd-bus the answers.
bool authenticate(int client, int bus, Clock::time_point deadline) {
    std::string request, answers, answer;
    std::size_t at = 0;
    for (;;) {
        std::size_t end = request.find("\r\n", at);
        while (end == std::string::npos) {
            if (!receiveMore(client, request, deadline)) return false;
            end = request.find("\r\n", at);
        }
        end += 2;
        // The first line carries the NUL byte that opens the conversation.
        std::string_view line = std::string_view(request).substr(at, end - at);
        if (at > 0 && line == begin) break;
        if (!sendAll(bus, line, deadline) || !receiveLine(bus, answer, deadline)) return false;
        answers += answer;
        at = end;
    }
    return sendAll(bus, std::string_view(request).substr(at), deadline) &&
           sendAll(client, answers, deadline);
}

// Lets sd-bus read the answers and write what it queued (Hello), and passes that on to the bus.
bool passFirstMessages(const SdBus& sd, sd_bus* connection, int client, int bus,
                       Clock::time_point deadline) {
    std::string messages;
    for (;;) {
        const int processed = sd.sd_bus_process(connection, nullptr);
        if (processed < 0) return false;
        pollfd written{client, POLLIN, 0};
        if (poll(&written, 1, 0) > 0) break;
        if (processed == 0 && !ready(client, POLLIN, deadline)) return false;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            messages.append(buffer, std::size_t(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return !messages.empty() && sendAll(bus, messages, deadline);
}

// sd-bus on one end of a socket pair for its authentication, then on the bus's socket itself.
sd_bus* startOn(const SdBus& sd, int bus, Clock::time_point deadline) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) < 0)
        return nullptr;
    sd_bus* connection = nullptr;
    if (sd.sd_bus_new(&connection) < 0) {
        close(pair[0]);
        close(pair[1]);
        return nullptr;
    }
    bool started = sd.sd_bus_set_bus_client(connection, 1) >= 0 &&
                   sd.sd_bus_set_fd(connection, pair[0], pair[0]) >= 0;
    if (!started) close(pair[0]);
    started = started && sd.sd_bus_start(connection) >= 0 && authenticate(pair[1], bus, deadline) &&
              passFirstMessages(sd, connection, pair[1], bus, deadline) &&
              dup3(bus, sd.sd_bus_get_fd(connection), O_CLOEXEC) >= 0;
    close(pair[1]);
    if (started) return connection;
    sd.sd_bus_unref(connection);
    return nullptr;
}

}  // namespace

sd_bus* openSessionBus(Clock::time_point deadline) {
    const SessionBusAddresses addresses = sessionBusAddresses();
    // libsystemd is loaded only once there is a bus to speak to.
    for (const UnixSocketAddress& address : addresses.sockets) {
        const int bus = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (bus < 0) return nullptr;
        if (connect(bus, reinterpret_cast<const sockaddr*>(&address.address), address.length) < 0) {
            close(bus);
            continue;
        }
        const SdBus* sd = sdBus();
        sd_bus* connection = sd ? startOn(*sd, bus, deadline) : nullptr;
        close(bus);
        return connection;
    }
    // The transports only sd-bus knows, opened by it alone.
    const SdBus* sd = addresses.otherTransports ? sdBus() : nullptr;
    sd_bus* connection = nullptr;
    if (!sd || sd->sd_bus_open_user(&connection) < 0) return nullptr;
    return connection;
}
