// The three writers: everything the helper tells its parent goes through one of them.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

// One compact document on standard output in one write, with no byte after the closing brace.
void printJSON(const nlohmann::json& document);

// The word and a newline on standard output, at once.
void printStatus(std::string_view word);

// The message and a newline on standard error, then exit status 1.
[[noreturn]] void fail(std::string_view message);

// A whole number of milliseconds as a JSON integer, so that 750 is written "750", not "750.0".
nlohmann::json jsonNumber(double value);
