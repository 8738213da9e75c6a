/*
 * Looks up one key in a hash table stored in a file, reading small pieces at given offsets instead
 * of loading the whole. gvdbString has openRoot find and measure the root table, asks mayHold
 * whether the key can be there, then walks the key's bucket until hash, type and full name agree
 * and stringOf unpacks the value. Offsets count from the start of the file, and each read goes
 * through File::read, which checks it against the size taken at the beginning.
 */
#include "platform/linux/desktop/gvdb.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/linux/calendar/ical/file.h"

namespace {

constexpr std::uint32_t noParent = 0xffffffff;
constexpr std::uint32_t headerSize = 24;       // signature, version, options, root pointer
constexpr std::uint32_t itemSize = 24;         // hash, parent, key start and size, type, value
constexpr std::uint32_t itemsCompared = 1024;  // of one bucket: real tables hold a few
constexpr std::uint32_t valueLimit = 256;      // a setting's word, with room to spare
constexpr std::size_t keyLimit = 256;

struct File {
    int fd;
    std::uint64_t size;

    // False for a file cut short while it is read.
    bool read(std::uint64_t offset, void* out, std::uint32_t length) const {
        // The subtraction cannot wrap once the first test has passed: with size 100 and offset 90,
        // a length of 20 exceeds the 10 bytes left.
        if (offset > size || length > size - offset) return false;
        return ical::readFileAt(fd, offset, static_cast<char*>(out), length).bytes == length;
    }

    bool word(std::uint64_t offset, std::uint32_t& value) const {
        unsigned char bytes[4];
        if (!read(offset, bytes, 4)) return false;
        value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24;
        return true;
    }
};

struct Item {
    std::uint32_t hash, parent, keyStart;
    std::uint16_t keySize;
    char type;
    std::uint32_t valueStart, valueEnd;
};

struct Table {
    std::uint64_t bloom, buckets, items;  // where each part starts
    std::uint32_t bloomWords, bloomShift, bucketCount, itemCount;
};

std::uint32_t little(const unsigned char* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24;
}

bool readItem(const File& file, const Table& table, std::uint32_t index, Item& item) {
    unsigned char bytes[itemSize];
    // The index may come from the file, as a bucket's start or an item's parent, so it is checked
    // here; the 64-bit product keeps a large index from wrapping.
    if (index >= table.itemCount ||
        !file.read(table.items + std::uint64_t(index) * itemSize, bytes, itemSize))
        return false;
    item = {little(bytes),     little(bytes + 4),
            little(bytes + 8), std::uint16_t(bytes[12] | bytes[13] << 8),
            char(bytes[14]),   little(bytes + 16),
            little(bytes + 20)};
    return true;
}

bool openRoot(const File& file, Table& table) {
    unsigned char header[headerSize];
    if (!file.read(0, header, headerSize) || std::memcmp(header, "GVariant", 8) != 0 ||
        little(header + 8) != 0)
        return false;
    const std::uint32_t start = little(header + 16), end = little(header + 20);
    if (start > end || end > file.size || start % 4 != 0 || end - start < 8) return false;
    std::uint32_t words = 0, buckets = 0;
    if (!file.word(start, words) || !file.word(start + 4, buckets)) return false;
    // The first word packs two numbers, the shift in the top 5 bits and the count of bloom words
    // in the low 27: 0x28000002 means shift 5 and 2 words.
    table.bloomShift = words >> 27;
    table.bloomWords = words & ((1u << 27) - 1);
    table.bucketCount = buckets;
    // The parts lie end to end, and the items take all that remains. A root of 76 bytes with 2
    // bloom words and 3 buckets leaves 76 - 8 - 8 - 12 = 48 bytes, so 2 items.
    std::uint64_t left = end - start - 8;
    if (std::uint64_t(table.bloomWords) * 4 > left) return false;
    left -= std::uint64_t(table.bloomWords) * 4;
    if (std::uint64_t(buckets) * 4 > left) return false;
    left -= std::uint64_t(buckets) * 4;
    if (left % itemSize != 0) return false;
    table.bloom = start + 8;
    table.buckets = table.bloom + std::uint64_t(table.bloomWords) * 4;
    table.items = table.buckets + std::uint64_t(buckets) * 4;
    table.itemCount = std::uint32_t(left / itemSize);
    return true;
}

// Must agree bit for bit with the hash stored in the file, including signed bytes and wrapping at
// 32 bits; "a" gives 5381 * 33 + 97 = 177670.
std::uint32_t hashOf(std::string_view key) {
    std::uint32_t hash = 5381;
    for (char c : key)
        hash = hash * 33 + std::uint32_t(static_cast<signed char>(c));
    return hash;
}

// A clear bit proves the key absent, while set bits prove nothing. Hash 70 with 2 words and shift
// 5 looks in word (70 / 32) % 2 = 0 for bits 6 and 2.
bool mayHold(const File& file, const Table& table, std::uint32_t hash) {
    if (table.bloomWords == 0) return true;
    std::uint32_t word = 0;
    if (!file.word(table.bloom + std::uint64_t((hash / 32) % table.bloomWords) * 4, word))
        return false;
    const std::uint32_t mask = 1u << (hash & 31) | 1u << ((hash >> table.bloomShift) & 31);
    return (word & mask) == mask;
}

// An item's full name is its parents' keys and then its own; each step takes at least one byte
// off the key, so a chain of parents ends.
bool named(const File& file, const Table& table, Item item, std::string_view key) {
    for (;;) {
        if (item.keySize > key.size() || item.keySize == 0) return false;
        // Large enough because keySize is at most key.size(), which gvdbString holds to keyLimit.
        char part[keyLimit];
        if (!file.read(item.keyStart, part, item.keySize)) return false;
        if (key.substr(key.size() - item.keySize) != std::string_view(part, item.keySize))
            return false;
        // Key "/a/b" matches an item "b" whose parent is "/a/": "b" comes off the end, then "/a/",
        // and nothing is left at the top.
        key.remove_suffix(item.keySize);
        if (item.parent == noParent) return key.empty();
        if (key.empty() || !readItem(file, table, item.parent, item)) return false;
    }
}

// A value is a serialised variant: the child's bytes, a zero byte, then the child's type.
std::optional<std::string> stringOf(const File& file, const Item& item) {
    if (item.valueStart > item.valueEnd || item.valueStart % 8 != 0 ||
        item.valueEnd - item.valueStart > valueLimit)
        return std::nullopt;
    char bytes[valueLimit];
    const std::uint32_t size = item.valueEnd - item.valueStart;
    if (!file.read(item.valueStart, bytes, size)) return std::nullopt;
    const std::string_view variant(bytes, size);
    // For "prefer-dark" the 14 bytes are its 11 characters, their closing zero, the separating
    // zero at index 12 and "s", so the last zero is the separator.
    const std::size_t split = variant.rfind('\0');
    if (split == std::string_view::npos || variant.substr(split + 1) != "s") return std::nullopt;
    const std::string_view child = variant.substr(0, split);
    if (child.empty() || child.find('\0') != child.size() - 1) return std::nullopt;
    return std::string(child.substr(0, child.size() - 1));
}

}  // namespace

