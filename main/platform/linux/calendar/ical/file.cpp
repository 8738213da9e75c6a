#include "platform/linux/calendar/ical/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ical {

std::optional<std::string> readFileStart(const std::string& path, size_t limit) {
    return readFileStart(AT_FDCWD, path, limit);
}

namespace {

// Most item files are a few kilobytes.
constexpr size_t ordinaryFileSize = 1 << 14;

// Reads an open regular file from its start into buffer, up to limit bytes: how many, or nothing
// when a read fails. A read that gives less than asked has reached the end; a buffer the file
// fills is grown to the file's size at once (the size is only a hint: the file may have grown or
// shrunk meanwhile, or its file system may not know it), not by doubling.
std::optional<size_t> readOpenFile(int descriptor, size_t limit, std::string& buffer) {
    size_t filled = 0;
    for (;;) {
        if (filled == std::min(buffer.size(), limit)) {
            if (filled >= limit) return filled;
            struct stat info;
            size_t size =
                fstat(descriptor, &info) == 0 ? size_t(std::max<off_t>(info.st_size, 0)) : 0;
            buffer.resize(std::min(std::max({size + 1, buffer.size() * 2, size_t(4096)}), limit));
        }
        size_t asked = std::min(buffer.size(), limit) - filled;
        ssize_t count = read(descriptor, buffer.data() + filled, asked);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        filled += size_t(count);
        if (size_t(count) < asked) return filled;
    }
}

int openToRead(int folder, const std::string& name) {
    return openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

}  // namespace

std::optional<std::string> readFileStart(int folder, const std::string& name, size_t limit) {
    int descriptor = openToRead(folder, name);
    if (descriptor < 0) return std::nullopt;
    std::optional<std::string> content;
    struct stat info;
    if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
        // Read in place, one byte over the size to show the end.
        content.emplace(std::min(size_t(std::max<off_t>(info.st_size, 0)) + 1, limit), '\0');
        if (auto filled = readOpenFile(descriptor, limit, *content))
            content->resize(*filled);
        else
            content.reset();
    }
    close(descriptor);
    return content;
}

std::optional<size_t> readListedFile(int folder, const std::string& name, size_t limit,
                                     std::string& buffer) {
    int descriptor = openToRead(folder, name);
    if (descriptor < 0) return std::nullopt;
    if (buffer.size() < ordinaryFileSize) buffer.resize(std::min(ordinaryFileSize, limit));
    std::optional<size_t> filled = readOpenFile(descriptor, limit, buffer);
    close(descriptor);
    return filled;
}

ReadCount readFileAt(int descriptor, uint64_t offset, char* out, size_t length) {
    ReadCount read;
    while (read.bytes < length) {
        ssize_t count =
            pread(descriptor, out + read.bytes, length - read.bytes, off_t(offset + read.bytes));
        if (count < 0 && errno == EINTR) continue;
        read.failed = count < 0;
        if (count <= 0) break;
        read.bytes += size_t(count);
    }
    return read;
}

}  // namespace ical
