// The three writers: everything the helper tells its parent goes through one of them.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// One compact document on standard output in one write, with no byte after the closing brace.
void printJSON(const nlohmann::json& document);

// The word and a newline on standard output, at once.
void printStatus(std::string_view word);

// The message and a newline on standard error, then exit status 1.
[[noreturn]] void fail(std::string_view message);

// A long document is made piece by piece: its text is appended to a string, which is written out
// and emptied each time it has grown past a mebibyte; the caller writes the last piece. A
// document of ordinary size goes out in one write, and a long one is never held whole.
void writeWhenFull(std::string& document);

// A JSON string, the string of parts joined, a number and a boolean, with the bytes printJSON
// writes for them.
void appendJSONString(std::string& document, std::string_view text);
void appendJSONString(std::string& document, std::span<const std::string_view> parts);
void appendJSONNumber(std::string& document, double value);
void appendJSONBoolean(std::string& document, bool value);

// A whole number of milliseconds as a JSON integer, so that 750 is written "750", not "750.0".
nlohmann::json jsonNumber(double value);
