#include "platform/linux/calendar/thunderbird/rebuild.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "platform/linux/calendar/ical/civil.h"
#include "platform/linux/calendar/ical/text/values.h"
#include "platform/linux/calendar/side_threads.h"
#include "platform/linux/calendar/thunderbird/limits.h"

namespace thunderbird {

namespace {

using namespace ical;

// A TEXT value escaped as RFC 5545 asks, added to out; a NUL byte, which would end the text for
// the parser, becomes U+FFFD, and a carriage return, which would end the line, is left out.
void appendEscaped(std::string& out, std::string_view text) {
    static constexpr auto special = [] {
        std::array<bool, 256> table{};
        for (unsigned char c : {'\\', ';', ',', '\n', '\r', '\0'})
            table[c] = true;
        return table;
    }();
    for (;;) {
        size_t plain = 0;
        while (plain < text.size() && !special[static_cast<unsigned char>(text[plain])])
            ++plain;
        out.append(text.data(), plain);
        if (plain == text.size()) return;
        switch (text[plain]) {
            case '\\':
                out += "\\\\";
                break;
            case ';':
                out += "\\;";
                break;
            case ',':
                out += "\\,";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                break;
            default:
                out += "\xef\xbf\xbd";
        }
        text.remove_prefix(plain + 1);
    }
}

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

// A tab is allowed. Without the cast, the bytes of non-ASCII UTF-8 text would be negative where
// char is signed and would count as controls.
bool hasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; });
}

// A parameter value, quoted when it holds ; : or , ; nothing when it cannot be written at all.
std::optional<std::string> parameterValue(std::string_view value) {
    if (hasControl(value) || value.find('"') != std::string_view::npos) return std::nullopt;
    if (value.find_first_of(";:,") == std::string_view::npos) return std::string(value);
    return '"' + std::string(value) + '"';
}

// Such a word can stand unescaped in a content line, as it holds no separator or line break.
bool isToken(std::string_view word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-';
    });
}

// The VTIMEZONE of a _tz column that holds one, and its TZID (TEXT, its escapes read) with where
// its value is in the text; nothing when the text is anything but one whole VTIMEZONE of STANDARD
// and DAYLIGHT observances.
struct WholeZone {
    std::string text, tzid;
    size_t tzidAt = 0, tzidSize = 0;
};

// The first TZID line of the VTIMEZONE itself, unfolded as it is in a WholeZone's text.
bool findTzid(WholeZone& zone) {
    int depth = 0;
    for (size_t at = 0; at < zone.text.size();) {
        size_t end = zone.text.find("\r\n", at);
        if (end == std::string::npos) break;
        std::string_view line(zone.text.data() + at, end - at);
        if (line.starts_with("BEGIN:")) ++depth;
        if (line.starts_with("END:")) --depth;
        if (depth == 1 && line.starts_with("TZID:")) {
            zone.tzidAt = at + 5;
            zone.tzidSize = line.size() - 5;
            zone.tzid = unescapeText(line.substr(5));
            return true;
        }
        at = end + 2;
    }
    return false;
}

std::optional<WholeZone> wholeZone(std::string_view text) {
    WholeZone zone;
    int depth = 0;
    bool ended = false;
    while (!text.empty()) {
        size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (ended || hasControl(line)) return std::nullopt;
        if (line.starts_with(' ') || line.starts_with('\t')) {
            if (zone.text.empty()) return std::nullopt;
            zone.text.pop_back();
            zone.text.pop_back();
        } else if (line.starts_with("BEGIN:")) {
            std::string_view kind = line.substr(6);
            if (depth == 0 ? kind != "VTIMEZONE"
                           : depth > 1 || (kind != "STANDARD" && kind != "DAYLIGHT"))
                return std::nullopt;
            ++depth;
        } else if (line.starts_with("END:")) {
            if (depth == 0) return std::nullopt;
            ended = --depth == 0;
        } else if (depth == 0) {
            return std::nullopt;
        }
        zone.text += line;
        zone.text += "\r\n";
    }
    if (!ended || !findTzid(zone) || zone.tzid.empty() || !parameterValue(zone.tzid))
        return std::nullopt;
    return zone;
}