std::optional<std::string> gvdbString(int fd, std::string_view key) {
    if (key.size() > keyLimit) return std::nullopt;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const File file{fd, std::uint64_t(status.st_size)};
    Table table;
    if (!openRoot(file, table) || table.bucketCount == 0 || table.itemCount == 0)
        return std::nullopt;
    const std::uint32_t hash = hashOf(key);
    if (!mayHold(file, table, hash)) return std::nullopt;
    const std::uint32_t bucket = hash % table.bucketCount;
    // A bucket runs from its own start to the next one's, and the last bucket to the end of the
    // items. An unreadable or too large next start only widens the search, as names are still
    // compared.
    std::uint32_t first = 0, last = table.itemCount;
    if (!file.word(table.buckets + std::uint64_t(bucket) * 4, first)) return std::nullopt;
    if (bucket + 1 < table.bucketCount &&
        (!file.word(table.buckets + std::uint64_t(bucket + 1) * 4, last) || last > table.itemCount))
        last = table.itemCount;
    for (std::uint32_t index = first, compared = 0; index < last && compared < itemsCompared;
         ++index, ++compared) {
        Item item;
        if (!readItem(file, table, index, item)) return std::nullopt;
        // The cheap tests come first, since named reads the file again. The first match settles
        // the look-up, even if its value is not a string.
        if (item.hash == hash && item.type == 'v' && named(file, table, item, key))
            return stringOf(file, item);
    }
    return std::nullopt;
}
