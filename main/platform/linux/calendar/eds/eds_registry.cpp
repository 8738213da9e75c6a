#include "platform/linux/calendar/eds/eds_registry.h"
#include "platform/linux/calendar/eds/limits.h"

#include "platform/linux/calendar/eds/eds_bus.h"

namespace eds {

namespace {

constexpr const char* managerPath = "/org/gnome/evolution/dataserver/SourceManager";

EdsRegistry ask() {
    const EdsNames& names = edsNames();
    if (names.registry.empty()) return EdsRegistry::absent;
    // The registry answers Introspect on its manager, a call that every sandbox that lets the
    // helper reach EDS allows; a bus that refuses the registry says so.
    std::string error;
    Reply reply = callEds(Clock::now() + answerTime, names.registry, managerPath,
                          "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, &error);
    if (error == "org.freedesktop.DBus.Error.AccessDenied") return EdsRegistry::refused;
    return reply ? EdsRegistry::available : EdsRegistry::absent;
}

}  // namespace

EdsRegistry edsRegistry() {
    static const EdsRegistry answer = ask();
    return answer;
}

}  // namespace eds
