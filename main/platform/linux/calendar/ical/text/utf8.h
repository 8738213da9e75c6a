// Text read from the user's files, made valid UTF-8 before the program sees it.
#pragma once

#include <string>
#include <string_view>

namespace ical {

// Each maximal ill-formed subsequence, and each NUL byte, becomes U+FFFD; other valid text comes
// back unchanged.
std::string repairUtf8(std::string_view text);

}  // namespace ical
