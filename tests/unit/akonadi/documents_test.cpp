// Akonadi's items joined as documents: the documents are the same however many runs of items are
// shaped side by side, with series whose moved occurrences lie in other runs, items that go
// alone, and documents cut short by their line or byte cap.
#include "platform/linux/calendar/akonadi/documents.h"

#include <gtest/gtest.h>

#include <random>

using namespace akonadi;

namespace {

std::string event(const std::string& uid, const std::string& extra) {
    return "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:" + uid + "\r\n" + extra +
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

std::string manyLines(const std::string& uid) {
    std::string lines;
    for (int line = 0; line < 3000; ++line)
        lines += "ATTENDEE:mailto:a" + std::to_string(line) + "@example.org\r\n";
    return event(uid, lines);
}

std::vector<std::string> payloads() {
    std::mt19937 random(2027);
    std::vector<std::string> drawn;
    for (size_t number = 0; number < 3500; ++number) {
        // A series' items far apart: UIDs repeat every 700 items.
        std::string uid = "item-" + std::to_string(number % 700);
        if (number / 20 == 50) {
            drawn.push_back(manyLines(uid));
            continue;
        }
        if (number / 100 == 20) {
            drawn.push_back(event(uid, "DESCRIPTION:" + std::string(100000, 'x') + "\r\n"));
            continue;
        }
        switch (random() % 10) {
            case 0:
                drawn.push_back("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:" + uid + "\r\n");
                break;
            case 1:
                drawn.push_back("END:VEVENT\r\n" + event(uid, ""));
                break;
            case 2:
                drawn.push_back(event("", "SUMMARY:no UID\r\n"));
                break;
            case 3:
                drawn.push_back(event(uid, "").substr(0, 60));  // no line end at its end
                break;
            case 4:
                drawn.push_back("");
                break;
            default:
                drawn.push_back(event(uid, "SUMMARY:Item " + std::to_string(number) + "\r\n"));
        }
    }
    return drawn;
}

// Where two lists of documents first differ (their count when they do not), told without the
// documents' megabytes.
size_t firstDifference(const std::vector<std::string>& some,
                       const std::vector<std::string>& other) {
    size_t at = 0;
    while (at < some.size() && at < other.size() && some[at] == other[at])
        ++at;
    return at == some.size() && at == other.size() ? SIZE_MAX : at;
}

TEST(AkonadiDocuments, AreTheSameHoweverManyRunsShapeTheItems) {
    const std::vector<std::string> all = payloads();
    std::vector<std::string> one = itemDocuments(std::vector<std::string>(all), 1);
    EXPECT_GT(one.size(), 35u);
    for (size_t runs : {2, 3, 8, 13})
        EXPECT_EQ(firstDifference(itemDocuments(std::vector<std::string>(all), runs), one),
                  SIZE_MAX)
            << runs << " runs";
}

}  // namespace
