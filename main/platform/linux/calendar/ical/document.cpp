#include "platform/linux/calendar/ical/document.h"

#include <unordered_map>

#include "platform/linux/calendar/ical/limits.h"
#include "platform/linux/calendar/ical/text/content_lines.h"

namespace ical {

namespace {

enum class Kind : unsigned char { calendar, event, zone, observance, other };

std::string withoutNul(std::string_view text) {
    std::string copy;
    copy.reserve(text.size() + 64);
    for (char c : text) {
        if (c == '\0')
            copy += "\xEF\xBF\xBD";
        else
            copy += c;
    }
    return copy;
}

// A text property: the first one with a value holds; an empty one only while there is none.
void setText(std::optional<std::string>& field, std::string value) {
    if (!field || field->empty()) field = std::move(value);
}

void readObservanceLine(ObservanceText& observance, const ContentLine& line) {
    std::string_view name = line.name;
    if (sameName(name, "DTSTART")) {
        if (!observance.start) observance.start = parseTime(line.value);
    } else if (sameName(name, "TZOFFSETFROM")) {
        if (!observance.offsetFrom) observance.offsetFrom = parseOffset(line.value);
    } else if (sameName(name, "TZOFFSETTO")) {
        if (!observance.offsetTo) observance.offsetTo = parseOffset(line.value);
    } else if (sameName(name, "RRULE")) {
        if (!line.value.empty()) observance.rules.emplace_back(line.value);
    } else if (sameName(name, "RDATE")) {
        parseTimes(line.value, 0, observance.dates);
    }
}

// The components open at the current line, and what is being read of those that count.
class Reader {
  public:
    explicit Reader(Notes* notes) : notes_(notes) {}

    // False once the document's cap of lines read is reached; the rest is not read.
    bool line(const ContentLine& line) {
        if (read_ >= documentLineCap) return false;
        if (eventAt_ != noEvent && ++eventLines_ == itemLineCap + 1) event_ = Vevent{};
        if (sameName(line.name, "BEGIN") && line.parameters.empty()) {
            begin(line.value);
        } else if (sameName(line.name, "END") && line.parameters.empty()) {
            end();
        } else if (!property(line)) {
            return true;
        }
        ++read_;
        return true;
    }

    // What the document's end leaves open is lost, as it is unfinished; what a cap cuts short is
    // closed, without its open item, so that the items before it are kept.
    std::vector<Calendar> calendars(bool cutShort) {
        if (cutShort && !open_.empty() && open_.front() == Kind::calendar)
            calendars_.push_back(std::move(calendar_));
        if (cutShort)
            note("read up to its first " + std::to_string(documentLineCap) +
                 " content lines: the item they cut short and those after it left out");
        else if (eventAt_ != noEvent)
            note("ends inside an item (VEVENT without its END): that item left out");
        return std::move(calendars_);
    }

  private:
    void begin(std::string_view name) {
        Kind parent = open_.empty() ? Kind::other : open_.back();
        Kind kind = Kind::other;
        if (sameName(name, "VCALENDAR") && open_.empty()) {
            kind = Kind::calendar;
            calendar_ = Calendar{};
            tzids_.clear();
        } else if (sameName(name, "VEVENT") && (open_.empty() || parent == Kind::calendar)) {
            kind = Kind::event;
            event_ = Vevent{};
            eventLines_ = 0;
            eventAt_ = open_.size();
            if (open_.empty()) {  // an item of its own, outside any calendar
                calendar_ = Calendar{};
                tzids_.clear();
            }
        } else if (sameName(name, "VTIMEZONE") && parent == Kind::calendar) {
            kind = Kind::zone;
            zone_ = ZoneText{};
        } else if ((sameName(name, "STANDARD") || sameName(name, "DAYLIGHT")) &&
                   parent == Kind::zone) {
            kind = Kind::observance;
            observance_ = ObservanceText{};
            observance_.daylight = sameName(name, "DAYLIGHT");
        }
        open_.push_back(kind);
    }

    void end() {
        if (open_.empty()) return;
        Kind kind = open_.back();
        open_.pop_back();
        if (open_.size() == eventAt_) eventAt_ = noEvent;
        switch (kind) {
            case Kind::calendar:
                calendars_.push_back(std::move(calendar_));
                break;
            case Kind::event:
                if (eventLines_ > itemLineCap)
                    note("an item of more than " + std::to_string(itemLineCap) +
                         " content lines left out");
                else if (event_.start || event_.recurrenceId)
                    calendar_.events.push_back(std::move(event_));
                if (open_.empty() && !calendar_.events.empty())
                    calendars_.push_back(std::move(calendar_));
                break;
            case Kind::zone:
                calendar_.zones.push_back(std::move(zone_));
                break;
            case Kind::observance:
                zone_.observances.push_back(std::move(observance_));
                break;
            case Kind::other:
                break;
        }
    }

