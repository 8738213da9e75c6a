// What the EDS source reads from the text EDS hands out: source key files and item texts.
#include <gtest/gtest.h>

#include "platform/linux/calendar/eds/key_file.h"
#include "platform/linux/calendar/item_batches.h"

using namespace calendar;
using namespace eds;

namespace {

TEST(EdsKeyFile, ReadsGroupsEscapesAndLocalizedKeysAsGLibDoes) {
    KeyFile file = parseKeyFile(
        "# a comment\n"
        "[Data Source]\n"
        "DisplayName[de]=Pers\xc3\xb6nlich\n"
        "DisplayName = Personal\\sone\\nline\\\\\n"
        "Enabled=false\n"
        "\n"
        "[Mail Identity]\r\n"
        "Address=me@example.org\r\n"
        "Aliases=Me <alias@example.org>, other@example.org\r\n"
        "no equals sign\n"
        "Enabled=1\n");
    EXPECT_EQ(keyValue(file, "Data Source", "DisplayName"), "Personal one\nline\\");
    EXPECT_EQ(keyValue(file, "Data Source", "DisplayName[de]"), "Pers\xc3\xb6nlich");
    EXPECT_EQ(keyValue(file, "Mail Identity", "Address"), "me@example.org");
    EXPECT_EQ(keyValue(file, "Missing", "Address"), "");
    // The default passed in each Enabled check is the opposite of the expected value, so falling
    // back to it would fail the test. Enabled=1 counts as true and is reached past a line with no
    // equals sign, which is skipped.
    EXPECT_FALSE(keyBoolean(file, "Data Source", "Enabled", true));
    EXPECT_TRUE(keyBoolean(file, "Mail Identity", "Enabled", false));
    EXPECT_TRUE(keyBoolean(file, "Mail Identity", "Missing", true));
}

TEST(EdsItemText, FindsTheUidAndEachTzidOnceAcrossFoldsAndQuotes) {
    struct Case {
        const char* item;
        const char* uid;
        std::vector<std::string> tzids;
        size_t lines;
    };
    // Lines are counted after unfolding: the second item has six physical lines but counts 4. The
    // third shows that TZID is matched in any case, that quotes protect ; and :, and that neither
    // X-TZID nor a TZID= inside a value counts.
    Case cases[] = {
        {"BEGIN:VEVENT\r\nUID:plain\r\nDTSTART;TZID=Europe/Berlin:20270101T090000\r\n"
         "DTEND;TZID=Europe/Berlin:20270101T100000\r\nEND:VEVENT\r\n",
         "plain",
         {"Europe/Berlin"},
         5},
        // libical folds lines at 75 octets, within a TZID as anywhere.
        {"BEGIN:VEVENT\r\nUID:fol\r\n ded\r\nDTSTART;VALUE=DATE-TIME;TZID=/freeassociation.sour\r\n"
         " ceforge.net/America/Argentina/Buenos_Aires:20270101T090000\r\nEND:VEVENT\r\n",
         "folded",
         {"/freeassociation.sourceforge.net/America/Argentina/Buenos_Aires"},
         4},
        {"BEGIN:VEVENT\nuid:lower\nEXDATE;tzid=\"Zone; with: marks\":20270101T090000\n"
         "SUMMARY;X-TZID=no:TZID=no\nEND:VEVENT\n",
         "lower",
         {"Zone; with: marks"},
         5},
        {"BEGIN:VEVENT\r\nDTSTART:20270101T090000Z\r\nEND:VEVENT", "", {}, 3},
    };
    for (const Case& one : cases) {
        ItemFacts facts = itemFacts(one.item);
        EXPECT_EQ(facts.uid, one.uid) << one.item;
        EXPECT_EQ(facts.tzids, one.tzids) << one.item;
        EXPECT_EQ(facts.lines, one.lines) << one.item;
    }
}

TEST(EdsItemText, KeepsEachUidTogetherAndGivesEachDocumentTheZonesItNames) {
    std::vector<std::string_view> items = {
        "BEGIN:VEVENT\r\nUID:a\r\nDTSTART;TZID=Z1:20270101T090000\r\nEND:VEVENT\r\n",
        "BEGIN:VEVENT\r\nUID:b\r\nDTSTART:20270101T090000Z\r\nEND:VEVENT\r\n",
        "BEGIN:VEVENT\r\nUID:a\r\nRECURRENCE-ID;TZID=Z2:20270101T090000\r\nEND:VEVENT",
    };
    std::vector<ItemFacts> facts;
    for (std::string_view item : items)
        facts.push_back(itemFacts(item));
    std::map<std::string, std::string, std::less<>> zones = {
        {"Z1", "BEGIN:VTIMEZONE\r\nTZID:Z1\r\nEND:VTIMEZONE\r\n"},
        {"Z2", "BEGIN:VTIMEZONE\r\nTZID:Z2\r\nEND:VTIMEZONE\r\n"}};
    // Room for one UID's items a document: a's two, then b alone.
    std::vector<calendar::SourceText> documents = itemDocuments(items, facts, zones, nullptr, 8);
    ASSERT_EQ(documents.size(), 2u);
    const std::string header = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//quorvel//EDS//EN\r\n";
    // The two items of UID a have four lines each and fill the room of 8, so b waits though it
    // stands between them. The last item has no line end of its own, and one is added before
    // END:VCALENDAR.
    EXPECT_EQ(documents[0].text, header + zones["Z1"] + zones["Z2"] + std::string(items[0]) +
                                     std::string(items[2]) + "\r\nEND:VCALENDAR\r\n");
    // b writes its time in UTC and names no zone, so its document carries none.
    EXPECT_EQ(documents[1].text, header + std::string(items[1]) + "END:VCALENDAR\r\n");
    // With room for all, one document with each zone once.
    documents = itemDocuments(items, facts, zones, nullptr, 100);
    ASSERT_EQ(documents.size(), 1u);
    // Equal first and last positions mean a single match; the items write TZID=Z1 with an equals
    // sign, so they don't match.
    EXPECT_EQ(documents[0].text.find("TZID:Z1"), documents[0].text.rfind("TZID:Z1"));
}

}  // namespace
