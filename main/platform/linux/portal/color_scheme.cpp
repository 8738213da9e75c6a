#include "platform/linux/portal/color_scheme.h"
#include "platform/linux/diagnostics.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/desktop/desktop_scheme.h"
#include "platform/linux/desktop/settings_watch.h"
#include "platform/linux/runloop.h"
#include "platform/linux/sdbus.h"
#include "platform/linux/session_bus.h"
#include "platform/linux/user_folders.h"

namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* settingNamespace = "org.freedesktop.appearance";
constexpr const char* settingKey = "color-scheme";
constexpr const char* busName = "org.freedesktop.DBus";
constexpr const char* busPath = "/org/freedesktop/DBus";
constexpr std::uint32_t prefersDark = 1, prefersLight = 2;

constexpr const char* settingChangedMatch =
    "type='signal',sender='org.freedesktop.portal.Desktop',"
    "path='/org/freedesktop/portal/desktop',interface='org.freedesktop.portal.Settings',"
    "member='SettingChanged',arg0='org.freedesktop.appearance',arg1='color-scheme'";
constexpr const char* ownerChangedMatch =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.freedesktop.portal.Desktop'";

// A bus that takes the connection and then says nothing is given as long as sd-bus gives a call.
constexpr auto authenticationTime = std::chrono::seconds(25);

// Touched on the main thread only; never destroyed.
struct Watch {
    std::function<void(std::uint32_t)> onValue;
    std::string config;         // the user's configuration folder
    const SdBus* sd = nullptr;  // these two once the bus is open
    sd_bus* bus = nullptr;
    std::string owner;        // the portal's unique name; empty while unknown or gone
    unsigned generation = 0;  // moves on with each change of owner, so that older answers drop
    std::optional<std::uint32_t> portal;     // its last answer; 0 also when there is none
    std::optional<std::uint32_t> delivered;  // the last value handed to onValue
    bool asked = false;                      // the matches and the start-up read are sent
    // The main run loop waits on these: the bus's connection while it lasts, and inotify on the
    // desktop's settings, from when they are first read.
    RunLoopDescriptor connection;
    RunLoopDescriptor settingsFiles;
};

struct Read {
    Watch& watch;
    unsigned generation;
    bool fallback;  // the older Read, for portals without ReadOne
};

void startRead(Watch& watch, const char* destination, bool fallback);
void followSettingsFiles(Watch& watch);

// Where the portal has no preference (or no answer), the desktop's own settings decide. They are
// watched from the first time they are read, and the watch comes first, so that no change falls
// between the two.
std::uint32_t desktopValue(Watch& watch) {
    if (watch.settingsFiles.fd < 0) followSettingsFiles(watch);
    return desktopColorScheme(watch.config);
}

void update(Watch& watch) {
    if (!watch.portal) return;
    const std::uint32_t portal = *watch.portal;
    const bool portalDecides = portal == prefersDark || portal == prefersLight;
    const std::uint32_t value = portalDecides ? portal : desktopValue(watch);
    if (watch.delivered == value) return;
    diagnostics::note(
        std::string("appearance: ") + (value == prefersDark ? "dark" : "light") +
        (portalDecides ? ", from the portal" : ", from the desktop's settings files"));
    watch.delivered = value;
    postToMainQueue([&watch, value] { watch.onValue(value); });
}

void deliver(Watch& watch, std::uint32_t portal) {
    watch.portal = portal;
    update(watch);
}

// ReadOne answers the value in a variant, the older Read in a variant inside a variant. A value
// of any other type counts as no preference.
std::uint32_t colorSchemeOf(const SdBus& sd, sd_bus_message* message) {
    char type = 0;
    const char* contents = nullptr;
    while (sd.sd_bus_message_peek_type(message, &type, &contents) > 0 &&
           type == SD_BUS_TYPE_VARIANT) {
        if (sd.sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, contents) < 0) return 0;
    }
    std::uint32_t value = 0;
    if (type != SD_BUS_TYPE_UINT32 || sd.sd_bus_message_read(message, "u", &value) < 0) return 0;
    return value;
}

bool fromUniqueName(const char* sender) {
    return sender && sender[0] == ':';
}

