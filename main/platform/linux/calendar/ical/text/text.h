// Small text helpers for names and words in ASCII, which every reader of the calendar code and of
// the desktop's files shares.
#pragma once

#include <string>
#include <string_view>

namespace ical {

// Without the ASCII white space around it.
std::string_view trimmed(std::string_view text);

// ASCII letters in lower case; other bytes as they are.
std::string lowercase(std::string_view text);

// Whether two names are the same, ASCII case aside. Inline: the parser compares each line's name
// with many constants, most of another length, and most names are written as the constants are.
inline bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a == b) return true;
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

}  // namespace ical
