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

// Whether two names are the same, ASCII case aside.
bool sameName(std::string_view a, std::string_view b);

}  // namespace ical
