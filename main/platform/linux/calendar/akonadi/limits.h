// Every cap and deadline of the Akonadi source, each beside the README sentence it implements:
// the database is the user's, but what it caches came from servers and strangers' invitations.
// Caps count work, never time; the deadlines bound only the wait for a MySQL server that hangs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/linux/calendar/limits.h"

namespace akonadi {

// "A database or its `-wal` larger than 512 MiB is not read", and neither is a MySQL answer of
// more bytes: both are held in memory at once.
constexpr size_t databaseFileCap = size_t(512) << 20;
constexpr size_t answerByteCap = databaseFileCap;

// "Reading one database stops after 100,000,000 of SQLite's steps, and it is then read as empty".
constexpr long long databaseStepCap = 100'000'000;

// "an item larger than 8 MiB, stored or once uncompressed, is left out", as an `.ics` file is.
constexpr size_t payloadCap = calendar::itemFileCap;

// "an xz stream that needs more than 96 MiB to uncompress is left out": xz's strongest preset
// needs 65 MiB.
constexpr uint64_t decoderMemoryCap = uint64_t(96) << 20;

// "of all the items of a read, the first 256 MiB are kept and the items past them left out".
constexpr size_t payloadTotalCap = size_t(256) << 20;

// "The items are handed to the engine up to 100 items, 20,000 lines or 4 MiB to a document, a
// series always with its moved occurrences".
constexpr size_t batchItemCap = 100;
constexpr size_t batchLineCap = 20000;
constexpr size_t batchByteCap = 4 << 20;

// "The server gets 5 seconds to accept the connection and 5 seconds for each answer": a private
// server answers from its own memory and disk, so these are reached only when it hangs.
constexpr auto connectTime = std::chrono::seconds(5);
constexpr auto answerTime = std::chrono::seconds(5);

}  // namespace akonadi
