#include "platform/linux/calendar/eds/eds_registry.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/sdbus.h"

namespace {

constexpr const char* registryName = "org.gnome.evolution.dataserver.Sources5";
// Long enough for the bus to start the registry, short enough that a stuck bus costs little.
constexpr uint64_t answerMicroseconds = 5'000'000;

// Where sd-bus looks for the session bus; without either there is none, and libsystemd need not
// be loaded to learn it.
bool sessionBusNamed() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

EdsRegistry ask() {
    if (!sessionBusNamed()) return EdsRegistry::absent;
    const SdBus* sd = sdBus();
    sd_bus* bus = nullptr;
    if (!sd || sd->sd_bus_open_user(&bus) < 0) return EdsRegistry::absent;
    sd->sd_bus_set_method_call_timeout(bus, answerMicroseconds);
    // Every peer answers Ping; the bus starts an activatable one first and says why it cannot.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int result =
        sd->sd_bus_call_method(bus, registryName, "/org/gnome/evolution/dataserver/SourceManager",
                               "org.freedesktop.DBus.Peer", "Ping", &error, &reply, "");
    bool refused = result < 0 && error.name &&
                   std::strcmp(error.name, "org.freedesktop.DBus.Error.AccessDenied") == 0;
    sd->sd_bus_error_free(&error);
    sd->sd_bus_message_unref(reply);
    sd->sd_bus_flush_close_unref(bus);
    if (refused) return EdsRegistry::refused;
    return result < 0 ? EdsRegistry::absent : EdsRegistry::available;
}

}  // namespace

EdsRegistry edsRegistry() {
    static const EdsRegistry answer = ask();
    return answer;
}
