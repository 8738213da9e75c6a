#include "platform/linux/calendar/sqlite/snapshot.h"

#include <cstdint>
#include <cstring>

#include "platform/linux/calendar/ical/file.h"

namespace sqlite {

namespace {

constexpr size_t walHeaderSize = 32;
constexpr size_t frameHeaderSize = 24;
constexpr std::string_view sqliteMagic{"SQLite format 3\0", 16};

uint32_t bigEndian(std::string_view bytes, size_t at) {
    auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(bytes[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// The -wal's running checksum over data (a multiple of 8 bytes), in the byte order its magic
// number names.
struct Checksum {
    uint32_t first = 0, second = 0;
    bool bigEndianWords;

    void add(std::string_view data) {
        for (size_t at = 0; at + 8 <= data.size(); at += 8) {
            first += word(data, at) + second;
            second += word(data, at + 4) + first;
        }
    }

    uint32_t word(std::string_view data, size_t at) const {
        uint32_t value = bigEndian(data, at);
        return bigEndianWords ? value : __builtin_bswap32(value);
    }
};

bool validPageSize(uint32_t size) {
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

uint32_t databasePageSize(std::string_view database) {
    uint32_t size =
        static_cast<unsigned char>(database[16]) << 8 | static_cast<unsigned char>(database[17]);
    return size == 1 ? 65536 : size;
}

// Writes the committed frames of wal over image; false when the -wal holds none for it.
bool writeFrames(std::string& image, std::string_view wal) {
    if (wal.size() < walHeaderSize) return false;
    uint32_t magic = bigEndian(wal, 0);
    if ((magic & ~1u) != 0x377f0682 || bigEndian(wal, 4) != 3007000) return false;
    uint32_t pageSize = bigEndian(wal, 8);
    if (!validPageSize(pageSize)) return false;
    if (!image.empty() && databasePageSize(image) != pageSize) return false;
    Checksum checksum{0, 0, (magic & 1) != 0};
    checksum.add(wal.substr(0, 24));
    if (checksum.first != bigEndian(wal, 24) || checksum.second != bigEndian(wal, 28)) return false;
    std::string_view salts = wal.substr(16, 8);
    // Frames are checked in order; those after the last commit that holds up are not applied.
    size_t committedEnd = walHeaderSize, committedFrames = 0, frames = 0;
    uint32_t committedPages = 0;
    for (size_t at = walHeaderSize; at + frameHeaderSize + pageSize <= wal.size();
         at += frameHeaderSize + pageSize) {
        std::string_view header = wal.substr(at, frameHeaderSize);
        if (header.substr(8, 8) != salts || bigEndian(header, 0) == 0) break;
        checksum.add(header.substr(0, 8));
        checksum.add(wal.substr(at + frameHeaderSize, pageSize));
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
    for (size_t at = walHeaderSize; at < committedEnd; at += frameHeaderSize + pageSize) {
        uint32_t page = bigEndian(wal, at);
        if (page > committedPages) continue;
        size_t offset = size_t(page - 1) * pageSize;
        if (image.size() < offset + pageSize) image.resize(offset + pageSize, '\0');
        std::memcpy(image.data() + offset, wal.data() + at + frameHeaderSize, pageSize);
    }
    image.resize(size_t(committedPages) * pageSize, '\0');
    return true;
}

std::string walHeader(const std::optional<std::string>& wal) {
    return wal ? wal->substr(0, walHeaderSize) : std::string();
}

}  // namespace

std::optional<std::string> applyWal(std::string database, std::string_view wal) {
    if (!database.empty() && !database.starts_with(sqliteMagic)) return std::nullopt;
    if (!writeFrames(database, wal) && database.empty()) return std::nullopt;
    if (database.size() < 100 || !database.starts_with(sqliteMagic)) return std::nullopt;
    // The file format's read and write versions: 2 is WAL, which SQLite refuses in memory.
    database[18] = database[19] = 1;
    return database;
}

std::optional<std::string> databaseSnapshot(const std::string& path, size_t cap) {
    std::string walPath = path + "-wal";
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The -wal's header before the database and after it: a checkpoint can copy frames into
        // the database meanwhile, but they stay in the -wal until a new header restarts it.
        std::string before = walHeader(ical::readFileStart(walPath, walHeaderSize));
        std::optional<std::string> database = ical::readFileStart(path, cap + 1);
        if (!database || database->size() > cap) return std::nullopt;
        std::optional<std::string> wal = ical::readFileStart(walPath, cap + 1);
        if (wal && wal->size() > cap) return std::nullopt;
        if (walHeader(wal) == before) return applyWal(std::move(*database), wal ? *wal : "");
    }
    return std::nullopt;
}

}  // namespace sqlite
