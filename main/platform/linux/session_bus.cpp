#include "platform/linux/session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/bus_address.h"
#include "platform/linux/runloop.h"

namespace {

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

// Lets sd-bus read the answers and write what it queued (Hello), which it hands on in messages.
bool passFirstMessages(const SdBus& sd, sd_bus* connection, int client, std::string& messages,
                       Clock::time_point deadline) {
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
    return true;
}

// sd-bus on one end of a socket pair for its authentication, then on the bus's socket itself.
// sd-bus's side is ours and answers at once; only the bus's side is waited for, a step at a time,
// so that the same steps serve a caller that blocks and the main run loop.
class Opening {
  public:
    explicit Opening(Clock::time_point deadline) : deadline_(deadline) {}
    Opening(const Opening&) = delete;
    Opening& operator=(const Opening&) = delete;
    ~Opening() {
        if (client_ >= 0) close(client_);
        if (bus_ >= 0) close(bus_);
        if (connection_) sd_->sd_bus_unref(connection_);
    }

    // Connects to the first of the bus's sockets that takes the connection and starts sd-bus's
    // authentication on it, else opens the transports only sd-bus knows with sd-bus alone.
    void start() {
        const SessionBusAddresses addresses = sessionBusAddresses();
        // libsystemd is loaded only once there is a bus to speak to.
        for (const UnixSocketAddress& address : addresses.sockets) {
            bus_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (bus_ < 0) return;
            if (connect(bus_, reinterpret_cast<const sockaddr*>(&address.address), address.length) <
                0) {
                close(bus_);
                bus_ = -1;
                continue;
            }
            sd_ = sdBus();
            if (sd_) startOn();
            return;
        }
        sd_ = addresses.otherTransports ? sdBus() : nullptr;
        if (sd_ && sd_->sd_bus_open_user(&connection_) >= 0) phase_ = Phase::done;
    }

    // Goes on as far as it can without waiting: the events to wait for on busDescriptor() before
    // the next step, or 0 once it is over.
    short advance() {
        for (;;) {
            switch (phase_) {
                case Phase::relaying:
                    relayNextLine();
                    break;
                case Phase::sendingLine:
                case Phase::sendingRest:
                case Phase::sendingMessages:
                    if (const short events = send(); events) return events;
                    break;
                case Phase::awaitingAnswer:
                    if (const short events = receiveAnswer(); events) return events;
                    break;
                case Phase::failed:
                case Phase::done:
                    return 0;
            }
        }
    }

    int busDescriptor() const { return bus_; }

    // The time is up before the bus answered.
    void fail() { phase_ = Phase::failed; }

    // The connection, once advance is over; null when it failed.
    sd_bus* take() {
        if (phase_ != Phase::done) return nullptr;
        return std::exchange(connection_, nullptr);
    }

  private:
    enum class Phase {
        relaying,         // the next line of sd-bus's to hand on, or BEGIN
        sendingLine,      // a line on its way to the bus
        awaitingAnswer,   // the bus's answer to it
        sendingRest,      // BEGIN on its way to the bus
        sendingMessages,  // sd-bus's first messages (Hello) on theirs
        failed,
        done,
    };