    // Whether the line was read into what is kept.
    bool property(const ContentLine& line) {
        if (open_.empty()) return false;
        switch (open_.back()) {
            case Kind::event:
                return eventLines_ <= itemLineCap && readEventLine(line);
            case Kind::zone:
                if (!sameName(line.name, "TZID")) return false;
                // TEXT: Outlook writes `TZID:Kuala Lumpur\, Singapore`.
                if (zone_.tzid.empty())
                    zone_.tzid = line.value.find('\\') == std::string_view::npos
                                     ? std::string(line.value)
                                     : unescapeText(line.value);
                return true;
            case Kind::observance:
                readObservanceLine(observance_, line);
                return true;
            default:
                return false;
        }
    }

    // The number of a TZID parameter in the calendar's list, each name once.
    uint32_t tzidOf(const ContentLine& line) {
        std::optional<std::string_view> tzid = parameter(line.parameters, "TZID");
        if (!tzid) return 0;
        auto [entry, added] = tzids_.try_emplace(std::string(*tzid), 0);
        if (added) {
            calendar_.tzids.emplace_back(*tzid);
            entry->second = uint32_t(calendar_.tzids.size());
        }
        return entry->second;
    }

    std::optional<TimeValue> timeOf(const ContentLine& line) {
        std::optional<TimeValue> time = parseTime(line.value);
        if (time && !time->utc) time->tzid = tzidOf(line);
        return time;
    }

    void setTime(std::optional<TimeValue>& field, const ContentLine& line) {
        if (!field) field = timeOf(line);
    }

    // Each value of a list counts as a line read, all but the first here.
    template <typename List>
    void countValues(const List& values, size_t before) {
        if (values.size() > before + 1) read_ += values.size() - before - 1;
    }

    bool readEventLine(const ContentLine& line) {
        Vevent& event = event_;
        std::string_view name = line.name;
        if (sameName(name, "UID")) {
            setText(event.uid, unescapeText(line.value));
        } else if (sameName(name, "SUMMARY")) {
            setText(event.summary, unescapeText(line.value));
        } else if (sameName(name, "LOCATION")) {
            setText(event.location, unescapeText(line.value));
        } else if (sameName(name, "DESCRIPTION")) {
            setText(event.description, unescapeText(line.value));
        } else if (sameName(name, "URL")) {
            setText(event.url, std::string(line.value));
        } else if (sameName(name, "STATUS")) {
            setText(event.status, std::string(line.value));
        } else if (sameName(name, "DTSTART")) {
            setTime(event.start, line);
        } else if (sameName(name, "DTEND")) {
            setTime(event.end, line);
        } else if (sameName(name, "RECURRENCE-ID")) {
            if (event.recurrenceId) return true;
            event.recurrenceId = timeOf(line);
            std::optional<std::string_view> range = parameter(line.parameters, "RANGE");
            event.thisAndFuture = event.recurrenceId && range && sameName(*range, "THISANDFUTURE");
        } else if (sameName(name, "DURATION")) {
            if (!event.duration) event.duration = parseDuration(line.value);
        } else if (sameName(name, "RRULE")) {
            if (!line.value.empty()) event.rules.emplace_back(line.value);
        } else if (sameName(name, "RDATE")) {
            size_t before = event.dates.size();
            parseDatesOrPeriods(line.value, tzidOf(line), event.dates);
            countValues(event.dates, before);
        } else if (sameName(name, "EXDATE")) {
            size_t before = event.exdates.size();
            parseTimes(line.value, tzidOf(line), event.exdates);
            countValues(event.exdates, before);
        } else if (sameName(name, "ATTENDEE")) {
            if (line.value.empty()) return true;
            std::string_view partstat = parameter(line.parameters, "PARTSTAT").value_or("");
            event.attendees.push_back({std::string(line.value), std::string(partstat)});
        } else {
            return false;
        }
        return true;
    }

    static constexpr size_t noEvent = size_t(-1);

    void note(std::string text) {
        if (notes_) notes_->push_back(std::move(text));
    }

    Notes* notes_;
    std::vector<Kind> open_;
    std::vector<Calendar> calendars_;
    Calendar calendar_;
    std::unordered_map<std::string, uint32_t> tzids_;  // of calendar_
    Vevent event_;
    size_t eventLines_ = 0;
    size_t eventAt_ = noEvent;  // where the open item is in open_
    ZoneText zone_;
    ObservanceText observance_;
    size_t read_ = 0;  // lines read into what is kept, list values counted one by one
};

}  // namespace

std::vector<Calendar> parseDocument(std::string_view text, Notes* notes) {
    std::string copy;
    if (text.find('\0') != std::string_view::npos) text = copy = withoutNul(text);
    ContentLines lines(text);
    Reader reader(notes);
    while (std::optional<ContentLine> line = lines.next())
        if (!reader.line(*line)) return reader.calendars(true);
    return reader.calendars(false);
}

}  // namespace ical
