#include "output.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/foundation.h"

void printJSON(const nlohmann::json& document) {
    // Bad UTF-8 cannot come from the store, but if it ever does it is replaced, never thrown.
    writeStandardOutput(document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void printStatus(std::string_view word) {
    std::string line(word);
    line += '\n';
    writeStandardOutput(line);
}

void fail(std::string_view message) {
    std::string line(message);
    line += '\n';
    writeStandardError(line);
    exitProcess(1);
}

nlohmann::json jsonNumber(double value) {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (std::trunc(value) == value && value >= -limit && value < limit)
        return static_cast<std::int64_t>(value);
    return value;
}
