// The sd-bus functions the portal client and the calendar store call, opened from libsystemd at run
// time.
#pragma once

#include <systemd/sd-bus.h>

struct SdBus {
    decltype(&::sd_bus_open_user) open_user;
    decltype(&::sd_bus_add_match) add_match;
    decltype(&::sd_bus_call_method_async) call_method_async;
    decltype(&::sd_bus_process) process;
    decltype(&::sd_bus_get_fd) get_fd;
    decltype(&::sd_bus_get_events) get_events;
    decltype(&::sd_bus_get_timeout) get_timeout;
    decltype(&::sd_bus_message_get_sender) message_get_sender;
    decltype(&::sd_bus_message_is_method_error) message_is_method_error;
    decltype(&::sd_bus_message_read) message_read;
    decltype(&::sd_bus_message_peek_type) message_peek_type;
    decltype(&::sd_bus_message_enter_container) message_enter_container;
    decltype(&::sd_bus_call_method) call_method;
    decltype(&::sd_bus_set_method_call_timeout) set_method_call_timeout;
    decltype(&::sd_bus_error_free) error_free;
    decltype(&::sd_bus_message_unref) message_unref;
    decltype(&::sd_bus_flush_close_unref) flush_close_unref;
};

// Resolved once; null when the library or one of its functions is missing.
const SdBus* sdBus();
