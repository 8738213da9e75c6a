/*
 * Checks how a window bound is parsed from text and what the read command then writes, exit status
 * and both streams included. Parsing is tested directly; the command runs through runCommand
 * against fake::calendar, which a test fills before the call and inspects after it. The store
 * keeps bare pointers to events, calendars and sources, so the objects a test makes must outlive
 * the read. The fake's counters and its last predicate show what the command asked for, which its
 * output alone can't tell.
 */
#include "calendar/read.h"

#include <clocale>
#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "calendar_test_support.h"

namespace {

const std::string readUsage = "usage: read <fromMs> <toMs>\n";

TEST(WindowBound, AcceptedTexts) {
    // The accepted form is that of C's strtod: 0X1p4 is 1 times 2 to the 4th, so 16, and 1e-400,
    // too small for a double, becomes 0. The comparison takes -0 and 0 as equal, so the sign of a
    // zero isn't checked.
    const std::pair<const char*, double> cases[] = {
        {"0", 0},      {"1700000000000", 1700000000000},
        {"1e3", 1000}, {"0x10", 16},
        {"+5", 5},     {"-5", -5},
        {"5.", 5},     {".5", 0.5},
        {"0X1p4", 16}, {"1.5E+2", 150},
        {"-0", 0},     {"1e-400", 0},
    };
    for (auto [text, value] : cases) {
        auto bound = parseWindowBound(text);
        ASSERT_TRUE(bound) << text;
        EXPECT_EQ(*bound, value) << text;
    }
    // 1e400 is past the largest double, about 1.8e308, and counts as infinite rather than as an
    // error.
    for (const char* text : {"INF", "inf", "-Infinity", "iNfInItY", "1e400"})
        EXPECT_TRUE(parseWindowBound(text) && std::isinf(*parseWindowBound(text))) << text;
    for (const char* text : {"NAN", "nan", "-NaN", "nan(123)", "NaN()"})
        EXPECT_TRUE(parseWindowBound(text) && std::isnan(*parseWindowBound(text))) << text;
}

TEST(WindowBound, RejectedTexts) {
    // The whole text has to be the number: white space before or after it, a unit, or an exponent
    // or hex prefix without digits rejects it.
    for (const char* text :
         {"",    "abc", " 5", "\t5", "\n5", "\v5",     "\f5",  "\r5", "5 ", "5\n",
          "1,5", "5ms", "0x", "e3",  "--5", "infinit", "nan(", "1e",  "+",  "."})
        EXPECT_FALSE(parseWindowBound(text)) << '"' << text << '"';
    // The explicit length keeps the NUL byte in the string; as a plain literal it would end at the
    // 5 and be accepted.
    EXPECT_FALSE(parseWindowBound(std::string("5\0", 2)));
}

TEST(WindowBound, DecimalPointWhateverTheLocale) {
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    // A later setlocale call may overwrite the string it returned before, so the name is copied
    // for restoring at the end.
    std::string previous = saved ? saved : "C";
    // A locale with a decimal comma, where one is installed.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        // With none of these installed the locale stays as it was, and the checks below still
        // hold.
        if (std::setlocale(LC_NUMERIC, name)) break;
    }
    EXPECT_EQ(parseWindowBound("1.5"), 1.5);
    EXPECT_FALSE(parseWindowBound("1,5"));
    std::setlocale(LC_NUMERIC, previous.c_str());
}

class ReadTest : public ::testing::Test {
  protected:
    // The store is one global shared by the tests; assigning a fresh one brings back full access,
    // empty lists and counters at zero.
    void SetUp() override { fake::calendar = {}; }

    CommandResult read(std::vector<std::string> bounds) {
        // The command gets the full argument list, so the bounds begin at index 2, after the
        // program and command names.
        std::vector<std::string> args = {"quorvel-helper", "read"};
        args.insert(args.end(), bounds.begin(), bounds.end());
        return runCommand([&] { readCommand(args, EKEventStoreInit()); });
    }

    // For reads that should succeed: a failed expectation here doesn't stop the test, but output
    // that isn't JSON makes parse throw.
    nlohmann::json document(std::vector<std::string> bounds) {
        auto result = read(std::move(bounds));
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardError, "");
        return nlohmann::json::parse(result.standardOutput);
    }
};

