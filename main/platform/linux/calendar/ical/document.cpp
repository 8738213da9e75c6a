#include "platform/linux/calendar/ical/document.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <unordered_map>

#include "platform/linux/calendar/ical/limits.h"
#include "platform/linux/calendar/ical/text/content_lines.h"
#include "platform/linux/calendar/ical/thread_held.h"

namespace ical {

char* TextArena::reserve(size_t size) {
    if (size <= left_) return at_;
    // Blocks of at least 4 KiB, doubling with the text a document needs, or one of the piece's
    // own size.
    size_t block = std::max<size_t>(
        size, std::min<size_t>(4096 << std::min<size_t>(blocks_.size(), 8), 1 << 20));
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
    if (blocks_.size() == 1) firstSize_ = block;
    at_ = blocks_.back().get();
    left_ = block;
    return at_;
}

std::string_view TextArena::commit(size_t used) {
    std::string_view piece(at_, used);
    at_ += used;
    left_ -= used;
    return piece;
}

std::string_view TextArena::copy(std::string_view text) {
    if (text.empty()) return {};
    char* out = reserve(text.size());
    std::memcpy(out, text.data(), text.size());
    return commit(text.size());
}

void TextArena::clear() {
    if (blocks_.empty()) return;
    if (blocks_.size() > 1 || firstSize_ > 4096) {
        blocks_.clear();
        at_ = nullptr;
        left_ = firstSize_ = 0;
        return;
    }
    at_ = blocks_.front().get();
    left_ = firstSize_;
}

namespace {

// other stands for components that are not read and for known ones in the wrong place, such as a
// VTIMEZONE outside a calendar.
enum class Kind : unsigned char { calendar, event, zone, observance, other };

// The names the reader looks for, each found by one comparison of a line's name: by its length,
// then by the name itself, ASCII case aside.
enum class Name : unsigned char {
    other,
    begin,
    end,
    uid,
    summary,
    location,
    description,
    url,
    status,
    dtstart,
    dtend,
    recurrenceId,
    duration,
    rrule,
    rdate,
    exdate,
    attendee,
    tzid,
    tzoffsetfrom,
    tzoffsetto,
};

// Of a name written in upper case, as most are.
Name nameAsWritten(std::string_view name) {
    switch (name.size()) {
        case 3:
            if (name == "END") return Name::end;
            if (name == "UID") return Name::uid;
            if (name == "URL") return Name::url;
            break;
        case 4:
            if (name == "TZID") return Name::tzid;
            break;
        case 5:
            if (name == "BEGIN") return Name::begin;
            if (name == "DTEND") return Name::dtend;
            if (name == "RRULE") return Name::rrule;
            if (name == "RDATE") return Name::rdate;
            break;
        case 6:
            if (name == "STATUS") return Name::status;
            if (name == "EXDATE") return Name::exdate;
            break;
        case 7:
            if (name == "DTSTART") return Name::dtstart;
            if (name == "SUMMARY") return Name::summary;
            break;
        case 8:
            if (name == "ATTENDEE") return Name::attendee;
            if (name == "LOCATION") return Name::location;
            if (name == "DURATION") return Name::duration;
            break;
        case 10:
            if (name == "TZOFFSETTO") return Name::tzoffsetto;
            break;
        case 11:
            if (name == "DESCRIPTION") return Name::description;
            break;
        case 12:
            if (name == "TZOFFSETFROM") return Name::tzoffsetfrom;
            break;
        case 13:
            if (name == "RECURRENCE-ID") return Name::recurrenceId;
            break;
        default:
            break;
    }
    return Name::other;
}

// ASCII case aside: a name with a lower-case letter is read as its upper-case form. Most names
// the reader does not look for are written in upper case: they are only looked through.
Name nameOf(std::string_view name) {
    Name found = nameAsWritten(name);
    constexpr size_t longest = 13;
    if (found != Name::other || name.size() > longest) return found;
    auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    if (std::none_of(name.begin(), name.end(), lower)) return Name::other;
    char upper[longest];
    for (size_t i = 0; i < name.size(); ++i)
        upper[i] = lower(name[i]) ? char(name[i] - 'a' + 'A') : name[i];
    return nameAsWritten(std::string_view(upper, name.size()));
}

// Whether view lies within text, as a view into it does (compared as addresses: a view into
// other memory may lie anywhere).
bool liesIn(std::string_view view, std::string_view text) {
    auto at = reinterpret_cast<uintptr_t>(view.data());
    auto begin = reinterpret_cast<uintptr_t>(text.data());
    return at >= begin && at + view.size() <= begin + text.size();
}

// Where the entries of the owner being read begin in a list of the document's, and those entries
// as a span once the owner is complete (fixed to the list's final place at the end).
template <typename T>
std::span<const T> entriesFrom(const std::vector<T>& list, size_t begin) {
    return {list.data() + begin, list.size() - begin};
}

template <typename T>
void fixTo(const std::vector<T>& list, size_t& at, std::span<const T>& entries) {
    entries = {list.data() + at, entries.size()};
    at += entries.size();
}

// The components open at the current line, and what is being read of those that count.
class Reader {
  public:
    // `open` is the list of open components to use, its memory used again.
    Reader(std::string_view text, Document& document, std::vector<Kind>& open, Notes* notes)
        : text_(text), document_(document), notes_(notes), open_(open) {
        open_.clear();
    }

