/*
 * Adjusts the environment and malloc for the whole process; the latest arena limit set replaces
 * any earlier one.
 */
#include "platform/linux/process_settings.h"

#include <malloc.h>

#include <cstdlib>

void settleForAudio() {
    setenv("PULSE_LOG_SYSLOG", "1", 1);
    mallopt(M_ARENA_MAX, 1);
}

void forgetNamedCookie() {
    unsetenv("PULSE_COOKIE");
}

void settleForReading(size_t threads) {
    mallopt(M_ARENA_MAX, int(threads));
    mallopt(M_TOP_PAD, 1 << 20);
}
