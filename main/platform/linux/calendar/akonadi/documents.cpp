/*
 * Joins single-item calendars into larger documents. Each payload is first scanned for its UID,
 * line count and nesting, on several threads when there are many. The payloads are then grouped by
 * UID on one thread, and the groups are packed in order until a cap would be passed. A group takes
 * the place of its first item, so UIDs A, B, A come out as A, A, B.
 */
#include "platform/linux/calendar/akonadi/documents.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "platform/linux/calendar/akonadi/limits.h"
#include "platform/linux/calendar/ical/text/content_lines.h"
#include "platform/linux/calendar/side_threads.h"

namespace akonadi {

namespace {

// Shaping a thousand items takes about a millisecond, some ten times what starting a thread does.
constexpr size_t itemsPerRun = 1000, runCap = 8;

struct Shape {
    std::string uid;  // the first UID's value; empty when there is none
    size_t lines = 0;
    bool balanced = true;
};

Shape shapeOf(std::string_view payload) {
    Shape shape;
    ical::ContentLines lines(payload);
    // Counting the depth alone is not enough: END before BEGIN returns to zero at the end, so a
    // fall below zero also marks the payload unbalanced.
    long depth = 0;
    while (std::optional<ical::ContentLine> line = lines.next()) {
        ++shape.lines;
        if (ical::sameName(line->name, "BEGIN"))
            ++depth;
        else if (ical::sameName(line->name, "END") && --depth < 0)
            shape.balanced = false;
        else if (shape.uid.empty() && ical::sameName(line->name, "UID"))
            shape.uid = line->value;
    }
    shape.balanced = shape.balanced && depth == 0;
    return shape;
}

// The payloads' shapes, of runs of them side by side.
std::vector<Shape> shapesOf(const std::vector<std::string>& payloads, size_t runs) {
    if (runs == 0) runs = std::clamp<size_t>(payloads.size() / itemsPerRun, 1, runCap);
    // Rounded up so that the runs cover all: 3,500 items make 3 runs of at most 1,167. Each run
    // writes only its own elements of a vector already at full size, so no lock is needed.
    size_t perRun = (payloads.size() + runs - 1) / runs;
    std::vector<Shape> shapes(payloads.size());
    calendar::sideBySide(runs, true, [&](size_t run) {
        for (size_t i = run * perRun; i < std::min((run + 1) * perRun, payloads.size()); ++i)
            shapes[i] = shapeOf(payloads[i]);
    });
    return shapes;
}

// Items that go into one document together.
struct Group {
    std::vector<size_t> items;
    size_t lines = 0, bytes = 0;
    bool alone = false;  // never joined with another
};

std::vector<Group> groupsOf(const std::vector<std::string>& payloads, size_t runs) {
    std::vector<Shape> shapes = shapesOf(payloads, runs);
    std::vector<Group> groups;
    std::unordered_map<std::string, size_t> byUid;
    for (size_t i = 0; i < payloads.size(); ++i) {
        Shape& shape = shapes[i];
        // An index equal to the number of groups stands for a new one. Balanced items without a
        // UID each get their own, as do unbalanced ones even when they carry a known UID.
        size_t at = groups.size();
        if (shape.balanced && !shape.uid.empty())
            at = byUid.try_emplace(std::move(shape.uid), groups.size()).first->second;
        if (at == groups.size()) groups.push_back({{}, 0, 0, !shape.balanced});
        Group& group = groups[at];
        group.items.push_back(i);
        group.lines += shape.lines;
        group.bytes += payloads[i].size();
    }
    return groups;
}

}  // namespace

std::vector<std::string> itemDocuments(std::vector<std::string>&& payloads, size_t runs) {
    std::vector<std::string> documents;
    std::string document;
    size_t items = 0, lines = 0;
    bool joinable = true;
    auto flush = [&] {
        if (items) documents.push_back(std::move(document));
        document.clear();
        items = lines = 0;
    };
    for (const Group& group : groupsOf(payloads, runs)) {
        bool fits = items + group.items.size() <= batchItemCap &&
                    lines + group.lines <= batchLineCap &&
                    document.size() + group.bytes <= batchByteCap;
        // With 60 items waiting, a group of 50 would make 110, past the cap of 100, so the 60 go
        // out first. A group over a cap by itself is still kept whole, in its own document.
        if (!fits || group.alone || !joinable) flush();
        joinable = !group.alone;
        for (size_t i : group.items) {
            document += payloads[i];
            // Without a line end the next payload's BEGIN would run on from this one's last line.
            if (!document.ends_with('\n')) document += "\r\n";
            // The swap frees the payload's memory now, where clear() could keep it, so the texts
            // are not all held twice.
            std::string().swap(payloads[i]);
        }
        items += group.items.size();
        lines += group.lines;
    }
    flush();
    return documents;
}

}  // namespace akonadi
