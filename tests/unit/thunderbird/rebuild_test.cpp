// Thunderbird's items written again as documents: the documents are the same whether their runs
// of items are written one after another or side by side, wherever the runs start (a run's items
// with zones of their own, documents cut short by their caps, items that cannot be written).
#include "platform/linux/calendar/thunderbird/rebuild.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/linux/calendar/thunderbird/limits.h"

using namespace thunderbird;

namespace {

constexpr std::string_view customZone =
    "BEGIN:VTIMEZONE\r\nTZID:Customized Time Zone\r\nBEGIN:STANDARD\r\n"
    "DTSTART:16010101T030000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\n"
    "DTSTART:16010101T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
constexpr std::string_view otherZone =
    "BEGIN:VTIMEZONE\r\nTZID:Customized Time Zone\r\nBEGIN:STANDARD\r\n"
    "DTSTART:16010101T000000\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\n"
    "END:VTIMEZONE\r\n";

// Items of every kind the writer treats apart, drawn at random; the bytes they view are kept.
struct Calendar {
    std::vector<std::string> texts;
    std::vector<std::unique_ptr<StoredItem>> items;
    LinkedRows rows;

    std::string_view keep(std::string text) {
        auto owned = std::make_unique<std::string>(std::move(text));
        std::string_view view = *owned;
        kept.push_back(std::move(owned));
        return view;
    }
    std::vector<std::unique_ptr<std::string>> kept;

    // Documents cut short by their line cap (many attendees) or their byte cap (long texts)
    // before their item count.
    bool manyLines = false, longTexts = false;
    // Items that cannot be written, which move the documents' starts.
    bool leftOut = false;
    std::string_view longText = keep(std::string(100000, 'x'));

    void add(std::mt19937& random, size_t number) {
        auto item = std::make_unique<StoredItem>();
        EventRow& row = item->master;
        row.id = keep("item-" + std::to_string(number));
        row.title = keep("Item " + std::to_string(number) + (random() % 7 ? "" : ";, \\\n"));
        int64_t start = (1798761600 + int64_t(number) * 1800) * 1000000;
        std::string_view zone = "Europe/Berlin";
        // Where a run may start, an item with the definition that the one before it names apart.
        if (number % 300 == 299) zone = customZone;
        if (number % 300 == 0) zone = otherZone;
        switch (random() % 23) {
            case 0:
                zone = customZone;
                break;
            case 1:
                zone = otherZone;
                break;
            case 2:
                if (leftOut) start = int64_t(260000000000) * 1000000;  // past 9999: left out
                break;
            case 3:
                zone = "floating";
                break;
        }
        row.start = StoredTime{start, zone};
        row.end = StoredTime{start + 1800000000, zone};
        if (random() % 3 == 0) {
            row.flags |= recurrenceFlag;
            rows.rules.push_back({keep("RRULE:FREQ=WEEKLY;COUNT=3"), noRow, 0});
            item->rules = {uint32_t(rows.rules.size() - 1), uint32_t(rows.rules.size() - 1)};
        }
        rows.properties.push_back(
            {"DESCRIPTION", longTexts && random() % 2 ? longText : "Room, 1", {}});
        row.properties = {uint32_t(rows.properties.size() - 1),
                          uint32_t(rows.properties.size() - 1)};
        size_t attendees = manyLines && random() % 4 == 0 ? 1000 : random() % 3;
        for (size_t i = 0; i < attendees; ++i) {
            rows.attendees.push_back({"ATTENDEE;PARTSTAT=ACCEPTED:mailto:a@example.org", noRow, 0});
            uint32_t at = uint32_t(rows.attendees.size() - 1);
            if (row.attendees.first == noRow)
                row.attendees.first = at;
            else
                rows.attendees[row.attendees.last].next = at;
            row.attendees.last = at;
        }
        items.push_back(std::move(item));
    }
};

std::optional<int64_t> oneHour(std::string_view, std::string_view, int64_t) {
    return 3600;
}

TEST(ThunderbirdRebuild, RunsSideBySideWriteTheDocumentsOfOneRun) {
    std::mt19937 random(2027);
    for (size_t count : {0, 1, 99, 100, 101, 999, 1000, 1001, 1999, 2000, 2001, 3550, 5999, 6000,
                         6001, 6099, 7777}) {
        Calendar calendar;
        calendar.manyLines = count == 1001 || count == 3550;
        calendar.longTexts = count == 999 || count == 2001;
        calendar.leftOut = count == 1001 || count == 6099 || count == 7777;
        for (size_t number = 0; number < count; ++number)
            calendar.add(random, number);
        std::vector<const StoredItem*> items;
        for (const auto& item : calendar.items)
            items.push_back(item.get());
        ZoneOffset offset = oneHour;
        std::vector<std::string> oneRun = itemDocuments(items, calendar.rows, offset, 1);
        if (count >= 50) {
            EXPECT_FALSE(oneRun.empty()) << count;
        }
        if (calendar.manyLines || calendar.longTexts) {
            EXPECT_GT(oneRun.size(), (count + batchItemCap - 1) / batchItemCap) << count;
        }
        for (size_t runs : {0, 2, 3, 4, 6, 7})
            EXPECT_EQ(itemDocuments(items, calendar.rows, offset, runs), oneRun)
                << count << " items in " << runs << " runs";
    }
}

}  // namespace