// A wall time's digits, added to out: the date, or the date and the time of day; false, with
// nothing added, for a year before 0 or past 9999.
bool appendWall(std::string& out, int64_t wall, bool date) {
    CivilTime time = civilOf(wall);
    if (time.date.year < 0 || time.date.year > 9999) return false;
    auto two = [](char* at, int value) {
        at[0] = char('0' + value / 10);
        at[1] = char('0' + value % 10);
    };
    char text[15];
    int year = int(time.date.year);
    two(text, year / 100);
    two(text + 2, year % 100);
    two(text + 4, time.date.month);
    two(text + 6, time.date.day);
    if (date) {
        out.append(text, 8);
        return true;
    }
    text[8] = 'T';
    two(text + 9, time.hour);
    two(text + 11, time.minute);
    two(text + 13, time.second);
    out.append(text, 15);
    return true;
}

size_t countLines(std::string_view text) {
    size_t lines = 0;
    for (const char *at = text.data(), *end = at + text.size();
         (at = static_cast<const char*>(std::memchr(at, '\n', end - at))); ++at)
        ++lines;
    return lines;
}

// The items' text, written one document at a time.
class Writer {
  public:
    Writer(const LinkedRows& rows, const ZoneOffset& offset) : rows_(rows), offset_(offset) {}

    // Writes the item's VEVENTs after the document's; false, with nothing written, when it
    // cannot be written.
    bool item(const StoredItem& item);
    // The size and lines of the VEVENTs of the items taken so far, of the last one written, and
    // of the zones taken.
    size_t takenBytes() const { return taken_; }
    size_t takenLines() const { return lines_; }
    size_t itemBytes() const { return events_.size() - taken_; }
    size_t itemLines() const { return itemLines_; }
    // Whether the item written last has zones of its own (whole VTIMEZONEs), which are named
    // apart from those of the document so far; an item without reads the same in any document.
    bool usedZones() const { return !pendingZones_.empty(); }
    // Takes the item written last, and the zones it used, into the document.
    void take();
    // The document of the items taken; the item written last, if not taken, starts the next.
    std::string document();

  private:
    bool event(const EventRow& row, const StoredItem* series);
    void nameApart(WholeZone& zone) const;
    bool time(std::string_view name, const StoredTime& time, bool date, bool wall);
    void line() { ++itemLines_; }

    const LinkedRows& rows_;
    const ZoneOffset& offset_;
    std::string events_;  // the VEVENTs of the items taken, and of the one written last
    size_t taken_ = 0;
    std::vector<WholeZone> zones_;
    std::vector<WholeZone> pendingZones_;
    size_t lines_ = 0, itemLines_ = 0;
};

// TZIDs are unique within a calendar object (RFC 5545 3.2.19), while Outlook's generic ones
// (`Customized Time Zone`) name different definitions: a definition whose TZID the document
// already gives another one is renamed with a number, which no zone database name holds.
void Writer::nameApart(WholeZone& zone) const {
    std::string tzid = zone.tzid;
    for (int n = 2;; ++n) {
        const WholeZone* same = nullptr;
        for (const auto* list : {&zones_, &pendingZones_})
            for (const WholeZone& have : *list)
                if (have.tzid == zone.tzid) same = &have;
        if (!same || same->text == zone.text) return;
        zone.tzid = tzid + " (" + std::to_string(n) + ")";
        std::string written = escaped(zone.tzid);
        zone.text.replace(zone.tzidAt, zone.tzidSize, written);
        zone.tzidSize = written.size();
    }
}