TEST_F(ReadTest, UsageErrorsComeBeforeAccess) {
    // With access denied, a command that checked access first would give the access document
    // instead of the usage line. The zero count of status queries at the end confirms the order.
    fake::calendar.status = EKAuthorizationStatusDenied;
    const std::vector<std::vector<std::string>> cases = {
        {},           {"5"},      {"5", "10", "15"}, {"abc", "10"}, {"5", " 10"},
        {"5 ", "10"}, {"", "10"}, {"1,5", "10"},     {"5", "10x"},
    };
    for (const auto& bounds : cases) {
        auto result = read(bounds);
        EXPECT_EQ(result.standardError, readUsage);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.exitStatus, 1);
    }
    EXPECT_EQ(fake::calendar.statusQueries, 0);
}

TEST_F(ReadTest, WithoutAccessOnlyTheAccessDocument) {
    const std::pair<long, const char*> cases[] = {
        {0, R"({"access":"notDetermined"})"},
        {1, R"({"access":"denied"})"},
        {2, R"({"access":"denied"})"},
        {4, R"({"access":"denied"})"},
    };
    // Lack of access is an answer and not a failure, so the exit status stays 0. The unset
    // predicate shows that no events were asked for.
    for (auto [status, bytes] : cases) {
        fake::calendar.status = status;
        auto result = read({"0", "1000"});
        EXPECT_EQ(result.standardOutput, bytes);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_FALSE(fake::calendar.predicate);
    }
}

TEST_F(ReadTest, EmptyStore) {
    auto result = read({"0", "1000"});
    EXPECT_EQ(result.standardOutput, R"({"access":"granted","accounts":[],"events":[]})");
}

TEST_F(ReadTest, BoundsGoToTheStoreAsSeconds) {
    // Milliseconds are divided by 1000 with their fraction kept: 1500.5 becomes 1.5005. The end
    // lies before the start here and is still passed on, as are the infinite and NaN bounds below.
    document({"1500.5", "1e3"});
    ASSERT_TRUE(fake::calendar.predicate);
    EXPECT_EQ(fake::calendar.predicate->startDate, 1.5005);
    EXPECT_EQ(fake::calendar.predicate->endDate, 1.0);

    document({"-INF", "nan"});
    EXPECT_TRUE(std::isinf(fake::calendar.predicate->startDate));
    EXPECT_TRUE(std::isnan(fake::calendar.predicate->endDate));
}

TEST_F(ReadTest, AllDayAndCanceledEventsAreLeftOut) {
    EKEventObject allDay, canceled, tentative, plain, allDayCanceled;
    allDay.identifier = "allday";
    allDay.allDay = true;
    canceled.identifier = "canceled";
    canceled.status = EKEventStatusCanceled;
    tentative.identifier = "tentative";
    tentative.status = EKEventStatusTentative;
    tentative.start = 2;
    plain.identifier = "plain";
    plain.start = 1;
    allDayCanceled.allDay = true;
    allDayCanceled.status = EKEventStatusCanceled;
    // Of these six entries the two all-day ones and the canceled one drop out. A tentative event
    // stays, and plain, listed twice, comes out twice.
    fake::calendar.events = {&allDay, &tentative, &canceled, &plain, &allDayCanceled, &plain};

    auto events = document({"0", "10000"})["events"];
    ASSERT_EQ(events.size(), 3u);  // in the store's order, duplicates kept
    // An id is the identifier, an @ and the start in milliseconds, so a start of 2 seconds gives
    // @2000.
    EXPECT_EQ(events[0]["id"], "tentative@2000");
    EXPECT_EQ(events[1]["id"], "plain@1000");
    EXPECT_EQ(events[2]["id"], "plain@1000");
    // This counts status queries on all-day events; zero means the all-day test comes first and
    // spares them the second question.
    EXPECT_EQ(fake::calendar.eventStatusQueries, 0);
}