    // False once the document's cap of lines read is reached; the rest is not read.
    bool line(const ContentLine& line) {
        if (read_ >= documentLineCap) return false;
        if (eventAt_ != noEvent && ++eventLines_ == itemLineCap + 1) resetEvent();
        Name name = nameOf(line.name);
        if (name == Name::begin && line.parameters.empty()) {
            begin(line.value);
        } else if (name == Name::end && line.parameters.empty()) {
            end();
        } else if (!property(name, line)) {
            return true;
        }
        ++read_;
        return true;
    }

    // What the document's end leaves open is lost, as it is unfinished; what a cap cuts short is
    // closed, without its open item, so that the items before it are kept.
    void finish(bool cutShort) {
        if (cutShort && !open_.empty() && open_.front() == Kind::calendar) pushCalendar();
        if (cutShort)
            note("read up to its first " + std::to_string(documentLineCap) +
                 " content lines: the item they cut short and those after it left out");
        else if (eventAt_ != noEvent)
            note("ends inside an item (VEVENT without its END): that item left out");
        // Every list has its final place now: the spans are set to it. Each owner's entries
        // follow those of the one before it, and what owners left unfinished is at the lists' ends.
        Document& d = document_;
        size_t events = 0, zones = 0, tzids = 0;
        for (Calendar& calendar : d.calendars) {
            fixTo(d.events, events, calendar.events);
            fixTo(d.zones, zones, calendar.zones);
            fixTo(d.tzids, tzids, calendar.tzids);
        }
        size_t rules = 0, dates = 0, exdates = 0, attendees = 0;
        for (Vevent& event : d.events) {
            fixTo(d.rules, rules, event.rules);
            fixTo(d.dates, dates, event.dates);
            fixTo(d.exdates, exdates, event.exdates);
            fixTo(d.attendees, attendees, event.attendees);
        }
        size_t observances = 0;
        for (ZoneText& zone : d.zones)
            fixTo(d.observances, observances, zone.observances);
        size_t zoneRules = 0, zoneDates = 0;
        for (ObservanceText& observance : d.observances) {
            fixTo(d.zoneRules, zoneRules, observance.rules);
            fixTo(d.zoneDates, zoneDates, observance.dates);
        }
    }

    // Whether the line begins a VTIMEZONE of the calendar, read as any other would be.
    bool beginsZone(const ContentLine& line) const {
        return open_.size() == 1 && open_[0] == Kind::calendar && line.parameters.empty() &&
               sameName(line.name, "BEGIN") && sameName(line.value, "VTIMEZONE");
    }
    // Whether the component last begun has been closed again, leaving the calendar open.
    bool inCalendar() const { return open_.size() == 1 && open_[0] == Kind::calendar; }

    // What reading a VTIMEZONE added: the zone, its observances, their rules and dates, and the
    // lines it counted.
    struct ZoneRead {
        size_t zones, observances, zoneRules, zoneDates, read;
    };
    ZoneRead mark() const {
        const Document& d = document_;
        return {d.zones.size(), d.observances.size(), d.zoneRules.size(), d.zoneDates.size(),
                read_};
    }
    // The lines a VTIMEZONE read before counts, added as reading it again would add them; false
    // when the cap of lines read would cut it short, as reading it would then.
    bool addRead(size_t lines) {
        if (read_ + lines > documentLineCap) return false;
        read_ += lines;
        return true;
    }

