// Reading the user's and the system's files in place, however they change meanwhile: the one
// bounded reader of every file the calendar code reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ical {

// The first limit bytes of a regular file (all of it when it is shorter), or nothing when it is
// not one or cannot be read.
std::optional<std::string> readFileStart(const std::string& path, size_t limit);
// The same of a file named relative to an open folder (AT_FDCWD: the working folder).
std::optional<std::string> readFileStart(int folder, const std::string& name, size_t limit);

// The first limit bytes of a file that a folder's listing gave as regular, into buffer, which the
// caller keeps for its next file (it only ever grows): how many, or nothing when it cannot be
// read. It is not looked at again: a file swapped for another kind meanwhile is read as what it
// is, within the limit all the same (a pipe without a writer reads as empty).
std::optional<size_t> readListedFile(int folder, const std::string& name, size_t limit,
                                     std::string& buffer);

// How many bytes a read gave, and whether it stopped at a read that failed rather than at the
// file's end.
struct ReadCount {
    size_t bytes = 0;
    bool failed = false;
};

// Up to length bytes of an open file from offset on, into out: fewer where the file ends (or has
// been cut short meanwhile) or cannot be read.
ReadCount readFileAt(int descriptor, uint64_t offset, char* out, size_t length);

}  // namespace ical