int onReadAnswer(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    std::unique_ptr<Read> read(static_cast<Read*>(userdata));
    Watch& watch = read->watch;
    const SdBus& sd = *watch.sd;
    if (read->generation != watch.generation) return 0;
    const char* sender = sd.sd_bus_message_get_sender(reply);
    if (!fromUniqueName(sender)) {
        // The bus itself answering the start-up read means there is no portal it could reach or
        // start: the desktop's settings stand in until one comes. Other errors of the bus (the
        // portal left) are no answer.
        if (!watch.portal && sender && std::strcmp(sender, busName) == 0 &&
            sd.sd_bus_message_is_method_error(reply, nullptr))
            deliver(watch, 0);
        return 0;
    }
    if (watch.owner.empty()) watch.owner = sender;
    if (watch.owner != sender) return 0;
    if (!sd.sd_bus_message_is_method_error(reply, nullptr))
        deliver(watch, colorSchemeOf(sd, reply));
    else if (!read->fallback)
        startRead(watch, sender, true);
    else
        deliver(watch, 0);  // the setting is not there
    return 0;
}

void startRead(Watch& watch, const char* destination, bool fallback) {
    auto* read = new Read{watch, watch.generation, fallback};
    int status = watch.sd->sd_bus_call_method_async(
        watch.bus, nullptr, destination, portalPath, settingsInterface,
        fallback ? "Read" : "ReadOne", onReadAnswer, read, "ss", settingNamespace, settingKey);
    if (status < 0) delete read;
}

int onSettingChanged(sd_bus_message* signal, void* userdata, sd_bus_error*) {
    Watch& watch = *static_cast<Watch*>(userdata);
    const SdBus& sd = *watch.sd;
    // Only the current owner of the portal's name speaks for it. While the owner is not yet known
    // the start-up read is on its way, and its answer is newer than any signal dropped here.
    const char* sender = sd.sd_bus_message_get_sender(signal);
    if (watch.owner.empty() || !sender || watch.owner != sender) return 0;
    const char *space = nullptr, *key = nullptr;
    if (sd.sd_bus_message_read(signal, "ss", &space, &key) < 0) return 0;
    if (std::strcmp(space, settingNamespace) != 0 || std::strcmp(key, settingKey) != 0) return 0;
    deliver(watch, colorSchemeOf(sd, signal));
    return 0;
}

int onOwnerChanged(sd_bus_message* signal, void* userdata, sd_bus_error*) {
    Watch& watch = *static_cast<Watch*>(userdata);
    const SdBus& sd = *watch.sd;
    const char* sender = sd.sd_bus_message_get_sender(signal);
    if (!sender || std::strcmp(sender, "org.freedesktop.DBus") != 0) return 0;
    const char *name = nullptr, *previous = nullptr, *next = nullptr;
    if (sd.sd_bus_message_read(signal, "sss", &name, &previous, &next) < 0) return 0;
    if (std::strcmp(name, portalName) != 0) return 0;
    // A portal that leaves keeps the last value; one that comes is read afresh.
    ++watch.generation;
    watch.owner = next;
    if (!watch.owner.empty()) startRead(watch, next, false);
    return 0;
}

// The signals that the matches ask for; everything else that comes is passed over.
int onSignal(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    const SdBus& sd = *static_cast<Watch*>(userdata)->sd;
    const char* path = sd.sd_bus_message_get_path(message);
    if (!path) return 0;
    if (sd.sd_bus_message_is_signal(message, busName, "NameOwnerChanged") > 0 &&
        std::strcmp(path, busPath) == 0)
        return onOwnerChanged(message, userdata, error);
    if (sd.sd_bus_message_is_signal(message, settingsInterface, "SettingChanged") > 0 &&
        std::strcmp(path, portalPath) == 0)
        return onSettingChanged(message, userdata, error);
    return 0;
}

