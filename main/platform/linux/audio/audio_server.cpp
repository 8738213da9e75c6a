#include "platform/linux/audio/audio_server.h"
#include "platform/linux/diagnostics.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/linux/audio/cookie.h"
#include "platform/linux/audio/pulse_library.h"
#include "platform/linux/audio/server_list.h"
#include "platform/linux/idle.h"
#include "platform/linux/process_settings.h"
#include "platform/linux/runloop.h"

namespace {

// One event of the server, or the first listing, waiting for the answer to its query. Events reach
// the copy and the main queue in the server's order, each once its own answer is in.
struct Update {
    enum Kind { listing, added, removed, changed } kind;
    std::uint32_t index = 0;
    bool answered = false;
    bool gone = false;  // the source was not there any more when asked
    std::vector<Source> sources{};
};

enum class Connection { connecting, ready, lost };

// Never destroyed: the process may end from another thread while the server thread runs.
struct Server {
    const PulseLibrary& pulse;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::deque<Update> updates{};  // server thread only
    std::atomic<SourceEventHandler> handler = nullptr;
    bool subscribed = false;  // server thread, until the first listing is in

    // The copy, written on the server thread and read on the main thread.
    std::mutex mutex{};
    std::condition_variable settled{};  // the connection is ready or lost
    Connection connection = Connection::connecting;
    std::map<std::uint32_t, Source> sources{};
};

Source sourceOf(const pa_source_info& info) {
    return {info.index, info.monitor_of_sink != PA_INVALID_INDEX, info.state == PA_SOURCE_RUNNING};
}

void post(Server& server, SourceEvent event, std::uint32_t index) {
    if (SourceEventHandler handler = server.handler)
        postToMainQueue([=] { handler(event, index); });
}

// Brings the copy up to date; true when the listeners have news: a source came or went, or its
// state changed (not its volume, say).
bool apply(Server& server, const Update& update) {
    std::lock_guard lock(server.mutex);
    auto& sources = server.sources;
    switch (update.kind) {
        case Update::listing:
            sources.clear();
            for (const Source& source : update.sources)
                sources[source.index] = source;
            server.connection = Connection::ready;
            server.settled.notify_all();
            return false;
        case Update::removed:
            sources.erase(update.index);
            return true;
        case Update::added:
        case Update::changed:
            if (update.gone) return sources.erase(update.index) || update.kind == Update::added;
            if (update.sources.empty()) return false;  // no answer: nothing known to be new
            auto [known, fresh] = sources.try_emplace(update.index, update.sources.front());
            if (fresh) return true;
            const bool changed = !(known->second == update.sources.front());
            known->second = update.sources.front();
            return changed || update.kind == Update::added;
    }
    return false;
}

SourceEvent eventOf(Update::Kind kind) {
    if (kind == Update::added) return SourceEvent::added;
    if (kind == Update::removed) return SourceEvent::removed;
    return SourceEvent::changed;
}

void loseConnection(Server& server) {
    server.updates.clear();
    {
        std::lock_guard lock(server.mutex);
        server.connection = Connection::lost;
        server.sources.clear();
        server.settled.notify_all();
    }
    post(server, SourceEvent::lost, 0);
}

// Hands on every update whose answer is in, up to the first that still waits.
void settle(Server& server) {
    while (!server.updates.empty() && server.updates.front().answered) {
        Update update = std::move(server.updates.front());
        server.updates.pop_front();
        if (update.kind == Update::listing && (update.gone || !server.subscribed))
            return loseConnection(server);
        if (apply(server, update)) post(server, eventOf(update.kind), update.index);
        // The thread's deepest calls, connecting and the first listing, are behind it: what they
        // used of its stack goes back before it waits for the server's events.
        if (update.kind == Update::listing) handBackUnusedStack();
    }
}

// Answers come in the order the queries went out: this one belongs to the oldest query still open.
Update* awaitingAnswer(Server& server) {
    for (Update& update : server.updates)
        if (!update.answered) return &update;
    return nullptr;
}

void onSourceInfo(pa_context*, const pa_source_info* info, int last, void* data) {
    auto& server = *static_cast<Server*>(data);
    Update* update = awaitingAnswer(server);
    if (!update) return;
    if (!last) {
        update->sources.push_back(sourceOf(*info));
        return;
    }
    // Only a source that is not there any more leaves the copy: a query that timed out or failed
    // otherwise says nothing about it.
    if (last < 0)
        update->gone = update->kind == Update::listing ||
                       server.pulse.pa_context_errno(server.context) == PA_ERR_NOENTITY;
    update->answered = true;
    settle(server);
}

void query(Server& server, Update update) {
    server.updates.push_back(std::move(update));
    pa_operation* operation =
        server.updates.back().kind == Update::listing
            ? server.pulse.pa_context_get_source_info_list(server.context, onSourceInfo, &server)
            : server.pulse.pa_context_get_source_info_by_index(
                  server.context, server.updates.back().index, onSourceInfo, &server);
    if (operation) {
        server.pulse.pa_operation_unref(operation);
        return;
    }
    server.updates.back().answered = true;
    server.updates.back().gone = true;
    settle(server);
}

void onSubscription(pa_context*, pa_subscription_event_type_t type, std::uint32_t index,
                    void* data) {
    auto& server = *static_cast<Server*>(data);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE) return;
    switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
        case PA_SUBSCRIPTION_EVENT_NEW:
            return query(server, {Update::added, index});
        case PA_SUBSCRIPTION_EVENT_REMOVE:
            server.updates.push_back({Update::removed, index, true});
            return settle(server);
        default:
            return query(server, {Update::changed, index});
    }
}

