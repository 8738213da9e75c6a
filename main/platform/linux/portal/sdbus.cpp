/*
 * Opens libsystemd at run time and fills a table of sd-bus function pointers that the whole
 * process shares. The first call of sdBus runs load; later calls return the same pointer, null
 * included, so a failed load is not tried again.
 */
#include "platform/linux/portal/sdbus.h"

#include "platform/linux/library.h"

namespace {

const SdBus* load() {
    // RTLD_NOW makes a library with unresolved symbols fail here rather than at some later call.
    void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    auto* table = new SdBus;  // never freed: backend threads use it until the process ends
    // The chain stops at the first missing symbol and leaves the members after it unset, so a
    // partial table must not reach callers.
    bool complete =
        resolve(library, "sd_bus_open_user", table->open_user) &&
        resolve(library, "sd_bus_add_match", table->add_match) &&
        resolve(library, "sd_bus_call_method_async", table->call_method_async) &&
        resolve(library, "sd_bus_process", table->process) &&
        resolve(library, "sd_bus_get_fd", table->get_fd) &&
        resolve(library, "sd_bus_get_events", table->get_events) &&
        resolve(library, "sd_bus_get_timeout", table->get_timeout) &&
        resolve(library, "sd_bus_message_get_sender", table->message_get_sender) &&
        resolve(library, "sd_bus_message_is_method_error", table->message_is_method_error) &&
        resolve(library, "sd_bus_message_read", table->message_read) &&
        resolve(library, "sd_bus_message_peek_type", table->message_peek_type) &&
        resolve(library, "sd_bus_message_enter_container", table->message_enter_container) &&
        resolve(library, "sd_bus_call_method", table->call_method) &&
        resolve(library, "sd_bus_set_method_call_timeout", table->set_method_call_timeout) &&
        resolve(library, "sd_bus_error_free", table->error_free) &&
        resolve(library, "sd_bus_message_unref", table->message_unref) &&
        resolve(library, "sd_bus_flush_close_unref", table->flush_close_unref);
    return complete ? table : nullptr;
}

}  // namespace

const SdBus* sdBus() {
    // If several threads arrive first together, one runs load and the others wait for it.
    static const SdBus* table = load();
    return table;
}