// What the bus waits for, as sd_bus_wait would wait. Nothing pending waits with no time-out: an
// idle helper never wakes up.
void prepareConnection(Watch& watch) {
    const SdBus& sd = *watch.sd;
    RunLoopDescriptor& connection = watch.connection;
    const int fd = sd.sd_bus_get_fd(watch.bus);
    const int events = sd.sd_bus_get_events(watch.bus);
    connection.fd = fd;
    connection.events = short(std::max(events, 0));
    connection.until = Clock::time_point::max();
    // A connection gone bad is served at once, and the serving finds out.
    if (fd < 0 || events < 0) {
        connection.until = Clock::time_point::min();
        return;
    }
    std::uint64_t until = UINT64_MAX;
    if (sd.sd_bus_get_timeout(watch.bus, &until) < 0 || until == UINT64_MAX) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t current = std::uint64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    const std::uint64_t left = until <= current ? 0 : until - current;
    connection.until = Clock::now() + std::chrono::microseconds(
                                          std::min<std::uint64_t>(left, 1000ull * INT32_MAX));
}

// Without a bus, or once it went away before the portal answered, the settings files decide from
// here on; a portal's own answer stays as it was, and the files no longer matter.
void withoutBus(Watch& watch) {
    if (!watch.portal) deliver(watch, 0);
    if (watch.portal != 0) removeDescriptor(&watch.settingsFiles);
}

// The matches, then the start-up read. The bus hands on the two signals from before the read
// on, as it takes a connection's messages in order; nothing here waits for an answer, and AddMatch
// asks for none: the filter picks the two signals out of what comes.
bool ask(Watch& watch) {
    const SdBus& sd = *watch.sd;
    watch.asked = true;
    for (const char* rule : {ownerChangedMatch, settingChangedMatch})
        if (sd.sd_bus_call_method_async(watch.bus, nullptr, busName, busPath, busName, "AddMatch",
                                        nullptr, nullptr, "s", rule) < 0)
            return false;
    startRead(watch, portalName, false);
    return true;
}

// Until the bus goes away. Nothing is asked before the bus has answered Hello, as libdbus and
// GDBus wait for that answer too: through xdg-dbus-proxy (0.1.4 tried), which slips calls of its
// own in once Hello is answered, a read sent before then gets no answer.
void serveConnection(Watch& watch) {
    for (;;) {
        int status = watch.sd->sd_bus_process(watch.bus, nullptr);
        if (status == 0 && !watch.asked && watch.sd->sd_bus_is_ready(watch.bus) > 0)
            status = ask(watch) ? 1 : -ENOTCONN;
        if (status > 0 || status == -EINTR) continue;
        if (status == 0) return;
        removeDescriptor(&watch.connection);
        return withoutBus(watch);
    }
}

void serveBus(Watch& watch) {
    const SdBus& sd = *watch.sd;
    // A portal that starts slowly (as at login) answers the first read late, but it answers: the
    // read waits for it rather than giving up after sd-bus's default 25 s.
    sd.sd_bus_set_method_call_timeout(watch.bus, UINT64_MAX);
    if (sd.sd_bus_add_filter(watch.bus, nullptr, onSignal, &watch) < 0) return withoutBus(watch);
    watch.connection.prepare = [&watch](RunLoopDescriptor&) { prepareConnection(watch); };
    watch.connection.ready = [&watch](short) { serveConnection(watch); };
    addDescriptor(&watch.connection);
}

// inotify on the settings files' folders, for as long as they may decide.
void followSettingsFiles(Watch& watch) {
    RunLoopDescriptor& files = watch.settingsFiles;
    files.fd = watchSettingsFiles(watch.config);
    files.ready = [&watch](short revents) {
        if (revents & (POLLERR | POLLNVAL)) return removeDescriptor(&watch.settingsFiles);
        if (settingsFilesChanged(watch.settingsFiles.fd, watch.config)) update(watch);
    };
    if (files.fd >= 0) addDescriptor(&files);
}

void opened(Watch& watch, sd_bus* bus) {
    watch.bus = bus;
    diagnostics::note(bus ? "appearance: session bus open, asking the portal"
                          : "appearance: no session bus, the settings files decide");
    if (!bus) return withoutBus(watch);
    watch.sd = sdBus();
    serveBus(watch);
}

}  // namespace

void watchColorScheme(std::function<void(std::uint32_t)> onValue) {
    auto* watch = new Watch;
    watch->onValue = std::move(onValue);
    watch->config = hostConfigHome();
    openSessionBusOnMainRunLoop(Clock::now() + authenticationTime,
                                [watch](sd_bus* bus) { opened(*watch, bus); });
}
