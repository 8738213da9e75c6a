// Reading the user's files in place, however they change meanwhile.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The first limit bytes of a regular file (all of it when it is shorter), or nothing when it is
// not one or cannot be read.
std::optional<std::string> readFileStart(const std::string& path, size_t limit);
// The same of a file named relative to an open folder (AT_FDCWD: the working folder).
std::optional<std::string> readFileStart(int folder, const std::string& name, size_t limit);
