#include "platform/linux/calendar/eds/eds_bus.h"

#include <string_view>

#include "platform/linux/session_bus.h"

namespace {

constexpr auto edsTime = std::chrono::seconds(20);
constexpr const char* namePrefix = "org.gnome.evolution.dataserver.";

sd_bus* open() {
    return openSessionBus(edsEnd());
}

// The version of a name such as ...Calendar8 for the service "Calendar"; 0 for another name.
unsigned versionOf(std::string_view name, std::string_view service) {
    if (!name.starts_with(namePrefix)) return 0;
    name.remove_prefix(std::string_view(namePrefix).size());
    if (!name.starts_with(service) || name.size() == service.size()) return 0;
    unsigned version = 0;
    for (char digit : name.substr(service.size())) {
        if (digit < '0' || digit > '9' || version > 100000) return 0;
        version = version * 10 + unsigned(digit - '0');
    }
    return version;
}

struct Highest {
    std::string_view service;
    unsigned version = 0;
    std::string name;

    void consider(const char* candidate) {
        unsigned found = versionOf(candidate, service);
        if (found > version) {
            version = found;
            name = candidate;
        }
    }
};

EdsNames findNames() {
    sd_bus* bus = edsBus();
    if (!bus) return {};
    const SdBus& sd = *sdBus();
    Highest registry{"Sources", 0, {}}, factory{"Calendar", 0, {}};
    // The running names and the ones the bus can start: an older EDS may still run beside the
    // files of a newer one.
    for (const char* member : {"ListNames", "ListActivatableNames"}) {
        Reply reply = callEds(Clock::now() + std::chrono::seconds(5), "org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus", member);
        if (!reply || sd.sd_bus_message_enter_container(reply.get(), 'a', "s") <= 0) continue;
        const char* name = nullptr;
        while (sd.sd_bus_message_read_basic(reply.get(), 's', &name) > 0) {
            registry.consider(name);
            factory.consider(name);
        }
    }
    return {registry.name, factory.name};
}

}  // namespace

Clock::time_point edsEnd() {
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
    std::swap(message_, other.message_);
    return *this;
}

Reply::~Reply() {
    if (message_) sdBus()->sd_bus_message_unref(message_);
}

Reply callEds(Clock::time_point deadline, const std::string& destination, const char* path,
              const char* interface, const char* member, const char* argument,
              std::string* errorName) {
    sd_bus* bus = edsBus();
    deadline = std::min(deadline, edsEnd());
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    // A timeout of 0 would be sd-bus's default of 25 seconds.
    if (!bus || destination.empty() || left.count() <= 0) return {};
    const SdBus& sd = *sdBus();
    sd.sd_bus_set_method_call_timeout(bus, uint64_t(left.count()));
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int result = argument ? sd.sd_bus_call_method(bus, destination.c_str(), path, interface, member,
                                                  &error, &reply, "s", argument)
                          : sd.sd_bus_call_method(bus, destination.c_str(), path, interface, member,
                                                  &error, &reply, "");
    if (errorName && error.name) *errorName = error.name;
    sd.sd_bus_error_free(&error);
    if (result < 0) {
        sd.sd_bus_message_unref(reply);
        return {};
    }
    return Reply(reply);
}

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
    sd.sd_bus_call_method_async(bus, nullptr, destination.c_str(), path, interface, member, nullptr,
                                nullptr, "");
    sd.sd_bus_flush(bus);
}
