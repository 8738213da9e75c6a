/*
 * Works in two passes, so that the text held at once is a batch and not the file. The first pass,
 * indexOf, feeds physical lines to an Indexer, which keeps the byte spans of events and time zones
 * and gives each event a group number by calendar and UID. The second, in largeFileOccurrences,
 * sorts the items by group, packs whole groups of one calendar into batches and has readBatch
 * fetch their spans again by offset and expand them. Both passes use one descriptor, and nothing
 * but the Index passes between them.
 */
#include "platform/linux/calendar/large_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/linux/calendar/ical/file.h"
#include "platform/linux/calendar/ical/limits.h"
#include "platform/linux/calendar/ical/occurrences.h"
#include "platform/linux/calendar/ical/text/content_lines.h"
#include "platform/linux/calendar/ical/text/values.h"
#include "platform/linux/calendar/item_batches.h"
#include "platform/linux/calendar/limits.h"
#include "platform/linux/calendar/store_events.h"

namespace calendar {

namespace {

// Where a component's text is in the file.
struct Span {
    uint64_t offset;
    uint64_t length;
};

struct Item {
    Span span;
    // Also the position in calendarOfGroup, which leads on to the calendar's place in zones.
    uint32_t group;  // its calendar's and UID's, numbered as first met
};

// What the first reading finds: the items, which calendar (by its place in the file) each
// group's items are in, and each calendar's VTIMEZONEs by TZID, the first of each name.
struct Index {
    std::vector<Item> items;
    std::vector<uint32_t> calendarOfGroup;
    std::vector<std::map<std::string, Span, std::less<>>> zones;
};

// Closes the descriptor on every return path. It cannot be copied, since two owners would close
// the same number twice.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// The bytes at a span, or fewer where the file has shrunk since.
std::string readSpan(int fd, Span span) {
    std::string bytes(span.length, '\0');
    // Cutting to the count really read keeps the zero bytes of the initial fill out of the text.
    bytes.resize(ical::readFileAt(fd, span.offset, bytes.data(), bytes.size()).bytes);
    return bytes;
}

enum class Kind : unsigned char { calendar, event, zone, other };

// Reads the file's content lines front to back, a block at a time, and notes where each
// top-level VEVENT and each calendar's VTIMEZONE begins and ends.
class Indexer {
  public:
    explicit Indexer(ical::Notes* notes) : notes_(notes) {}

    // Joins folded lines: "SUMM" followed by " ARY:x" becomes "SUMMARY:x". A line is complete only
    // once the next one turns out not to continue it, so each content line is handled one physical
    // line late. That is why finishLine must run before start_ and end_ move on: the handlers read
    // both as the bounds of the line just completed.
    void physicalLine(std::string_view line, uint64_t offset) {
        bool continues = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        if (continues && !logical_.empty()) {
            // A continuation that would pass the cap is dropped whole from the text, yet end_
            // still moves past it, so spans stay exact however long a line is.
            if (logical_.size() + line.size() <= ical::contentLineCap) {
                trimLineEnd(logical_);
                logical_.append(line.substr(1));
            }
        } else {
            finishLine();
            logical_.assign(line.substr(0, ical::contentLineCap));
            start_ = offset;
        }
        end_ = offset + line.size();
    }

    Index finish() {
        // The last line has no successor to complete it, so without this call a closing END would
        // be lost and its component with it.
        finishLine();
        return std::move(index_);
    }

  private:
    static void trimLineEnd(std::string& text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
    }

    void finishLine() {
        if (logical_.empty()) return;
        ical::ContentLines lines(logical_);
        if (std::optional<ical::ContentLine> line = lines.next()) contentLine(*line);
        logical_.clear();
    }

    void contentLine(const ical::ContentLine& line) {
        if (ical::sameName(line.name, "BEGIN") && line.parameters.empty()) return begin(line.value);
        if (ical::sameName(line.name, "END") && line.parameters.empty()) return end();
        if (open_.empty()) return;
        // Only the innermost open component counts, so a UID inside an alarm is not taken for the
        // event's. The first one found is kept.
        if (open_.back() == Kind::event && uid_.empty() && ical::sameName(line.name, "UID"))
            uid_ = line.value;
        if (open_.back() == Kind::zone && tzid_.empty() && ical::sameName(line.name, "TZID"))
            tzid_ = ical::unescapeText(line.value);
    }

