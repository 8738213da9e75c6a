#include "platform/linux/calendar/eds/eds_bus.h"
#include "platform/linux/calendar/eds/limits.h"

#include <string>

#include "platform/linux/session_bus.h"

namespace eds {

namespace {

constexpr const char* namePrefix = "org.gnome.evolution.dataserver.";

sd_bus* open() {
    return openSessionBus(edsEnd());
}

constexpr const char* busName = "org.freedesktop.DBus";
constexpr const char* busPath = "/org/freedesktop/DBus";
// A few versions above the newest EDS has had: Sources5 and Calendar8 since 2019.
constexpr unsigned newestRegistry = 9, newestFactory = 12;

template <typename... Arguments>
Reply call(Clock::time_point deadline, const std::string& destination, const char* path,
           const char* interface, const char* member, std::string* errorName, const char* signature,
           Arguments... arguments) {
    sd_bus* bus = edsBus();
    deadline = std::min(deadline, edsEnd());
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    // A timeout of 0 would be sd-bus's default of 25 seconds.
    if (!bus || destination.empty() || left.count() <= 0) return {};
    const SdBus& sd = *sdBus();
    sd.sd_bus_set_method_call_timeout(bus, uint64_t(left.count()));
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int result = sd.sd_bus_call_method(bus, destination.c_str(), path, interface, member, &error,
                                       &reply, signature, arguments...);
    if (errorName && error.name) *errorName = error.name;
    sd.sd_bus_error_free(&error);
    if (result < 0) {
        sd.sd_bus_message_unref(reply);
        return {};
    }
    return Reply(reply);
}

// Whether the bus runs the name or starts it now: calls that every sandbox lets a client make
// (a Snap's calendar-service allows neither listing the bus's names nor Peer).
bool runsOrStarts(const std::string& name) {
    const auto deadline = Clock::now() + answerTime;
    Reply owned =
        call(deadline, busName, busPath, busName, "NameHasOwner", nullptr, "s", name.c_str());
    int has = 0;
    if (owned && sdBus()->sd_bus_message_read(owned.get(), "b", &has) > 0 && has) return true;
    return bool(call(deadline, busName, busPath, busName, "StartServiceByName", nullptr, "su",
                     name.c_str(), 0u));
}

// The highest version of the service that the bus runs or can start: an older EDS may still run
// beside the files of a newer one.
std::string newest(const char* service, unsigned highest) {
    for (unsigned version = highest; version > 0; --version) {
        std::string name = namePrefix + std::string(service) + std::to_string(version);
        if (runsOrStarts(name)) return name;
    }
    return {};
}

EdsNames findNames() {
    if (!edsBus()) return {};
    std::string registry = newest("Sources", newestRegistry);
    if (registry.empty()) return {};
    return {registry, newest("Calendar", newestFactory)};
}

}  // namespace

Clock::time_point edsEnd() {
    // Fixed at the first call; later calls return the same moment and do not extend it.
    static const Clock::time_point end = Clock::now() + edsTime;
    return end;
}

sd_bus* edsBus() {
    static sd_bus* const bus = open();  // kept until the process ends
    return bus;
}

const EdsNames& edsNames() {
    static const EdsNames names = findNames();
    return names;
}

Reply& Reply::operator=(Reply&& other) noexcept {
    // The old message moves into other and is released when other is destroyed.
    std::swap(message_, other.message_);
    return *this;
}

Reply::~Reply() {
    if (message_) sdBus()->sd_bus_message_unref(message_);
}

Reply callEds(Clock::time_point deadline, const std::string& destination, const char* path,
              const char* interface, const char* member, const char* argument,
              std::string* errorName) {
    return argument ? call(deadline, destination, path, interface, member, errorName, "s", argument)
                    : call(deadline, destination, path, interface, member, errorName, "");
}

// After false the handler will not run, so the caller must not wait for it. After true, userdata
// must stay valid until the handler has run, which happens while the bus is processed.
bool startEdsCall(Clock::time_point deadline, const std::string& destination, const char* path,
                  const char* interface, const char* member, const char* argument,
                  sd_bus_message_handler_t handler, void* userdata) {
    sd_bus* bus = edsBus();
    deadline = std::min(deadline, edsEnd());
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (!bus || destination.empty() || left.count() <= 0) return false;
    const SdBus& sd = *sdBus();
    sd.sd_bus_set_method_call_timeout(bus, uint64_t(left.count()));
    // A floating slot: the call is forgotten once answered.
    int result =
        argument ? sd.sd_bus_call_method_async(bus, nullptr, destination.c_str(), path, interface,
                                               member, handler, userdata, "s", argument)
                 : sd.sd_bus_call_method_async(bus, nullptr, destination.c_str(), path, interface,
                                               member, handler, userdata, "");
    return result >= 0;
}

// Returns when done says so, but also on a bus error or when the budget is spent, without telling
// which. The caller has to check its own state afterwards.
void processEds(const std::function<bool()>& done) {
    sd_bus* bus = edsBus();
    if (!bus) return;
    const SdBus& sd = *sdBus();
    while (!done()) {
        int processed = sd.sd_bus_process(bus, nullptr);
        if (processed < 0) return;
        // sd_bus_process can report 0 although it dispatched a call's timeout.
        if (processed > 0 || done()) continue;
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(edsEnd() - Clock::now());
        // Each call's own timeout wakes the wait before that.
        if (left.count() <= 0 || sd.sd_bus_wait(bus, uint64_t(left.count())) < 0) return;
    }
}

void sendEds(const std::string& destination, const char* path, const char* interface,
             const char* member) {
    sd_bus* bus = edsBus();
    if (!bus) return;
    const SdBus& sd = *sdBus();
    // With no handler and no slot the answer is of no interest, and a failure goes unreported.
    sd.sd_bus_call_method_async(bus, nullptr, destination.c_str(), path, interface, member, nullptr,
                                nullptr, "");
    // The call may still sit in the send queue, and nothing here processes the bus later, so it is
    // written out now.
    sd.sd_bus_flush(bus);
}

}  // namespace eds
