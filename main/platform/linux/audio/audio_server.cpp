#include "platform/linux/audio/audio_server.h"

#include <malloc.h>

#include <cstdlib>
#include <utility>

#include "platform/linux/audio/pulse_library.h"
#include "platform/linux/runloop.h"

namespace {

// Never destroyed: the process may end from another thread while the server thread runs.
struct Server {
    const PulseLibrary& pulse;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    SourceEventHandler handler = nullptr;  // set under the loop's lock
    bool subscribed = false;
};

bool ready(Server& server) {
    return server.pulse.pa_context_get_state(server.context) == PA_CONTEXT_READY;
}

void post(SourceEventHandler handler, SourceEvent event, std::uint32_t index) {
    postToMainQueue([=] { handler(event, index); });
}

void onState(pa_context* context, void* data) {
    auto& server = *static_cast<Server*>(data);
    pa_context_state_t state = server.pulse.pa_context_get_state(context);
    if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && server.handler)
        post(server.handler, SourceEvent::lost, 0);
    server.pulse.pa_threaded_mainloop_signal(server.loop, 0);
}

void onSubscription(pa_context*, pa_subscription_event_type_t type, std::uint32_t index,
                    void* data) {
    auto& server = *static_cast<Server*>(data);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE ||
        !server.handler)
        return;
    switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
        case PA_SUBSCRIPTION_EVENT_NEW:
            return post(server.handler, SourceEvent::added, index);
        case PA_SUBSCRIPTION_EVENT_REMOVE:
            return post(server.handler, SourceEvent::removed, index);
        default:
            return post(server.handler, SourceEvent::changed, index);
    }
}

// libpulse logs to standard error unless its environment says otherwise; standard error belongs
// to the helper's own lines. Must happen before the library first logs.
void keepLibraryLogOffStandardError() {
    setenv("PULSE_LOG_SYSLOG", "1", 1);
}

Server* connect() {
    keepLibraryLogOffStandardError();
    // The server thread allocates little; an arena of its own would only add resident memory.
    mallopt(M_ARENA_MAX, 1);
    const PulseLibrary* pulse = pulseLibrary();
    if (!pulse) return nullptr;
    auto* server = new Server{*pulse};
    server->loop = pulse->pa_threaded_mainloop_new();
    if (!server->loop) return nullptr;
    server->context =
        pulse->pa_context_new(pulse->pa_threaded_mainloop_get_api(server->loop), "quorvel-helper");
    if (!server->context) return nullptr;
    pulse->pa_context_set_state_callback(server->context, onState, server);
    pulse->pa_context_set_subscribe_callback(server->context, onSubscription, server);
    // Never start a server: without one there are no devices to watch.
    if (pulse->pa_context_connect(server->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return nullptr;
    pulse->pa_threaded_mainloop_lock(server->loop);
    if (pulse->pa_threaded_mainloop_start(server->loop) == 0) {
        for (;;) {
            pa_context_state_t state = pulse->pa_context_get_state(server->context);
            if (!PA_CONTEXT_IS_GOOD(state) || state == PA_CONTEXT_READY) break;
            pulse->pa_threaded_mainloop_wait(server->loop);
        }
    }
    pulse->pa_threaded_mainloop_unlock(server->loop);
    return server;
}

Server* server() {
    static Server* instance = connect();
    return instance;
}

// Holds the loop's lock for one exchange with the server.
class Exchange {
  public:
    explicit Exchange(Server& server) : server_(server) {
        server.pulse.pa_threaded_mainloop_lock(server.loop);
    }
    ~Exchange() { server_.pulse.pa_threaded_mainloop_unlock(server_.loop); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Waits until the operation is over; false when it did not complete, or the connection ended.
    bool await(pa_operation* operation) {
        if (!operation) return false;
        const PulseLibrary& pulse = server_.pulse;
        while (pulse.pa_operation_get_state(operation) == PA_OPERATION_RUNNING && ready(server_))
            pulse.pa_threaded_mainloop_wait(server_.loop);
        bool done = pulse.pa_operation_get_state(operation) == PA_OPERATION_DONE;
        pulse.pa_operation_unref(operation);
        return done;
    }

  private:
    Server& server_;
};

struct SourceQuery {
    Server& server;
    std::vector<Source> sources;
    bool complete = false;
};

void onSource(pa_context*, const pa_source_info* info, int last, void* data) {
    auto& query = *static_cast<SourceQuery*>(data);
    if (last) {
        query.complete = last > 0;
        query.server.pulse.pa_threaded_mainloop_signal(query.server.loop, 0);
        return;
    }
    query.sources.push_back(
        {info->index, info->monitor_of_sink != PA_INVALID_INDEX, info->state == PA_SOURCE_RUNNING});
}

void onSuccess(pa_context*, int success, void* data) {
    auto& [server, succeeded] = *static_cast<std::pair<Server&, bool>*>(data);
    succeeded = success != 0;
    server.pulse.pa_threaded_mainloop_signal(server.loop, 0);
}

}  // namespace

std::optional<std::vector<Source>> listSources() {
    Server* connected = server();
    if (!connected) return std::nullopt;
    Exchange exchange(*connected);
    if (!ready(*connected)) return std::nullopt;
    SourceQuery query{*connected, {}};
    pa_operation* operation =
        connected->pulse.pa_context_get_source_info_list(connected->context, onSource, &query);
    if (!exchange.await(operation) || !query.complete) return std::nullopt;
    return query.sources;
}

std::optional<Source> sourceByIndex(std::uint32_t index) {
    Server* connected = server();
    if (!connected) return std::nullopt;
    Exchange exchange(*connected);
    if (!ready(*connected)) return std::nullopt;
    SourceQuery query{*connected, {}};
    pa_operation* operation = connected->pulse.pa_context_get_source_info_by_index(
        connected->context, index, onSource, &query);
    if (!exchange.await(operation) || !query.complete || query.sources.size() != 1)
        return std::nullopt;
    return query.sources.front();
}

bool watchSources(SourceEventHandler handler) {
    Server* connected = server();
    if (!connected) return false;
    Exchange exchange(*connected);
    if (!ready(*connected)) return false;
    if (connected->subscribed) return true;
    connected->handler = handler;
    std::pair<Server&, bool> acknowledged{*connected, false};
    pa_operation* operation = connected->pulse.pa_context_subscribe(
        connected->context, PA_SUBSCRIPTION_MASK_SOURCE, onSuccess, &acknowledged);
    connected->subscribed = exchange.await(operation) && acknowledged.second;
    return connected->subscribed;
}