    void startOn() {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) < 0) return;
        client_ = pair[1];
        if (sd_->sd_bus_new(&connection_) < 0) {
            close(pair[0]);
            return;
        }
        const bool started = sd_->sd_bus_set_bus_client(connection_, 1) >= 0 &&
                             sd_->sd_bus_set_fd(connection_, pair[0], pair[0]) >= 0;
        if (!started) close(pair[0]);
        if (started && sd_->sd_bus_start(connection_) >= 0) phase_ = Phase::relaying;
    }

    // Each line goes to the bus once the line before it has been answered; BEGIN last.
    void relayNextLine() {
        std::size_t end = request_.find("\r\n", at_);
        while (end == std::string::npos) {
            if (!receiveMore(client_, request_, deadline_)) return fail();
            end = request_.find("\r\n", at_);
        }
        end += 2;
        // The first line carries the NUL byte that opens the conversation.
        const std::string_view line = std::string_view(request_).substr(at_, end - at_);
        if (at_ > 0 && line == begin) {
            toBus_ = request_.substr(at_);
            phase_ = Phase::sendingRest;
            return;
        }
        toBus_ = line;
        at_ = end;
        phase_ = Phase::sendingLine;
    }

    // What is left of toBus_ to the bus: POLLOUT while the socket takes no more, else 0.
    short send() {
        while (!toBus_.empty()) {
            const ssize_t sent =
                ::send(bus_, toBus_.data(), toBus_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                toBus_.erase(0, std::size_t(sent));
            } else if (sent < 0 && errno == EAGAIN) {
                return POLLOUT;
            } else if (sent < 0 && errno != EINTR) {
                fail();
                return 0;
            }
        }
        if (phase_ == Phase::sendingLine) {
            answer_.clear();
            phase_ = Phase::awaitingAnswer;
        } else if (phase_ == Phase::sendingRest) {
            // sd-bus gets the bus's answers, reads them and writes its first messages.
            if (!sendAll(client_, answers_, deadline_) ||
                !passFirstMessages(*sd_, connection_, client_, toBus_, deadline_) || toBus_.empty())
                fail();
            else
                phase_ = Phase::sendingMessages;
        } else if (dup3(bus_, sd_->sd_bus_get_fd(connection_), O_CLOEXEC) >= 0) {
            phase_ = Phase::done;
        } else {
            fail();
        }
        return 0;
    }

    // One line of the bus's, its line end included: POLLIN while it has not all come. The bus says
    // nothing unasked before BEGIN, so nothing past the line is read.
    short receiveAnswer() {
        for (;;) {
            char byte = 0;
            const ssize_t got = recv(bus_, &byte, 1, MSG_DONTWAIT);
            if (got == 1) {
                answer_ += byte;
                if (answer_.size() > authenticationLimit) break;
                if (answer_.size() >= 2 && answer_.compare(answer_.size() - 2, 2, "\r\n") == 0) {
                    answers_ += answer_;
                    phase_ = Phase::relaying;
                    return 0;
                }
            } else if (got < 0 && errno == EAGAIN) {
                return POLLIN;
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
        fail();
        return 0;
    }

    const Clock::time_point deadline_;
    const SdBus* sd_ = nullptr;
    int bus_ = -1, client_ = -1;
    sd_bus* connection_ = nullptr;
    Phase phase_ = Phase::failed;
    std::string request_, answers_, answer_, toBus_;
    std::size_t at_ = 0;
};

}  // namespace

sd_bus* openSessionBus(Clock::time_point deadline) {
    Opening opening(deadline);
    opening.start();
    for (short events; (events = opening.advance()) != 0;)
        if (!ready(opening.busDescriptor(), events, deadline)) opening.fail();
    return opening.take();
}

void openSessionBusOnMainRunLoop(Clock::time_point deadline,
                                 std::function<void(sd_bus* connection)> opened) {
    auto opening = std::make_unique<Opening>(deadline);
    opening->start();
    const short events = opening->advance();
    if (!events) return opened(opening->take());
    auto* waiting = new RunLoopDescriptor;
    waiting->fd = opening->busDescriptor();
    waiting->events = events;
    waiting->until = deadline;
    waiting->ready = [waiting, opening = opening.release(),
                      opened = std::move(opened)](short revents) {
        if (!revents) opening->fail();  // the time is up
        waiting->events = opening->advance();
        if (waiting->events) return;
        removeDescriptor(waiting);
        opened(opening->take());
        // Let go of the steps once this call has returned.
        postToMainQueue([waiting, opening] {
            delete opening;
            delete waiting;
        });
    };
    addDescriptor(waiting);
}