    // Events and zones are recognized only directly in a calendar (an event also at top level), so
    // they never nest in each other and one componentStart_, uid_ and tzid_ are enough. Whatever
    // else opens is pushed as other, so that its END does not close the event around it.
    void begin(std::string_view name) {
        Kind parent = open_.empty() ? Kind::other : open_.back();
        Kind kind = Kind::other;
        if (open_.empty() && ical::sameName(name, "VCALENDAR")) {
            kind = Kind::calendar;
            newCalendar();
        } else if ((open_.empty() || parent == Kind::calendar) && ical::sameName(name, "VEVENT")) {
            kind = Kind::event;
            if (open_.empty()) newCalendar();  // an item of its own, outside any calendar
            uid_.clear();
            componentStart_ = start_;
        } else if (parent == Kind::calendar && ical::sameName(name, "VTIMEZONE")) {
            kind = Kind::zone;
            tzid_.clear();
            componentStart_ = start_;
        }
        if (open_.size() < nestingCap) open_.push_back(kind);
    }

    // Closes the innermost component whatever name the END line gives. The span runs from the
    // first byte of the BEGIN line to just after the END line, its line break included.
    void end() {
        if (open_.empty()) return;
        Kind kind = open_.back();
        open_.pop_back();
        Span span{componentStart_, end_ - componentStart_};
        if (kind == Kind::event) addItem(span);
        if (kind == Kind::zone && !tzid_.empty()) index_.zones.back().try_emplace(tzid_, span);
    }

    void newCalendar() { index_.zones.emplace_back(); }

    void addItem(Span span) {
        if (index_.items.size() == largeFileItemCap) {
            note("only its first " + std::to_string(largeFileItemCap) + " items are read");
            return;
        }
        // The calendar is the one opened last, so equal UIDs in two calendars fall into separate
        // groups.
        uint32_t calendar = uint32_t(index_.zones.size() - 1);
        uint32_t group = uint32_t(index_.calendarOfGroup.size());
        // Proposes the next free number, which try_emplace keeps only for a new UID: UIDs A, B, A
        // in one calendar get groups 0, 1, 0. An item without a UID skips the map and so is always
        // a group of its own.
        if (!uid_.empty()) group = groups_.try_emplace({calendar, uid_}, group).first->second;
        if (group == index_.calendarOfGroup.size()) index_.calendarOfGroup.push_back(calendar);
        index_.items.push_back({span, group});
    }

    void note(std::string text) {
        if (notes_ && !noted_) notes_->push_back(std::move(text));
        noted_ = true;
    }

    // Deeper components are rare and carry nothing read here.
    static constexpr size_t nestingCap = 64;

