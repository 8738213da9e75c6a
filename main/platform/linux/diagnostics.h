// Opt-in diagnostics: with QUORVEL_HELPER_DEBUG set to anything but "" or "0", each command says
// on standard error what it tried and what it left out and why, a line each, every line starting
// with "debug: ". Unset, nothing is written, and nothing else changes.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace diagnostics {

// Read once, from the environment.
bool enabled();

// Writes "debug: " and the text as one line, in one write, when enabled; from any thread.
void note(std::string_view text);

// "N ms" since an instant, as the lines give times.
std::string millisecondsSince(std::chrono::steady_clock::time_point start);

}  // namespace diagnostics
