#include "platform/linux/calendar/thunderbird/rebuild.h"

#include <algorithm>
#include <cstdio>

#include "platform/linux/calendar/ical/civil.h"
#include "platform/linux/calendar/ical/text/values.h"
#include "platform/linux/calendar/thunderbird/limits.h"

namespace thunderbird {

namespace {

using namespace ical;

// A TEXT value escaped as RFC 5545 asks; a NUL byte, which would end the text for the parser,
// becomes U+FFFD, and a carriage return, which would end the line, is left out.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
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
            case '\0':
                out += "\xef\xbf\xbd";
                break;
            default:
                out += c;
        }
    }
    return out;
}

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

std::optional<std::string> wallText(int64_t wall, bool date) {
    CivilTime time = civilOf(wall);
    if (time.date.year < 0 || time.date.year > 9999) return std::nullopt;
    char text[32];
    if (date) {
        std::snprintf(text, sizeof text, "%04d%02d%02d", int(time.date.year), time.date.month,
                      time.date.day);
    } else {
        std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", int(time.date.year),
                      time.date.month, time.date.day, time.hour, time.minute, time.second);
    }
    return text;
}

class Writer {
  public:
    explicit Writer(const ZoneOffset& offset) : offset_(offset) {}

    // The item's VEVENTs; nothing when it cannot be written.
    std::optional<std::string> item(const StoredItem& item);
    // Takes the item's text and the zones it used into the document.
    void add(std::string text);
    std::string document();
    size_t lines() const { return lines_; }
    size_t bytes() const { return events_.size(); }

  private:
    bool event(const EventRow& row, const std::vector<std::string>* rules, std::string& out);
    void nameApart(WholeZone& zone) const;
    bool time(std::string_view name, const StoredTime& time, bool date, bool wall,
              std::string& out);

    const ZoneOffset& offset_;
    std::string events_;
    std::vector<WholeZone> zones_;
    std::vector<WholeZone> pendingZones_;
    size_t lines_ = 0;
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

bool Writer::time(std::string_view name, const StoredTime& stored, bool date, bool wall,
                  std::string& out) {
    int64_t utc = floorDiv(stored.micros, 1000000);
    std::string_view zone = stored.zone;
    std::optional<std::string> text;
    std::string tzid;
    if (zone.empty() || zone == "floating") {
        text = wallText(utc, date);
    } else {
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
            text = wallText(utc + *offset, date);
            tzid = *parameterValue(zoneName);
        } else {
            text = wallText(utc, date);
            if (text && !date) *text += 'Z';
        }
        // The zone goes with the item all the same: its rules' dates may name it.
        if (whole) pendingZones_.push_back(std::move(*whole));
    }
    if (!text) return false;
    out += name;
    if (date) out += ";VALUE=DATE";
    if (!tzid.empty() && !date) out += ";TZID=" + tzid;
    out += ':' + *text + "\r\n";
    return true;
}

bool Writer::event(const EventRow& row, const std::vector<std::string>* rules, std::string& out) {
    bool date = row.flags & allDayFlag;
    bool series = rules != nullptr;
    out += "BEGIN:VEVENT\r\nUID:" + escaped(row.id) + "\r\n";
    if (row.title) out += "SUMMARY:" + escaped(*row.title) + "\r\n";
    if (row.status && isToken(*row.status)) out += "STATUS:" + *row.status + "\r\n";
    if (!time("DTSTART", *row.start, date, series, out)) return false;
    if (row.end && !time("DTEND", *row.end, date, series, out)) return false;
    if (row.recurrenceId &&
        !time("RECURRENCE-ID", *row.recurrenceId, row.flags & recurrenceIdAllDayFlag, false, out))
        return false;
    for (const Property& property : row.properties) {
        bool isText = property.name != "URL";
        if (!isText && hasControl(property.value)) continue;
        out += property.name;
        for (const auto& [name, value] : property.parameters)
            if (auto written = parameterValue(value); written && isToken(name))
                out += ';' + name + '=' + *written;
        out += ':' + (isText ? escaped(property.value) : property.value) + "\r\n";
    }
    for (const std::string& attendee : row.attendees)
        out += attendee + "\r\n";
    if (rules)
        for (const std::string& rule : *rules)
            out += rule + "\r\n";
    out += "END:VEVENT\r\n";
    return true;
}

std::optional<std::string> Writer::item(const StoredItem& item) {
    std::string out;
    pendingZones_.clear();
    bool series = item.master.flags & recurrenceFlag;
    if (!event(item.master, series ? &item.rules : nullptr, out)) return std::nullopt;
    for (const EventRow& exception : item.exceptions)
        if (!event(exception, nullptr, out)) return std::nullopt;
    return out;
}

void Writer::add(std::string text) {
    lines_ += std::count(text.begin(), text.end(), '\n');
    events_ += text;
    for (WholeZone& zone : pendingZones_) {
        bool known = std::any_of(zones_.begin(), zones_.end(),
                                 [&](const WholeZone& have) { return have.tzid == zone.tzid; });
        if (known) continue;
        lines_ += std::count(zone.text.begin(), zone.text.end(), '\n');
        zones_.push_back(std::move(zone));
    }
}

std::string Writer::document() {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//quorvel//thunderbird//EN\r\n";
    for (const WholeZone& zone : zones_)
        text += zone.text;
    text += events_;
    text += "END:VCALENDAR\r\n";
    events_.clear();
    zones_.clear();
    lines_ = 0;
    return text;
}

}  // namespace

std::vector<std::string> itemDocuments(const std::vector<StoredItem>& items,
                                       const ZoneOffset& offset) {
    std::vector<std::string> documents;
    Writer writer(offset);
    size_t inDocument = 0;
    for (const StoredItem& item : items) {
        std::optional<std::string> text = writer.item(item);
        if (!text) continue;
        size_t lines = std::count(text->begin(), text->end(), '\n');
        bool full = inDocument == batchItemCap || writer.lines() + lines > batchLineCap ||
                    writer.bytes() + text->size() > batchByteCap;
        if (inDocument && full) {
            documents.push_back(writer.document());
            inDocument = 0;
        }
        writer.add(std::move(*text));
        ++inDocument;
    }
    if (inDocument) documents.push_back(writer.document());
    return documents;
}

}  // namespace thunderbird