    ical::Notes* notes_;
    bool noted_ = false;
    std::string logical_;
    uint64_t start_ = 0, end_ = 0;  // of the logical line
    std::vector<Kind> open_;
    uint64_t componentStart_ = 0;
    std::string uid_, tzid_;
    std::map<std::pair<uint32_t, std::string>, uint32_t> groups_;
    Index index_;
};

// The whole file read once, at most the cap; none when it cannot be read.
std::optional<Index> indexOf(int fd, ical::Notes* notes) {
    Indexer indexer(notes);
    std::string block(1 << 20, '\0');
    std::string carried;  // a physical line the block ended in
    uint64_t offset = 0;
    for (;;) {
        ssize_t count = read(fd, block.data(), block.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0 || offset + carried.size() + size_t(count) > largeFileCap) break;
        std::string_view bytes(block.data(), size_t(count));
        size_t at = 0;
        while (at < bytes.size()) {
            size_t feed = bytes.find('\n', at);
            if (feed == std::string_view::npos) {
                // The block ended inside a line. The offset stays at that line's start until the
                // rest arrives: "BEG" is carried, "IN:VEVENT\n" completes it, and only then does
                // the offset grow by all 13 bytes.
                carried.append(bytes.substr(at));
                break;
            }
            std::string_view line = bytes.substr(at, feed + 1 - at);
            if (!carried.empty()) {
                carried.append(line);
                line = carried;
            }
            indexer.physicalLine(line, offset);
            offset += line.size();
            // The line may be a view into carried, so this has to follow its last use.
            carried.clear();
            at = feed + 1;
        }
    }
    // The file's last line may lack a line break.
    if (!carried.empty()) indexer.physicalLine(carried, offset);
    return indexer.finish();
}

// The occurrences of one batch of groups, all of one calendar.
void readBatch(int fd, const Index& index, const std::vector<size_t>& batch,
               const EKSourceObject& account, const ical::Window& window, ical::Notes* notes,
               StoreEvents& events) {
    // The views in items point into these strings, so texts must not change until the documents
    // are made.
    std::vector<std::string> texts;
    texts.reserve(batch.size());
    for (size_t i : batch)
        texts.push_back(readSpan(fd, index.items[i].span));
    std::vector<std::string_view> items(texts.begin(), texts.end());
    std::vector<ItemFacts> facts;
    facts.reserve(items.size());
    for (std::string_view item : items)
        facts.push_back(itemFacts(item));
    // The batch must not be empty, and its first item's calendar stands for all of them.
    const auto& defined = index.zones[index.calendarOfGroup[index.items[batch.front()].group]];
    std::map<std::string, std::string, std::less<>> zones;
    for (const ItemFacts& item : facts)
        for (const std::string& tzid : item.tzids)
            if (auto found = defined.find(tzid); found != defined.end() && !zones.count(tzid))
                zones.emplace(tzid, readSpan(fd, found->second));
    for (SourceText& document : itemDocuments(items, facts, zones, &account, largeFileBatchLines))
        addStoreEvents(ical::occurrencesIn(document.text, window, notes), account, events);
}

}  // namespace

StoreEvents largeFileOccurrences(int folder, const std::string& name, const EKSourceObject& account,
                                 const ical::Window& window, ical::Notes* notes) {
    StoreEvents events;
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer. The type and size are
    // then checked on the open descriptor, so they belong to the very file that is read.
    Descriptor fd(openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info;
    if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return events;
    if (uint64_t(info.st_size) > largeFileCap) {
        if (notes)
            notes->push_back("skipped: larger than " + std::to_string(largeFileCap) + " bytes");
        return events;
    }
    std::optional<Index> index = indexOf(fd.get(), notes);
    if (!index) return events;
    if (notes && index->items.empty()) notes->push_back("holds no VEVENT");
    // Each group's items in the order met, the groups in the order of their first item.
    std::vector<size_t> order(index->items.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Group numbers rise in the order of first meeting, and stability keeps file order within a
    // group: groups 0, 1, 0 give the order 0, 2, 1.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return index->items[a].group < index->items[b].group;
    });
    std::vector<size_t> batch;
    uint64_t bytes = 0;
    uint32_t calendar = 0;
    // Each round takes one group, the run from first up to last. A group is never split, so a
    // UID's items always reach the engine in the same batch.
    for (size_t first = 0, last; first < order.size(); first = last) {
        uint32_t group = index->items[order[first]].group;
        uint64_t groupBytes = 0;
        for (last = first; last < order.size() && index->items[order[last]].group == group; ++last)
            groupBytes += index->items[order[last]].span.length;
        if (groupBytes > largeFileGroupCap) {
            if (notes)
                notes->push_back("the items of one UID over " + std::to_string(largeFileGroupCap) +
                                 " bytes left out");
            continue;
        }
        // With 3 MiB waiting, a group of 2 MiB first sends the batch off and then starts the next.
        // A group larger than the batch size is still accepted into an empty batch. A change of
        // calendar also ends the batch, as the same TZID may be defined differently there.
        if (!batch.empty() && (bytes + groupBytes > largeFileBatchBytes ||
                               index->calendarOfGroup[group] != calendar)) {
            readBatch(fd.get(), *index, batch, account, window, notes, events);
            batch.clear();
            bytes = 0;
        }
        calendar = index->calendarOfGroup[group];
        for (size_t k = first; k < last; ++k)
            batch.push_back(order[k]);
        bytes += groupBytes;
    }
    // The loop reads a batch only when a later group does not fit, so the last one is still
    // waiting here.
    if (!batch.empty()) readBatch(fd.get(), *index, batch, account, window, notes, events);
    return events;
}

}  // namespace calendar
