// The part of libpulse that the audio backend calls, opened at run time so that only `mic` pays
// for it.
#pragma once

#include <pulse/pulseaudio.h>

#include "platform/linux/library.h"

#define PULSE_FUNCTIONS(X)                 \
    X(pa_threaded_mainloop_new)            \
    X(pa_threaded_mainloop_get_api)        \
    X(pa_threaded_mainloop_start)          \
    X(pa_context_new)                      \
    X(pa_context_load_cookie_from_file)    \
    X(pa_context_set_state_callback)       \
    X(pa_context_connect)                  \
    X(pa_context_get_state)                \
    X(pa_context_errno)                    \
    X(pa_context_set_subscribe_callback)   \
    X(pa_context_subscribe)                \
    X(pa_context_get_source_info_list)     \
    X(pa_context_get_source_info_by_index) \
    X(pa_operation_unref)

struct PulseLibrary {
    PULSE_FUNCTIONS(LIBRARY_MEMBER)
};

// Resolved once; null when the library or one of its functions is missing.
const PulseLibrary* pulseLibrary();