bool Writer::time(std::string_view name, const StoredTime& stored, bool date, bool wall) {
    int64_t utc = floorDiv(stored.micros, 1000000);
    std::string_view zone = stored.zone;
    int64_t at = utc;
    bool inUtc = false;
    std::optional<std::string> tzid;
    if (!zone.empty() && zone != "floating") {
        std::optional<WholeZone> whole;
        std::string_view zoneName = zone;
        if (zone.starts_with("BEGIN:VTIMEZONE")) {
            whole = wholeZone(zone);
            if (whole) nameApart(*whole);
            zoneName = whole ? std::string_view(whole->tzid) : std::string_view();
        }
        // One instant needs no zone; the wall clock, of a series' start or of a date, does.
        std::optional<int64_t> offset;
        bool utcZone = zone == "UTC" || zone == "utc";
        if ((wall || date) && !utcZone && !zoneName.empty() && parameterValue(zoneName))
            offset = offset_(zoneName, whole ? std::string_view(whole->text) : "", utc);
        if (offset) {
            at = utc + *offset;
            tzid = parameterValue(zoneName);
        } else {
            inUtc = !date;
        }
        // The zone goes with the item all the same: its rules' dates may name it.
        if (whole) pendingZones_.push_back(std::move(*whole));
    }
    size_t start = events_.size();
    events_ += name;
    if (date) events_ += ";VALUE=DATE";
    if (tzid && !tzid->empty() && !date) {
        events_ += ";TZID=";
        events_ += *tzid;
    }
    events_ += ':';
    if (!appendWall(events_, at, date)) {
        events_.resize(start);
        return false;
    }
    if (inUtc) events_ += 'Z';
    events_ += "\r\n";
    line();
    return true;
}

bool Writer::event(const EventRow& row, const StoredItem* series) {
    bool date = row.flags & allDayFlag;
    events_ += "BEGIN:VEVENT\r\nUID:";
    appendEscaped(events_, row.id);
    events_ += "\r\n";
    line();
    line();
    if (row.title) {
        events_ += "SUMMARY:";
        appendEscaped(events_, *row.title);
        events_ += "\r\n";
        line();
    }
    if (row.status && isToken(*row.status)) {
        events_ += "STATUS:";
        events_ += *row.status;
        events_ += "\r\n";
        line();
    }
    if (!time("DTSTART", *row.start, date, series)) return false;
    if (row.end && !time("DTEND", *row.end, date, series)) return false;
    if (row.recurrenceId &&
        !time("RECURRENCE-ID", *row.recurrenceId, row.flags & recurrenceIdAllDayFlag, false))
        return false;
    rows_.eachProperty(row, [&](const Property& property) {
        bool isText = property.name != "URL";
        if (!isText && hasControl(property.value)) return;
        events_ += property.name;
        for (const auto& [name, value] : property.parameters)
            if (auto written = parameterValue(value); written && isToken(name)) {
                events_ += ';';
                events_ += name;
                events_ += '=';
                events_ += *written;
            }
        events_ += ':';
        if (isText)
            appendEscaped(events_, property.value);
        else
            events_ += property.value;
        events_ += "\r\n";
        line();
    });
    auto contentLine = [&](const Line& line) {
        events_ += line.text;
        events_ += "\r\n";
        itemLines_ += line.lines + 1;
    };
    rows_.eachAttendee(row, contentLine);
    if (series) rows_.eachRule(*series, contentLine);
    events_ += "END:VEVENT\r\n";
    line();
    return true;
}

bool Writer::item(const StoredItem& item) {
    events_.resize(taken_);
    itemLines_ = 0;
    pendingZones_.clear();
    bool series = item.master.flags & recurrenceFlag;
    bool written = event(item.master, series ? &item : nullptr);
    for (size_t i = 0; written && i < item.exceptions.size(); ++i)
        written = event(item.exceptions[i], nullptr);
    if (!written) {
        events_.resize(taken_);
        itemLines_ = 0;
    }
    return written;
}