void onSubscribed(pa_context*, int success, void* data) {
    static_cast<Server*>(data)->subscribed = success != 0;
}

// The events are asked for before the listing, so that no change falls between the two.
void onState(pa_context* context, void* data) {
    auto& server = *static_cast<Server*>(data);
    const PulseLibrary& pulse = server.pulse;
    pa_context_state_t state = pulse.pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        pa_operation* subscription =
            pulse.pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, onSubscribed, &server);
        if (subscription) pulse.pa_operation_unref(subscription);
        query(server, {Update::listing});
    } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        loseConnection(server);
    }
}

bool startConnecting(Server& server) {
    const PulseLibrary& pulse = server.pulse;
    // Before the context reads its configuration, which may change on the way.
    const char* cookie = existingCookie();
    const std::optional<std::string> servers = serverList();
    server.loop = pulse.pa_threaded_mainloop_new();
    if (!server.loop) return false;
    server.context =
        pulse.pa_context_new(pulse.pa_threaded_mainloop_get_api(server.loop), "quorvel-helper");
    if (!server.context) return false;
    if (cookie) pulse.pa_context_load_cookie_from_file(server.context, cookie);
    pulse.pa_context_set_state_callback(server.context, onState, &server);
    pulse.pa_context_set_subscribe_callback(server.context, onSubscription, &server);
    // Never start a server: without one there are no devices to watch.
    return pulse.pa_context_connect(server.context, servers ? servers->c_str() : nullptr,
                                    PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
           pulse.pa_threaded_mainloop_start(server.loop) == 0;
}

// Waits for the first listing, or for the connection to fail.
Server* connect() {
    settleForAudio();  // before the library first logs
    const PulseLibrary* pulse = pulseLibrary();
    if (!pulse) {
        diagnostics::note("audio: libpulse (libpulse.so.0) cannot be opened");
        return nullptr;
    }
    auto* server = new Server{*pulse};
    if (!startConnecting(*server)) {
        diagnostics::note("audio: the connection to the audio server cannot be started");
        return nullptr;
    }
    std::unique_lock lock(server->mutex);
    server->settled.wait(lock, [&] { return server->connection != Connection::connecting; });
    if (server->connection == Connection::ready)
        diagnostics::note("audio: connected, " + std::to_string(server->sources.size()) +
                          " sources listed");
    else
        diagnostics::note("audio: no audio server answers (none runs, or it refused the client)");
    return server;
}

Server* server() {
    static Server* instance = connect();
    return instance;
}

}  // namespace

std::optional<std::vector<Source>> listSources() {
    Server* connected = server();
    if (!connected) return std::nullopt;
    std::lock_guard lock(connected->mutex);
    if (connected->connection != Connection::ready) return std::nullopt;
    std::vector<Source> sources{};
    sources.reserve(connected->sources.size());
    for (const auto& [index, source] : connected->sources)
        sources.push_back(source);
    return sources;
}

std::optional<Source> sourceByIndex(std::uint32_t index) {
    Server* connected = server();
    if (!connected) return std::nullopt;
    std::lock_guard lock(connected->mutex);
    if (connected->connection != Connection::ready) return std::nullopt;
    auto found = connected->sources.find(index);
    if (found == connected->sources.end()) return std::nullopt;
    return found->second;
}

bool watchSources(SourceEventHandler handler) {
    Server* connected = server();
    if (!connected) return false;
    std::lock_guard lock(connected->mutex);
    if (connected->connection != Connection::ready) return false;
    connected->handler = handler;
    return true;
}