TEST_F(ReadTest, LongListsComeOutWholeAndInOrder) {
    // More events than one piece of records holds, the whole first piece of them left out, and
    // records long enough that a piece is cut at its size.
    std::vector<EKEventObject> events(10000);
    std::vector<std::string> listed;
    for (size_t i = 0; i < events.size(); ++i) {
        // The vector has its full size from the start, so the pointers handed to the store below
        // stay valid.
        events[i].identifier = "e" + std::to_string(i);
        events[i].start = double(i);
        if (i >= 8192) events[i].notes = std::string(1000, 'n');
        // The first 4100 events are all-day, and after them each multiple of 7, so listed begins
        // with e4100@4100000 and then has gaps, the first at 4102.
        events[i].allDay = i < 4100 || i % 7 == 0;
        fake::calendar.events.push_back(&events[i]);
        if (!events[i].allDay)
            listed.push_back(*events[i].identifier + "@" + std::to_string(i * 1000));
    }
    auto result = read({"0", "1e12"});
    auto document = nlohmann::json::parse(result.standardOutput);
    std::vector<std::string> ids;
    for (const auto& event : document["events"])
        ids.push_back(event["id"]);
    EXPECT_EQ(ids, listed);
    // The parser would accept white space after the document, so the last byte is checked by
    // itself.
    EXPECT_EQ(result.standardOutput.back(), '}');
}

TEST_F(ReadTest, AccountsAreUniqueAndSorted) {
    const EKSourceObject zeta{EKSourceTypeCalDAV, "Zeta"};
    const EKSourceObject alpha{EKSourceTypeExchange, "alpha"};
    const EKSourceObject alphaAgain{EKSourceTypeMobileMe, "alpha"};
    const EKSourceObject composed{EKSourceTypeCalDAV, "Caf\xc3\xa9"};
    const EKSourceObject decomposed{EKSourceTypeCalDAV, "Cafe\xcc\x81"};
    const EKSourceObject local{EKSourceTypeLocal, "On My Mac"};
    const EKSourceObject subscribed{EKSourceTypeSubscribed, "Holidays"};
    const EKSourceObject birthdays{EKSourceTypeBirthdays, "Birthdays"};
    const EKSourceObject prefix{EKSourceTypeCalDAV, "Zet"};
    // Eleven calendars come down to four names. The one without a source and the local, subscribed
    // and birthday ones give none; Zeta repeats, alpha comes from two kinds of source, and the two
    // spellings of Café count as one.
    const EKCalendarObject calendars[] = {
        {&zeta},      {&alpha},      {&decomposed}, {nullptr}, {&local},  {&subscribed},
        {&birthdays}, {&alphaAgain}, {&composed},   {&zeta},   {&prefix},
    };
    for (const auto& calendar : calendars)
        fake::calendar.calendars.push_back(&calendar);
    EKEventObject localEvent;
    localEvent.identifier = "local";
    fake::calendar.events = {&localEvent};

    auto doc = document({"0", "1000"});
    // The first of the two é spellings in calendar order stays as written.
    EXPECT_EQ(doc["accounts"], nlohmann::json({"Cafe\xcc\x81", "Zet", "Zeta", "alpha"}));
    // Events are not filtered by account.
    EXPECT_EQ(doc["events"].size(), 1u);
}

TEST_F(ReadTest, AccountsSortByCodePointsOfTheNormalForm) {
    // U+FF21 (three UTF-8 bytes) sorts after U+00E9 (two), as code points do.
    const EKSourceObject wide{EKSourceTypeCalDAV, "\xef\xbc\xa1"};
    const EKSourceObject accented{EKSourceTypeCalDAV, "\xc3\xa9"};
    const EKSourceObject plain{EKSourceTypeCalDAV, "z"};
    const EKCalendarObject calendars[] = {{&wide}, {&accented}, {&plain}};
    for (const auto& calendar : calendars)
        fake::calendar.calendars.push_back(&calendar);
    // The sort key is the composed form: decomposed, é would start with a plain e and come before
    // z. Nor is the wide letter folded to an ordinary A, which would put it first.
    EXPECT_EQ(document({"0", "1"})["accounts"], nlohmann::json({"z", "\xc3\xa9", "\xef\xbc\xa1"}));
}

}  // namespace
