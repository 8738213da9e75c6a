// Every cap of the Thunderbird source, each beside the README sentence it implements: a profile's
// files are the user's, but its caches hold what strangers sent. Caps count work, never time.
#pragma once

#include <cstddef>

namespace thunderbird {

// "Of `installs.ini` and `profiles.ini` the first MiB is read, of `prefs.js` the first 16 MiB".
constexpr size_t iniCap = 1 << 20;
constexpr size_t prefsCap = 16 << 20;

// "A database or its `-wal` larger than 512 MiB is not read": both are held in memory at once.
constexpr size_t databaseFileCap = size_t(512) << 20;

// "Reading one database stops after 100,000,000 of SQLite's steps, and it is then read as empty":
// 10,000 events take about 670,000 of them, and the largest database read (512 MiB, some 600,000
// events) two fifths of the cap.
constexpr long long databaseStepCap = 100'000'000;

// "The items are handed to the engine up to 100 items, 20,000 lines or 4 MiB to a document": well
// below its caps on one document, so that no item is cut short by another.
constexpr size_t batchItemCap = 100;
constexpr size_t batchLineCap = 20000;
constexpr size_t batchByteCap = 4 << 20;

}  // namespace thunderbird