  private:
    // Where the open calendar's, item's, zone's and observance's entries begin.
    struct CalendarStart {
        size_t events = 0, zones = 0, tzids = 0;
    };
    struct EventStart {
        size_t rules = 0, dates = 0, exdates = 0, attendees = 0;
    };
    struct ZoneStart {
        size_t observances = 0;
    };
    struct ObservanceStart {
        size_t rules = 0, dates = 0;
    };

    void beginCalendar() {
        Document& d = document_;
        calendar_ = {d.events.size(), d.zones.size(), d.tzids.size()};
        tzidIndex_.clear();
        indexed_ = false;
    }

    void pushCalendar() {
        Document& d = document_;
        d.calendars.push_back({entriesFrom(d.events, calendar_.events),
                               entriesFrom(d.zones, calendar_.zones),
                               entriesFrom(d.tzids, calendar_.tzids)});
    }

    // The open item's entries dropped, as the item is.
    void dropEventEntries() {
        Document& d = document_;
        d.rules.resize(eventStart_.rules);
        d.dates.resize(eventStart_.dates);
        d.exdates.resize(eventStart_.exdates);
        d.attendees.resize(eventStart_.attendees);
    }

    void resetEvent() {
        event_ = Vevent{};
        dropEventEntries();
    }

    void begin(std::string_view name) {
        Kind parent = open_.empty() ? Kind::other : open_.back();
        Kind kind = Kind::other;
        Document& d = document_;
        if (sameName(name, "VCALENDAR") && open_.empty()) {
            kind = Kind::calendar;
            beginCalendar();
        } else if (sameName(name, "VEVENT") && (open_.empty() || parent == Kind::calendar)) {
            kind = Kind::event;
            event_ = Vevent{};
            eventStart_ = {d.rules.size(), d.dates.size(), d.exdates.size(), d.attendees.size()};
            eventLines_ = 0;
            eventAt_ = open_.size();
            if (open_.empty()) beginCalendar();  // an item of its own, outside any calendar
        } else if (sameName(name, "VTIMEZONE") && parent == Kind::calendar) {
            kind = Kind::zone;
            zone_ = ZoneText{};
            zoneStart_ = {d.observances.size()};
        } else if ((sameName(name, "STANDARD") || sameName(name, "DAYLIGHT")) &&
                   parent == Kind::zone) {
            kind = Kind::observance;
            observance_ = ObservanceText{};
            observance_.daylight = sameName(name, "DAYLIGHT");
            observanceStart_ = {d.zoneRules.size(), d.zoneDates.size()};
        }
        open_.push_back(kind);
    }

    void end() {
        if (open_.empty()) return;
        Kind kind = open_.back();
        open_.pop_back();
        if (open_.size() == eventAt_) eventAt_ = noEvent;
        Document& d = document_;
        switch (kind) {
            case Kind::calendar:
                pushCalendar();
                break;
            case Kind::event:
                if (eventLines_ > itemLineCap) {
                    note("an item of more than " + std::to_string(itemLineCap) +
                         " content lines left out");
                    dropEventEntries();
                } else if (event_.start || event_.recurrenceId) {
                    event_.rules = entriesFrom(d.rules, eventStart_.rules);
                    event_.dates = entriesFrom(d.dates, eventStart_.dates);
                    event_.exdates = entriesFrom(d.exdates, eventStart_.exdates);
                    event_.attendees = entriesFrom(d.attendees, eventStart_.attendees);
                    d.events.push_back(event_);
                } else {
                    dropEventEntries();
                }
                if (open_.empty()) {
                    if (d.events.size() > calendar_.events)
                        pushCalendar();
                    else  // an item of its own that is left out: so is what it named
                        d.tzids.resize(calendar_.tzids);
                }
                break;
            case Kind::zone:
                zone_.observances = entriesFrom(d.observances, zoneStart_.observances);
                d.zones.push_back(zone_);
                break;
            case Kind::observance:
                observance_.rules = entriesFrom(d.zoneRules, observanceStart_.rules);
                observance_.dates = entriesFrom(d.zoneDates, observanceStart_.dates);
                d.observances.push_back(observance_);
                break;
            case Kind::other:
                break;
        }
    }

    // A view that holds as long as the document: into the text, else copied.
    std::string_view kept(std::string_view value) {
        if (value.empty()) return {};
        if (liesIn(value, text_)) return value;
        return document_.texts.copy(value);
    }

