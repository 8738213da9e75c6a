/*
 * Gates debug lines behind one cached look at the environment and formats elapsed times for them;
 * callers build their text even when nothing is written.
 */
#include "platform/linux/diagnostics.h"

#include <cstdlib>

#include "platform/foundation.h"

namespace diagnostics {

bool enabled() {
    // Initialised once, even if several threads arrive together.
    static const bool on = [] {
        const char* value = std::getenv("QUORVEL_HELPER_DEBUG");
        return value && *value && std::string_view(value) != "0";
    }();
    return on;
}

std::string millisecondsSince(std::chrono::steady_clock::time_point start) {
    auto elapsed = std::chrono::steady_clock::now() - start;
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) +
           " ms";
}

void note(std::string_view text) {
    if (!enabled()) return;
    std::string line = "debug: ";
    line += text;
    line += '\n';
    writeStandardError(line);
}

}  // namespace diagnostics
