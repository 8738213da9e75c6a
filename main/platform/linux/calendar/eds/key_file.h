// EDS's source descriptions: key files as GLib writes them ([Group] lines, key=value lines,
// comments), handed out by the registry as text.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace eds {

// Group name to key to value, values unescaped (\s \n \t \r \\). Localized keys (Name[de]) are
// kept under their full name; of a key given twice the last counts, as in GLib.
using KeyFile = std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;

KeyFile parseKeyFile(std::string_view text);

// The value of a key, or empty when the group or the key is missing.
std::string_view keyValue(const KeyFile& file, std::string_view group, std::string_view key);

// A boolean as GLib reads one: true or 1, false or 0; otherwise the fallback.
bool keyBoolean(const KeyFile& file, std::string_view group, std::string_view key, bool fallback);

}  // namespace eds
