// The sd-bus functions the portal client and the calendar store call, opened from libsystemd at run
// time: one table for every backend that talks over the session bus.
#pragma once

#include <systemd/sd-bus.h>

#include "platform/linux/library.h"

#define SDBUS_FUNCTIONS(X)            \
    X(sd_bus_open_user)               \
    X(sd_bus_new)                     \
    X(sd_bus_set_fd)                  \
    X(sd_bus_set_bus_client)          \
    X(sd_bus_start)                   \
    X(sd_bus_unref)                   \
    X(sd_bus_add_filter)              \
    X(sd_bus_is_ready)                \
    X(sd_bus_message_is_signal)       \
    X(sd_bus_message_get_path)        \
    X(sd_bus_call_method_async)       \
    X(sd_bus_process)                 \
    X(sd_bus_get_fd)                  \
    X(sd_bus_get_events)              \
    X(sd_bus_get_timeout)             \
    X(sd_bus_message_get_sender)      \
    X(sd_bus_message_is_method_error) \
    X(sd_bus_message_read)            \
    X(sd_bus_message_peek_type)       \
    X(sd_bus_message_enter_container) \
    X(sd_bus_message_exit_container)  \
    X(sd_bus_message_read_basic)      \
    X(sd_bus_message_skip)            \
    X(sd_bus_call_method)             \
    X(sd_bus_set_method_call_timeout) \
    X(sd_bus_error_free)              \
    X(sd_bus_flush)                   \
    X(sd_bus_wait)                    \
    X(sd_bus_message_ref)             \
    X(sd_bus_message_unref)           \
    X(sd_bus_flush_close_unref)

struct SdBus {
    SDBUS_FUNCTIONS(LIBRARY_MEMBER)
};

// Resolved once; null when the library or one of its functions is missing.
const SdBus* sdBus();