    // A TEXT value with its escapes read.
    std::string_view textOf(std::string_view value) {
        if (value.find('\\') == std::string_view::npos) return kept(value);
        char* out = document_.texts.reserve(value.size());
        return document_.texts.commit(unescapeTextInto(value, out));
    }

    // A text property: the first one with a value holds; an empty one only while there is none.
    // A TEXT value has its escapes read.
    void setText(std::optional<std::string_view>& field, std::string_view value, bool isText) {
        if (!field || field->empty()) field = isText ? textOf(value) : kept(value);
    }

    void readObservanceLine(Name name, const ContentLine& line) {
        ObservanceText& observance = observance_;
        switch (name) {
            case Name::dtstart:
                if (!observance.start) observance.start = parseTime(line.value);
                break;
            case Name::tzoffsetfrom:
                if (!observance.offsetFrom) observance.offsetFrom = parseOffset(line.value);
                break;
            case Name::tzoffsetto:
                if (!observance.offsetTo) observance.offsetTo = parseOffset(line.value);
                break;
            case Name::rrule:
                if (!line.value.empty()) document_.zoneRules.push_back(kept(line.value));
                break;
            case Name::rdate:
                parseTimes(line.value, 0, document_.zoneDates);
                break;
            default:
                break;
        }
    }

    // Whether the line was read into what is kept.
    bool property(Name name, const ContentLine& line) {
        if (open_.empty()) return false;
        switch (open_.back()) {
            case Kind::event:
                return eventLines_ <= itemLineCap && readEventLine(name, line);
            case Kind::zone:
                if (name != Name::tzid) return false;
                // TEXT: Outlook writes `TZID:Kuala Lumpur\, Singapore`.
                if (zone_.tzid.empty()) zone_.tzid = textOf(line.value);
                return true;
            case Kind::observance:
                readObservanceLine(name, line);
                return true;
            default:
                return false;
        }
    }

    // The number of a TZID parameter in the calendar's list, each name once: looked up in the
    // list while it is short, through an index of it past that.
    uint32_t tzidOf(const ContentLine& line) {
        std::optional<std::string_view> tzid = parameter(line.parameters, "TZID");
        if (!tzid) return 0;
        std::vector<std::string_view>& tzids = document_.tzids;
        size_t first = calendar_.tzids, count = tzids.size() - first;
        constexpr size_t listed = 16;
        if (count <= listed) {
            for (size_t i = first; i < tzids.size(); ++i)
                if (tzids[i] == *tzid) return uint32_t(i - first + 1);
        } else {
            if (!indexed_) {
                indexed_ = true;
                for (size_t i = first; i < tzids.size(); ++i)
                    tzidIndex_.try_emplace(tzids[i], uint32_t(i - first + 1));
            }
            auto found = tzidIndex_.find(*tzid);
            if (found != tzidIndex_.end()) return found->second;
        }
        tzids.push_back(kept(*tzid));
        auto number = uint32_t(tzids.size() - first);
        if (indexed_) tzidIndex_.emplace(tzids.back(), number);
        return number;
    }

    std::optional<TimeValue> timeOf(const ContentLine& line) {
        std::optional<TimeValue> time = parseTime(line.value);
        // A UTC time needs no zone, so its TZID, if any, is not added to the list.
        if (time && !time->utc) time->tzid = tzidOf(line);
        return time;
    }

    void setTime(std::optional<TimeValue>& field, const ContentLine& line) {
        if (!field) field = timeOf(line);
    }

    // Each value of a list counts as a line read, all but the first here.
    template <typename List>
    void countValues(const List& values, size_t before) {
        // line adds one for the whole property, so a list of five parsed values adds four here.
        // Comparing first keeps the unsigned subtraction from wrapping when nothing was parsed.
        if (values.size() > before + 1) read_ += values.size() - before - 1;
    }