void Writer::take() {
    lines_ += itemLines_;
    taken_ = events_.size();
    itemLines_ = 0;
    for (WholeZone& zone : pendingZones_) {
        bool known = std::any_of(zones_.begin(), zones_.end(),
                                 [&](const WholeZone& have) { return have.tzid == zone.tzid; });
        if (known) continue;
        lines_ += countLines(zone.text);
        zones_.push_back(std::move(zone));
    }
    pendingZones_.clear();
}

std::string Writer::document() {
    constexpr std::string_view header =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//quorvel//thunderbird//EN\r\n";
    constexpr std::string_view footer = "END:VCALENDAR\r\n";
    size_t size = header.size() + taken_ + footer.size();
    for (const WholeZone& zone : zones_)
        size += zone.text.size();
    std::string text;
    text.reserve(size);
    text += header;
    for (const WholeZone& zone : zones_)
        text += zone.text;
    text.append(events_, 0, taken_);
    text += footer;
    // The item written last and not taken starts the next document.
    events_.erase(0, taken_);
    taken_ = 0;
    zones_.clear();
    lines_ = 0;
    return text;
}

// A run of items written as documents, as from a document's start: its documents but the last,
// which stays open in the writer for the items after the run.
struct Run {
    Run(const LinkedRows& rows, const ZoneOffset& offset) : writer(rows, offset) {}
    Writer writer;
    size_t inDocument = 0;
    std::optional<bool> firstUsedZones;  // of the first item written

    void write(std::span<const StoredItem* const> items, std::vector<std::string>& documents) {
        for (const StoredItem* item : items) {
            if (!writer.item(*item)) continue;
            if (!firstUsedZones) firstUsedZones = writer.usedZones();
            bool full = inDocument == batchItemCap ||
                        writer.takenLines() + writer.itemLines() > batchLineCap ||
                        writer.takenBytes() + writer.itemBytes() > batchByteCap;
            if (inDocument && full) {
                documents.push_back(writer.document());
                inDocument = 0;
            }
            writer.take();
            ++inDocument;
        }
    }
};

}  // namespace

std::vector<std::string> itemDocuments(const std::vector<const StoredItem*>& items,
                                       const LinkedRows& rows, const ZoneOffset& offset,
                                       size_t runs) {
    // Runs of items, each a whole number of full documents long, are written side by side. A
    // run's first document is the one that the items before it leave it where their last
    // document is full (as many items as it may hold) and its first item has no zones of its
    // own; a run after one that leaves it otherwise is written again after that one.
    constexpr size_t runCap = 6, documentsPerRun = 10;
    if (runs == 0)
        runs = std::clamp<size_t>(items.size() / (batchItemCap * documentsPerRun), 1, runCap);
    size_t perRun = (items.size() + runs - 1) / runs;
    size_t runItems = (perRun + batchItemCap - 1) / batchItemCap * batchItemCap;
    auto runOf = [&](size_t run) {
        std::span<const StoredItem* const> all(items);
        size_t from = std::min(run * runItems, items.size());
        return all.subspan(from, std::min(runItems, items.size() - from));
    };
    std::vector<Run> written;
    written.reserve(runs);
    for (size_t run = 0; run < runs; ++run)
        written.emplace_back(rows, offset);
    std::vector<std::vector<std::string>> documents(runs);
    calendar::sideBySide(runs, true,
                         [&](size_t run) { written[run].write(runOf(run), documents[run]); });
    std::vector<std::string> all = std::move(documents[0]);
    Run* open = &written[0];
    for (size_t run = 1; run < runs; ++run) {
        Run& next = written[run];
        if (!next.firstUsedZones) continue;  // no item of it could be written
        if ((open->inDocument == batchItemCap || open->inDocument == 0) && !*next.firstUsedZones) {
            if (open->inDocument) all.push_back(open->writer.document());
            std::move(documents[run].begin(), documents[run].end(), std::back_inserter(all));
            open = &next;
        } else {
            open->write(runOf(run), all);
        }
    }
    if (open->inDocument) all.push_back(open->writer.document());
    return all;
}

}  // namespace thunderbird
