// The session bus as the EDS source uses it: one connection for the process, EDS's service
// names as the bus offers them, and calls that each wait until a deadline of their own at most.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/linux/sdbus.h"

namespace eds {

using Clock = std::chrono::steady_clock;

// EDS's bus names: its source registry (org.gnome.evolution.dataserver.SourcesN) and its calendar
// factory (...CalendarN), of the highest version up to a few above EDS's newest that the bus runs
// or starts when asked; empty when it has none, the factory also when there is no registry.
struct EdsNames {
    std::string registry;
    std::string factory;
};

// The connection, opened on first use and kept; null when there is no session bus or libsystemd.
sd_bus* edsBus();
const EdsNames& edsNames();

// When the process stops waiting for EDS: 20 seconds after it first asked the bus about it.
Clock::time_point edsEnd();

// A reply, released with it; null when the call failed or its time ran out.
class Reply {
  public:
    Reply() = default;
    explicit Reply(sd_bus_message* message) : message_(message) {}
    Reply(Reply&& other) noexcept : message_(other.message_) { other.message_ = nullptr; }
    Reply& operator=(Reply&& other) noexcept;
    ~Reply();
    sd_bus_message* get() const { return message_; }
    explicit operator bool() const { return message_ != nullptr; }

  private:
    sd_bus_message* message_ = nullptr;
};

// A method call with no argument or one string, waiting until the deadline (or the process's end
// of waiting for EDS, if sooner); errorName, when given, receives the error's name.
Reply callEds(Clock::time_point deadline, const std::string& destination, const char* path,
              const char* interface, const char* member, const char* argument = nullptr,
              std::string* errorName = nullptr);

// The same call, answered to the handler when the connection is processed: with the reply, or
// with an error when the call failed or its time ran out. False when it could not be sent.
bool startEdsCall(Clock::time_point deadline, const std::string& destination, const char* path,
                  const char* interface, const char* member, const char* argument,
                  sd_bus_message_handler_t handler, void* userdata);

// Dispatches answers until done() holds, the connection fails or the process's end of waiting
// for EDS has passed.
void processEds(const std::function<bool()>& done);

// The same call with no answer awaited.
void sendEds(const std::string& destination, const char* path, const char* interface,
             const char* member);

}  // namespace eds