    bool readEventLine(Name name, const ContentLine& line) {
        Vevent& event = event_;
        Document& d = document_;
        switch (name) {
            case Name::uid:
                setText(event.uid, line.value, true);
                break;
            case Name::summary:
                setText(event.summary, line.value, true);
                break;
            case Name::location:
                setText(event.location, line.value, true);
                break;
            case Name::description:
                setText(event.description, line.value, true);
                break;
            case Name::url:
                setText(event.url, line.value, false);
                break;
            case Name::status:
                setText(event.status, line.value, false);
                break;
            case Name::dtstart:
                setTime(event.start, line);
                break;
            case Name::dtend:
                setTime(event.end, line);
                break;
            case Name::recurrenceId: {
                if (event.recurrenceId) return true;
                event.recurrenceId = timeOf(line);
                std::optional<std::string_view> range = parameter(line.parameters, "RANGE");
                event.thisAndFuture =
                    event.recurrenceId && range && sameName(*range, "THISANDFUTURE");
                break;
            }
            case Name::duration:
                if (!event.duration) event.duration = parseDuration(line.value);
                break;
            case Name::rrule:
                if (!line.value.empty()) d.rules.push_back(kept(line.value));
                break;
            case Name::rdate: {
                size_t before = d.dates.size();
                parseDatesOrPeriods(line.value, tzidOf(line), d.dates);
                countValues(d.dates, before);
                break;
            }
            case Name::exdate: {
                size_t before = d.exdates.size();
                parseTimes(line.value, tzidOf(line), d.exdates);
                countValues(d.exdates, before);
                break;
            }
            case Name::attendee: {
                if (line.value.empty()) return true;
                std::string_view partstat = parameter(line.parameters, "PARTSTAT").value_or("");
                d.attendees.push_back({kept(line.value), kept(partstat)});
                break;
            }
            default:
                return false;
        }
        return true;
    }

    static constexpr size_t noEvent = size_t(-1);

    void note(std::string text) {
        if (notes_) notes_->push_back(std::move(text));
    }

    std::string_view text_;
    Document& document_;
    Notes* notes_;
    std::vector<Kind>& open_;
    CalendarStart calendar_;
    std::unordered_map<std::string_view, uint32_t> tzidIndex_;  // of calendar_'s, when long
    bool indexed_ = false;
    Vevent event_;
    EventStart eventStart_;
    size_t eventLines_ = 0;
    size_t eventAt_ = noEvent;  // where the open item is in open_
    ZoneText zone_;
    ZoneStart zoneStart_;
    ObservanceText observance_;
    ObservanceStart observanceStart_;
    size_t read_ = 0;  // lines read into what is kept, list values counted one by one
};

}  // namespace

namespace {

// The VTIMEZONEs read last on this thread, as bytes and as what reading them added: most files of
// a store repeat the same definition, byte for byte, and reading one again is a comparison. A
// definition is kept when what it reads to depends on its bytes alone: it ends with a line feed
// (so its lines end alike wherever it stands) before a line that does not continue it, and its
// texts are views into those bytes (no TEXT escape, no folded line). Small ones only, a few.
class ZoneMemo {
  public:
    // The definition read before that the text holds at `at`, if any.
    struct Entry;
    const Entry* find(std::string_view text, size_t at) const {
        for (const Entry& entry : entries_) {
            size_t size = entry.bytes.size();
            if (size == 0 || text.size() - at < size) continue;
            if (std::memcmp(text.data() + at, entry.bytes.data(), size) != 0) continue;
            if (at + size < text.size() && (text[at + size] == ' ' || text[at + size] == '\t'))
                continue;
            return &entry;
        }
        return nullptr;
    }

    // Adds what the entry read to the document, its views into the text at `at`.
    static void add(const Entry& entry, Document& d, std::string_view text, size_t at) {
        const char* base = text.data() + at;
        size_t observances = d.observances.size();
        for (const auto& [offset, size] : entry.rules)
            d.zoneRules.emplace_back(base + offset, size);
        d.zoneDates.insert(d.zoneDates.end(), entry.dates.begin(), entry.dates.end());
        // The spans get their places once the document is read: their sizes are what counts.
        d.observances.insert(d.observances.end(), entry.observances.begin(),
                             entry.observances.end());
        d.zones.push_back({std::string_view(base + entry.tzidAt, entry.tzidSize),
                           {d.observances.data() + observances, entry.observances.size()}});
    }

