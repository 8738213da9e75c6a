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

std::optional<std::string> readFileStart(int folder, const std::string& name, size_t limit) {
    int descriptor = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) return std::nullopt;
    std::optional<std::string> content;
    struct stat info;
    if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
        // Read in place. The size is only a hint, one byte over it shows the end: the file may
        // have grown or shrunk meanwhile, or its file system may not know its size. A regular
        // file's read that gives less than asked has reached its end.
        size_t hint = std::max<off_t>(info.st_size, 0);
        content.emplace(std::min(hint + 1, limit), '\0');
        size_t filled = 0;
        for (;;) {
            if (filled == content->size()) {
                if (filled == limit) break;
                content->resize(std::min(std::max<size_t>(filled * 2, 4096), limit));
            }
            size_t asked = content->size() - filled;
            ssize_t count = read(descriptor, content->data() + filled, asked);
            if (count > 0 && size_t(count) < asked) {
                filled += size_t(count);
                break;
            }
            if (count == 0) break;
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) {
                content.reset();
                break;
            }
            filled += size_t(count);
        }
        if (content) content->resize(filled);
    }
    close(descriptor);
    return content;
}

// Most item files are a few kilobytes.
constexpr size_t ordinaryFileSize = 1 << 14;

std::optional<size_t> readListedFile(int folder, const std::string& name, size_t limit,
                                     std::string& buffer) {
    int descriptor = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) return std::nullopt;
    std::optional<size_t> filled = 0;
    if (buffer.size() < ordinaryFileSize) buffer.resize(std::min(ordinaryFileSize, limit));
    for (;;) {
        if (*filled == buffer.size()) {
            if (*filled >= limit) break;
            // Only a file larger than most is looked at, for its size: the buffer grows to it
            // at once, not by doubling (a copy and a buffer twice too large at most).
            struct stat info;
            size_t size =
                fstat(descriptor, &info) == 0 ? size_t(std::max<off_t>(info.st_size, 0)) : 0;
            buffer.resize(std::min(std::max(size + 1, buffer.size() * 2), limit));
        }
        size_t asked = std::min(buffer.size(), limit) - *filled;
        ssize_t count = read(descriptor, buffer.data() + *filled, asked);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            filled.reset();
            break;
        }
        *filled += size_t(count);
        // A regular file's read that gives less than asked has reached its end.
        if (size_t(count) < asked) break;
    }
    close(descriptor);
    return filled;
}

size_t readFileAt(int descriptor, uint64_t offset, char* out, size_t length) {
    size_t filled = 0;
    while (filled < length) {
        ssize_t count = pread(descriptor, out + filled, length - filled, off_t(offset + filled));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        filled += size_t(count);
    }
    return filled;
}

}  // namespace ical
