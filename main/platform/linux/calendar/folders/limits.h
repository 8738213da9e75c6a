// The caps of the folders' account files, each beside the README sentence it implements.
#pragma once

#include <cstddef>

namespace folders {

// "of `displayname` the first 4 KiB are read, of `type` the first 256 bytes, and of `addresses`
// the whole lines in its first 4 MiB".
constexpr size_t titleCap = 4096;
constexpr size_t typeCap = 256;
constexpr size_t addressesCap = 4 << 20;

}  // namespace folders
