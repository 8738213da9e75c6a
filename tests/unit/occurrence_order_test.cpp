// The order of a read's occurrences: whatever way they are sorted, exactly the plain stable sort
// by start, end and identifier.
#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/calendar/selection.h"

namespace {

struct Case {
    const char* name;
    size_t occurrences;
    int starts;       // how many distinct starts they are drawn from
    int identifiers;  // how many distinct identifiers, one item without any among them
    std::string_view prefix = "uid-";  // what they begin with
};

// Every occurrence's item is its own, so that the order of equal ones shows.
std::vector<EKEventObject> drawn(const Case& c, std::vector<EventItem>& items) {
    std::mt19937 random(7);
    items.resize(c.occurrences);
    std::vector<EKEventObject> occurrences;
    for (size_t i = 0; i < c.occurrences; ++i) {
        int id = int(random() % unsigned(c.identifiers));
        if (id) items[i].identifier = std::string(c.prefix) + std::to_string(id);
        double start = double(random() % unsigned(c.starts)) * 900;
        occurrences.push_back({&items[i], start, start + double(random() % 3) * 1800});
    }
    return occurrences;
}

bool plainBefore(const EKEventObject& a, const EKEventObject& b) {
    auto id = [](const EKEventObject& o) { return o.item->identifier.value_or(""); };
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end < b.end;
    return id(a) < id(b);
}

// The occurrences in runs of 0 to 40, as the texts of a read give them.
std::vector<calendar::StoreEvents> inRuns(const std::vector<EKEventObject>& occurrences) {
    std::mt19937 random(11);
    std::vector<calendar::StoreEvents> runs;
    for (size_t at = 0; at < occurrences.size();) {
        size_t length = std::min<size_t>(random() % 41, occurrences.size() - at);
        runs.emplace_back().events.assign(occurrences.begin() + long(at),
                                          occurrences.begin() + long(at + length));
        at += length;
    }
    return runs;
}

TEST(OccurrenceOrder, IsThePlainStableSort) {
    const Case cases[] = {
        {"small, serial", 1000, 50, 20},
        {"many ties", 200000, 300, 40},
        {"few ties", 150000, 1000000, 100000},
        {"one start for all", 70000, 1, 30},
        {"two starts, one of them nearly all", 70000, 2, 5},
        {"identifiers alike in their first 16 bytes", 100000, 300, 200, "0123456789abcdef-"},
        {"identifiers with a zero byte", 100000, 300, 50, std::string_view("ab\0c", 4)},
    };
    for (const Case& c : cases) {
        std::vector<EventItem> items;
        std::vector<EKEventObject> expected = drawn(c, items);
        std::vector<calendar::StoreEvents> runs = inRuns(expected);
        std::stable_sort(expected.begin(), expected.end(), plainBefore);
        std::vector<EKEvent> events = calendar::sortOccurrences(runs);
        ASSERT_EQ(events.size(), expected.size()) << c.name;
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(events[i]->item, expected[i].item) << c.name << ", at " << i;
    }
}

}  // namespace
