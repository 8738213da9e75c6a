#include "platform/linux/diagnostics.h"

#include <cstdlib>

#include "platform/foundation.h"

namespace diagnostics {

bool enabled() {
    static const bool on = [] {
        const char* value = std::getenv("QUORVEL_HELPER_DEBUG");
        return value && *value && std::string_view(value) != "0";
    }();
    return on;
}

void note(std::string_view text) {
    if (!enabled()) return;
    std::string line = "debug: ";
    line += text;
    line += '\n';
    writeStandardError(line);
}

}  // namespace diagnostics
