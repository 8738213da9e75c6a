/*
 * Parses key file text into nested maps and answers lookups in them. Values are unescaped once,
 * while parsing, so the lookups hand out finished text. A missing group or key is not an error to
 * them.
 */
#include "platform/linux/calendar/eds/key_file.h"

#include "platform/linux/key_file_lines.h"

namespace eds {

namespace {

std::string unescaped(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            result += value[i];
            continue;
        }
        switch (char next = value[++i]) {
            case 's':
                result += ' ';
                break;
            case 'n':
                result += '\n';
                break;
            case 't':
                result += '\t';
                break;
            case 'r':
                result += '\r';
                break;
            default:
                result += next;  // \\ and, like GLib, any other escaped character
        }
    }
    return result;
}

}  // namespace

KeyFile parseKeyFile(std::string_view text) {
    KeyFile file;
    // Stays valid while groups are added, since a std::map does not move its elements. Entries
    // before the first group header find it null and are dropped.
    decltype(file)::mapped_type* group = nullptr;
    forEachLine(text, [&](std::string_view text) {
        KeyFileLine line = keyFileLine(text, LocaleSuffix::kept);
        // A group header given twice continues the same group.
        if (line.kind == KeyFileLine::Kind::group) group = &file[std::string(line.name)];
        if (line.kind == KeyFileLine::Kind::entry && group)
            (*group)[std::string(line.name)] = unescaped(line.value);
    });
    return file;
}

// The view points into the file's map and must not outlive it.
std::string_view keyValue(const KeyFile& file, std::string_view group, std::string_view key) {
    auto found = file.find(group);
    if (found == file.end()) return {};
    auto value = found->second.find(key);
    return value == found->second.end() ? std::string_view() : std::string_view(value->second);
}

bool keyBoolean(const KeyFile& file, std::string_view group, std::string_view key, bool fallback) {
    std::string_view value = keyValue(file, group, key);
    if (value == "true" || value == "1") return true;
    if (value == "false" || value == "0") return false;
    return fallback;
}

}  // namespace eds
