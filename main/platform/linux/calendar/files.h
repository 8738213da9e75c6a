// Reading the user's files in place, however they change meanwhile.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The first limit bytes of a regular file (all of it when it is shorter), or nothing when it is
// not one or cannot be read.
std::optional<std::string> readFileStart(const std::string& path, size_t limit);
