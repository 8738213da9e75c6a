// Small text helpers that the engine's readers of names and values share.
#pragma once

#include <string_view>

// Without the ASCII white space around it.
std::string_view trimmed(std::string_view text);
