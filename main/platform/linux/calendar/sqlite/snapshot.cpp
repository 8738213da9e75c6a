#include "platform/linux/calendar/sqlite/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/linux/calendar/ical/file.h"
#include "platform/linux/calendar/side_threads.h"
#include "platform/linux/calendar/sqlite/wal_checksum.h"

namespace sqlite {

namespace {

constexpr size_t walHeaderSize = 32;
constexpr std::string_view sqliteMagic{"SQLite format 3\0", 16};

bool validPageSize(uint32_t size) {
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

std::string_view view(const Image& image) {
    return {image.data(), image.size()};
}

uint32_t databasePageSize(std::string_view database) {
    uint32_t size =
        static_cast<unsigned char>(database[16]) << 8 | static_cast<unsigned char>(database[17]);
    return size == 1 ? 65536 : size;
}

// Writes the committed frames of wal over image; false when the -wal holds none for it.
bool writeFrames(Image& image, std::string_view wal) {
    if (wal.size() < walHeaderSize) return false;
    uint32_t magic = bigEndian(wal, 0);
    if ((magic & ~1u) != 0x377f0682 || bigEndian(wal, 4) != 3007000) return false;
    uint32_t pageSize = bigEndian(wal, 8);
    if (!validPageSize(pageSize)) return false;
    if (!image.empty() && databasePageSize(view(image)) != pageSize) return false;
    WalChecksum checksum{0, 0, (magic & 1) != 0};
    checksum.add(wal.substr(0, 24));
    if (checksum.first != bigEndian(wal, 24) || checksum.second != bigEndian(wal, 28)) return false;
    std::string_view salts = wal.substr(16, 8);
    // Frames are checked in order; those after the last commit that holds up are not applied.
    std::vector<WalChecksum> sums =
        frameSums(wal.substr(walHeaderSize), pageSize, checksum.bigEndianWords);
    FrameStep step(pageSize);
    size_t committedEnd = walHeaderSize, committedFrames = 0, frames = 0;
    uint32_t committedPages = 0;
    for (size_t at = walHeaderSize; frames < sums.size(); at += frameHeaderSize + pageSize) {
        std::string_view header = wal.substr(at, frameHeaderSize);
        if (header.substr(8, 8) != salts || bigEndian(header, 0) == 0) break;
        checksum = step.after(checksum, sums[frames]);
        if (checksum.first != bigEndian(header, 16) || checksum.second != bigEndian(header, 20))
            break;
        ++frames;
        if (uint32_t pages = bigEndian(header, 4)) {
            committedEnd = at + frameHeaderSize + pageSize;
            committedPages = pages;
            committedFrames = frames;
        }
    }
    // Every page past the database's end comes with a frame of its own: a commit that claims more
    // is not one SQLite wrote.
    if (committedPages == 0 || committedPages > image.size() / pageSize + committedFrames)
        return false;
    image.resize(size_t(committedPages) * pageSize, '\0');
    for (size_t at = walHeaderSize; at < committedEnd; at += frameHeaderSize + pageSize) {
        uint32_t page = bigEndian(wal, at);
        if (page <= committedPages)
            std::memcpy(image.data() + size_t(page - 1) * pageSize,
                        wal.data() + at + frameHeaderSize, pageSize);
    }
    return true;
}

std::string walHeader(std::string_view wal) {
    return std::string(wal.substr(0, walHeaderSize));
}

// The first limit bytes of the regular file at path (all of it when it is shorter), as
// ical::readFileStart reads them; nothing when it is not one or cannot be read. The size the
// file had when opened is read in parts side by side: one thread takes longer over 8 MiB than
// SQLite takes to read all of a calendar's tables, most of it the kernel making the pages.
std::optional<Image> readDatabaseFile(const std::string& path, size_t limit) {
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) return std::nullopt;
    struct Closing {
        int descriptor;
        ~Closing() { close(descriptor); }
    } closing{descriptor};
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // The size is only a hint: the file may grow or shrink meanwhile. One byte over it shows
    // the end.
    size_t hint = std::min<size_t>(std::max<off_t>(info.st_size, 0), limit);
    Image content(std::min(hint + 1, limit));
    constexpr size_t partBytes = 2 << 20;
    constexpr size_t partCap = 4;
    size_t parts =
        calendar::threadsAllowed() ? std::clamp<size_t>(hint / partBytes, 1, partCap) : 1;
    size_t partSize = (hint + parts - 1) / parts;
    auto partLength = [&](size_t part) {
        return std::min(partSize, hint - std::min(hint, part * partSize));
    };
    ical::ReadCount got[partCap];
    calendar::sideBySide(parts, true, [&](size_t part) {
        size_t from = part * partSize;
        got[part] = ical::readFileAt(descriptor, from, content.data() + from, partLength(part));
    });
    // The parts up to the first that the file's end cut short, then on to the end as it is now.
    size_t filled = 0;
    for (size_t part = 0; part < parts; ++part) {
        if (got[part].failed) return std::nullopt;
        filled += got[part].bytes;
        if (got[part].bytes < partLength(part)) {
            content.resize(filled);
            return content;
        }
    }
    for (;;) {
        if (filled == content.size()) {
            if (filled == limit) break;
            content.resize(std::min(std::max<size_t>(filled * 2, 4096), limit));
        }
        ical::ReadCount count =
            ical::readFileAt(descriptor, filled, content.data() + filled, content.size() - filled);
        if (count.failed) return std::nullopt;
        bool end = filled + count.bytes < content.size();
        filled += count.bytes;
        if (end) break;
    }
    content.resize(filled);
    return content;
}

}  // namespace

std::optional<Image> applyWal(Image database, std::string_view wal) {
    if (!database.empty() && !view(database).starts_with(sqliteMagic)) return std::nullopt;
    if (!writeFrames(database, wal) && database.empty()) return std::nullopt;
    if (database.size() < 100 || !view(database).starts_with(sqliteMagic)) return std::nullopt;
    // The file format's read and write versions: 2 is WAL, which SQLite refuses in memory.
    database[18] = database[19] = 1;
    return database;
}

std::optional<Image> databaseSnapshot(const std::string& path, size_t cap) {
    std::string walPath = path + "-wal";
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The -wal's header before the database and after it: a checkpoint can copy frames into
        // the database meanwhile, but they stay in the -wal until a new header restarts it.
        std::string before = walHeader(ical::readFileStart(walPath, walHeaderSize).value_or(""));
        std::optional<Image> database = readDatabaseFile(path, cap + 1);
        if (!database || database->size() > cap) return std::nullopt;
        std::optional<Image> wal = readDatabaseFile(walPath, cap + 1);
        if (wal && wal->size() > cap) return std::nullopt;
        std::string_view walBytes = wal ? view(*wal) : std::string_view();
        if (walHeader(walBytes) == before) return applyWal(std::move(*database), walBytes);
    }
    return std::nullopt;
}

}  // namespace sqlite