    // Keeps the definition read from `at` to `end` of the text, if it is one to keep.
    void keep(std::string_view text, size_t at, size_t end, const Document& d,
              const Reader::ZoneRead& before, const Reader::ZoneRead& after) {
        constexpr size_t largest = 8192;
        if (end - at > largest || text[end - 1] != '\n') return;
        if (end < text.size() && (text[end] == ' ' || text[end] == '\t')) return;
        if (after.zones != before.zones + 1) return;
        const char* begin = text.data() + at;
        auto inside = [&](std::string_view view) {
            return view.empty() || liesIn(view, std::string_view(begin, end - at));
        };
        const ZoneText& zone = d.zones.back();
        if (!inside(zone.tzid)) return;
        for (size_t i = before.zoneRules; i < after.zoneRules; ++i)
            if (!inside(d.zoneRules[i])) return;
        Entry& entry = entries_[next_];
        next_ = (next_ + 1) % std::size(entries_);
        entry.bytes.assign(begin, end - at);
        entry.tzidAt = zone.tzid.empty() ? 0 : size_t(zone.tzid.data() - begin);
        entry.tzidSize = zone.tzid.size();
        entry.observances.assign(d.observances.begin() + ptrdiff_t(before.observances),
                                 d.observances.begin() + ptrdiff_t(after.observances));
        entry.rules.clear();
        for (size_t i = before.zoneRules; i < after.zoneRules; ++i)
            entry.rules.emplace_back(size_t(d.zoneRules[i].data() - begin), d.zoneRules[i].size());
        entry.dates.assign(d.zoneDates.begin() + ptrdiff_t(before.zoneDates),
                           d.zoneDates.begin() + ptrdiff_t(after.zoneDates));
        entry.lines = after.read - before.read;
    }

    struct Entry {
        std::string bytes;                             // empty: none
        size_t tzidAt = 0, tzidSize = 0;               // in the bytes
        std::vector<ObservanceText> observances;       // their spans' sizes
        std::vector<std::pair<size_t, size_t>> rules;  // in the bytes
        std::vector<TimeValue> dates;
        size_t lines = 0;  // counted as read
    };

  private:
    Entry entries_[4];
    size_t next_ = 0;
};

// What a thread's reads keep from one document to the next.
struct ThreadMemory {
    ZoneMemo zones;
    std::vector<Kind> open;
};

void read(std::string_view text, Document& d, Notes* notes) {
    ContentLines lines(text);
    ThreadMemory& memory = *threadHeld<ThreadMemory>();
    Reader reader(text, d, memory.open, notes);
    ZoneMemo& memo = memory.zones;
    // The VTIMEZONE being read, to keep once it is closed.
    bool inZone = false;
    size_t zoneAt = 0;
    Reader::ZoneRead before{};
    bool cutShort = false;
    while (std::optional<ContentLine> line = lines.next()) {
        if (!inZone && reader.beginsZone(*line)) {
            size_t at = lines.lineStart();
            const ZoneMemo::Entry* known = memo.find(text, at);
            if (known && reader.addRead(known->lines)) {
                ZoneMemo::add(*known, d, text, at);
                lines.skipTo(at + known->bytes.size());
                continue;
            }
            inZone = true;
            zoneAt = at;
            before = reader.mark();
        }
        if (!reader.line(*line)) {
            cutShort = true;
            break;
        }
        if (inZone && reader.inCalendar()) {
            inZone = false;
            memo.keep(text, zoneAt, lines.position(), d, before, reader.mark());
        }
    }
    reader.finish(cutShort);
    // What deep nesting took is given back.
    if (memory.open.capacity() > 4096) std::vector<Kind>().swap(memory.open);
}

bool hasNul(std::string_view text) {
    return !text.empty() && std::memchr(text.data(), '\0', text.size());
}

// The text as the document reads it, in the Document's own memory: a NUL byte as U+FFFD.
std::string_view ownCopy(std::string_view text, Document& d) {
    if (!hasNul(text)) {
        d.ownText.assign(text.begin(), text.end());
    } else {
        d.ownText.reserve(text.size() + 64);
        for (char c : text) {
            if (c == '\0')
                d.ownText.insert(d.ownText.end(), {'\xEF', '\xBF', '\xBD'});
            else
                d.ownText.push_back(c);
        }
    }
    return std::string_view(d.ownText.data(), d.ownText.size());
}

}  // namespace

void Document::clear() {
    calendars.clear();
    events.clear();
    zones.clear();
    observances.clear();
    tzids.clear();
    rules.clear();
    zoneRules.clear();
    dates.clear();
    exdates.clear();
    zoneDates.clear();
    attendees.clear();
    texts.clear();
    ownText.clear();
}

void parseDocument(std::string_view text, Document& into, Notes* notes) {
    into.clear();
    if (hasNul(text)) text = ownCopy(text, into);
    read(text, into, notes);
}

Document parseDocument(std::string_view text, Notes* notes) {
    Document document;
    read(ownCopy(text, document), document, notes);
    return document;
}

}  // namespace ical
