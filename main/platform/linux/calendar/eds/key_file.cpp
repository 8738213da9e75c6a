#include "platform/linux/calendar/eds/key_file.h"

namespace eds {

namespace {

std::string_view trimmed(std::string_view text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

std::string unescaped(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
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
    decltype(file)::mapped_type* group = nullptr;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        std::string_view content = trimmed(line);
        if (content.empty() || content[0] == '#') continue;
        if (content.front() == '[' && content.back() == ']') {
            group = &file[std::string(content.substr(1, content.size() - 2))];
            continue;
        }
        size_t equals = content.find('=');
        if (!group || equals == std::string_view::npos) continue;
        std::string_view key = trimmed(content.substr(0, equals));
        if (!key.empty())
            (*group)[std::string(key)] = unescaped(trimmed(content.substr(equals + 1)));
    }
    return file;
}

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
