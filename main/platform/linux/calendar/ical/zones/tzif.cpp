/*
 * Turns the bytes of a TZif file into a zone. A version 1 file is decoded at once with 4-byte
 * times; for later versions the first block is skipped, the footer behind the second is found, and
 * that block is decoded with 8-byte times. The reader moves forward through the bytes, so fields
 * must be taken in file order. Malformed input gives null rather than a partial zone.
 */
#include "platform/linux/calendar/ical/zones/tzif.h"

#include <optional>
#include <vector>

#include "platform/linux/calendar/ical/zones/posix_tz.h"
#include "platform/linux/calendar/ical/zones/zone_table.h"

namespace ical {

namespace {

struct Reader {
    std::string_view rest;

    bool skip(size_t n) {
        if (rest.size() < n) return false;
        rest.remove_prefix(n);
        return true;
    }
    int64_t big(size_t size) {  // the caller has checked the size
        uint64_t value = 0;
        for (size_t i = 0; i < size; ++i)
            value = value << 8 | static_cast<unsigned char>(rest[i]);
        rest.remove_prefix(size);
        // Four-byte values are signed: FFFFFFFF must become -1, not 4294967295, for times before
        // 1970 and offsets west of UTC.
        if (size == 4) return static_cast<int32_t>(static_cast<uint32_t>(value));
        return static_cast<int64_t>(value);
    }
};

struct Header {
    char version;
    int64_t isUtc, isStd, leaps, times, types, chars;
};

std::optional<Header> header(Reader& reader) {
    if (reader.rest.size() < 44 || reader.rest.substr(0, 4) != "TZif") return std::nullopt;
    Header header{reader.rest[4], 0, 0, 0, 0, 0, 0};
    // Passes the magic, the version and 15 reserved bytes. The six counts that follow fill the 44
    // bytes checked above.
    reader.skip(20);
    for (int64_t* count :
         {&header.isUtc, &header.isStd, &header.leaps, &header.times, &header.types, &header.chars})
        *count = reader.big(4);
    // A count with its top bit set reads as negative and is refused. One type is required because
    // offsets[0] is used later; an index of one byte reaches no more than 256.
    if (header.isUtc < 0 || header.isStd < 0 || header.leaps < 0 || header.times < 0 ||
        header.types < 1 || header.types > 256 || header.chars < 0)
        return std::nullopt;
    return header;
}

// Each time has a one-byte type index, and each type takes six bytes. With 8-byte times, 2 times,
// 2 types and 8 characters make 18 + 12 + 8 = 38 bytes.
int64_t dataSize(const Header& header, size_t timeSize) {
    return header.times * int64_t(timeSize + 1) + header.types * 6 + header.chars +
           header.leaps * int64_t(timeSize + 4) + header.isStd + header.isUtc;
}

struct Leap {
    int64_t at;
    int64_t correction;
};

std::shared_ptr<const Zone> readData(Reader& reader, const Header& header, size_t timeSize,
                                     std::string_view footer) {
    // Must come before the vectors are sized: it bounds the counts by the bytes present, and the
    // reads below do not check for the end.
    if (int64_t(reader.rest.size()) < dataSize(header, timeSize)) return nullptr;
    std::vector<int64_t> times(header.times);
    for (int64_t& time : times)
        time = reader.big(timeSize);
    std::vector<int> indexes(header.times);
    for (int& index : indexes) {
        index = static_cast<unsigned char>(reader.rest[0]);
        reader.skip(1);
        if (index >= header.types) return nullptr;
    }
    std::vector<int32_t> offsets(header.types);
    for (int32_t& offset : offsets) {
        offset = int32_t(reader.big(4));
        // The daylight flag and abbreviation index are not used.
        reader.skip(2);
        if (offset < -largestOffset || offset > largestOffset) return nullptr;
    }
    reader.skip(header.chars);
    std::vector<Leap> leaps(header.leaps);
    for (Leap& leap : leaps) {
        leap.at = reader.big(timeSize);
        leap.correction = reader.big(4);
    }
    // A file with leap seconds counts them in its times; the rest of the program does not.
    auto posix = [&](int64_t time) {
        int64_t correction = 0;
        // Corrections are running totals, so the last one reached replaces those before it instead
        // of adding to them.
        for (const Leap& leap : leaps)
            if (leap.at <= time) correction = leap.correction;
        return time - correction;
    };
    std::vector<ZoneChange> changes;
    for (size_t i = 0; i < times.size(); ++i) {
        int64_t at = posix(times[i]);
        // Changes must strictly ascend once leap seconds are removed; an equal instant is refused
        // too.
        if (!changes.empty() && at <= changes.back().utc) return nullptr;
        changes.push_back({at, offsets[indexes[i]]});
    }
    std::vector<YearlyChange> yearly;
    if (!footer.empty()) {
        std::optional<PosixTz> rule = parsePosixTz(footer);
        if (!rule) return nullptr;
        // Without daylight time, the rule is the offset after the last change, as zic writes it.
        yearly = std::move(rule->changes);
    }
    // The yearly rules take over at the last listed change, or hold for all time when none is
    // listed.
    int64_t tailFrom = changes.empty() ? beforeAllTime : changes.back().utc;
    // The first type's offset holds before the first change.
    return std::make_shared<const Zone>(offsets[0], changes, std::move(yearly), tailFrom);
}

}  // namespace

std::shared_ptr<const Zone> zoneFromTzif(std::string_view bytes) {
    Reader reader{bytes};
    std::optional<Header> first = header(reader);
    if (!first) return nullptr;
    if (first->version == '\0') return readData(reader, *first, 4, {});
    if (!reader.skip(dataSize(*first, 4))) return nullptr;
    std::optional<Header> second = header(reader);
    if (!second) return nullptr;
    // A copy looks ahead for the footer, so that the reader stays at the start of the data to
    // decode.
    Reader data{reader.rest};
    if (!data.skip(dataSize(*second, 8))) return nullptr;
    // The footer: a POSIX rule between two line feeds.
    std::string_view footer = data.rest;
    if (footer.size() < 2 || footer.front() != '\n') return nullptr;
    size_t end = footer.find('\n', 1);
    if (end == std::string_view::npos) return nullptr;
    // For a line feed, EST5 and a line feed, end is 5 and the four characters between are passed
    // on. Nothing between them means no yearly rules.
    return readData(reader, *second, 8, footer.substr(1, end - 1));
}

}  // namespace ical
