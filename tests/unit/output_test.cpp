/*
 * Checks the exact bytes the program writes: JSON documents, status words and error lines. Values
 * are appended to a string and compared with fixed text or with what nlohmann::json writes for
 * them, over chosen edge cases and repeatable random ones. Long documents leave in pieces, so
 * those tests join what the fake standard output has collected with what is still in the string.
 * The fake's output is shared by the tests and must be emptied before each.
 */
#include "output.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/foundation_fake.h"

namespace {

class OutputTest : public ::testing::Test {
  protected:
    // The collected output outlives a test, so without this the exact comparisons would see the
    // previous test's text.
    void SetUp() override { fake::resetFoundation(); }
};

TEST_F(OutputTest, DocumentIsCompactWithNothingAfterTheBrace) {
    printAccess("granted");
    EXPECT_EQ(fake::standardOutput, R"({"access":"granted"})");
    EXPECT_EQ(fake::standardError, "");
}

TEST_F(OutputTest, DocumentValues) {
    struct Case {
        // A function and not a value, so that strings, numbers and booleans fit one table.
        std::function<void(std::string&)> append;
        std::string bytes;
    };
    // The text is captured by value, as the returned function runs long after this parameter is
    // gone.
    auto string = [](std::string text) {
        return [text](std::string& document) { appendJSONString(document, text); };
    };
    auto number = [](double value) {
        return [value](std::string& document) { appendJSONNumber(document, value); };
    };
    // Whole numbers are written without a fraction, and NaN, which JSON cannot express, becomes
    // null. The literal after \xff is split because the following b would otherwise count as
    // another hex digit.
    const Case cases[] = {
        {string("q\"b\\c\x01\n"), R"("q\"b\\c\u0001\n")"},
        {string("\xc3\xa9\xe2\x82\xac"), "\"\xc3\xa9\xe2\x82\xac\""},
        {string("a\xff"
                "b"),
         "\"a\xef\xbf\xbd"
         "b\""},  // bad UTF-8 is replaced, not thrown
        {number(750.0), "750"},
        {number(-63.0), "-63"},
        {number(0.0), "0"},
        {number(1e300), "1e+300"},
        {number(0.5), "0.5"},
        {number(std::nan("")), "null"},
        {[](std::string& document) { appendJSONBoolean(document, true); }, "true"},
    };
    for (const auto& c : cases) {
        std::string document;
        c.append(document);
        EXPECT_EQ(document, c.bytes);
    }
}

// What nlohmann::json writes for a value: the reference the helper's own writer matches.
std::string reference(const nlohmann::json& value) {
    // The arguments ask for no indentation, leave non-ASCII text unescaped and put U+FFFD in place
    // of bad UTF-8, where the default would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// nlohmann::json writes the double 750.0 as "750.0", so whole values are turned into integers
// first to get "750". Negative zero becomes plain 0 the same way.
nlohmann::json referenceNumber(double value) {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // The upper bound is excluded because 2^63 does not fit an int64_t and the cast would be
    // undefined. NaN fails the first test and the infinities fail the range, so they stay doubles
    // and are written as null.
    if (std::trunc(value) == value && value >= -limit && value < limit)
        return static_cast<std::int64_t>(value);
    return value;
}

// Documents written piece by piece have the bytes nlohmann::json writes for the same values.
TEST_F(OutputTest, AppendedValuesAreWhatNlohmannWrites) {
    // Beside ordinary escapes these hold overlong forms, a surrogate, a code point past U+10FFFF
    // and sequences cut short, where the number of replacement characters must match too.
    std::vector<std::string> texts = {"",
                                      "plain",
                                      "q\"b\\c/\x01\x1f\x7f\b\f\n\r\t",
                                      "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf",
                                      "a\xff"
                                      "b",
                                      "\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80",
                                      "\xe2\x82",
                                      "\xf0\x9f\x98",
                                      std::string("nul\0inside", 10)};
    // The fixed seed gives the same inputs on each run, so a failure can be repeated.
    std::mt19937 random(9);
    for (int i = 0; i < 2000; ++i) {
        std::string bytes(random() % 12, ' ');
        // Three bytes in four are 0x80 or above, which makes mostly broken sequences and now and
        // then a valid one.
        for (char& c : bytes)
            c = char(random() % 4 ? 0x80 + random() % 0x80 : random() % 0x80);
        texts.push_back(bytes);
        // Mostly plain text, with the odd byte that needs a look of its own anywhere in it.
        std::string text(random() % 40, 'a');
        for (char& c : text)
            if (random() % 16 == 0) c = "\"\\\n\x01\x7f\xc3\xa9\xff"[random() % 8];
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        std::string appended;
        appendJSONString(appended, text);
        EXPECT_EQ(appended, reference(text)) << nlohmann::json(text).dump();
    }
    // Parts are escaped as the text they join, also where a sequence is split between two.
    const std::vector<std::vector<std::string_view>> joins = {{},
                                                              {"", ""},
                                                              {"id", "@", "750"},
                                                              {"a\"", "\n", "b\\"},
                                                              {"a\xe2", "\x82\xac"},
                                                              {"\xe2\x82", "x"},
                                                              {"ok", "\xff"}};
    // The euro sign split as "a\xe2" and "\x82\xac" must come out whole. Escaping each part by
    // itself would write replacement characters, so an unfinished sequence has to carry over to
    // the next part.
    for (const auto& parts : joins) {
        std::string joined;
        for (std::string_view part : parts)
            joined += part;
        std::string appended;
        appendJSONString(appended, parts);
        EXPECT_EQ(appended, reference(joined)) << nlohmann::json(joined).dump();
    }
    // 9223372036854775807.0 rounds to 2^63 and is just outside the integer range, while -2^63 is
    // just inside. The list also has the smallest and largest finite doubles.
    std::vector<double> values = {750.0,
                                  -63.0,
                                  0.0,
                                  -0.0,
                                  1e300,
                                  9223372036854775807.0,
                                  -9223372036854775808.0,
                                  0.5,
                                  1e-5,
                                  123456.789,
                                  1e15 + 0.5,
                                  1e16,
                                  -2.5e-7,
                                  5e-324,
                                  1.7976931348623157e308,
                                  std::nan(""),
                                  HUGE_VAL,
                                  -HUGE_VAL};
    // Any bits, and whole numbers past 64 bits as dates far out give.
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = std::uint64_t(random()) << 32 | random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
        // The lowest bit is set so the number is never zero. Scaled by at least 2^63 it always
        // lies past the integer range, and below 2^994 it stays finite.
        values.push_back(std::trunc(std::ldexp(double(random() | 1), 63 + int(random() % 900))));
    }
    for (double value : values) {
        std::string appended;
        appendJSONNumber(appended, value);
        EXPECT_EQ(appended, reference(referenceNumber(value))) << value;
    }
    for (bool value : {false, true}) {
        std::string appended;
        appendJSONBoolean(appended, value);
        EXPECT_EQ(appended, reference(value));
    }
}

TEST_F(OutputTest, LongDocumentsGoOutInPieces) {
    std::string document;
    for (int i = 0; i < 300000; ++i) {
        document += "record,";
        // Called after each append, so the string may pass the limit by no more than one record
        // before it is written.
        writeWhenFull(document);
    }
    // Each piece went out once it passed a mebibyte, and nothing was lost or written twice.
    EXPECT_LT(document.size(), 1u << 20);
    // 300000 records of 7 bytes are 2100000 bytes, and what was written and what remains must add
    // up to that.
    EXPECT_EQ(fake::standardOutput.size() + document.size(), 300000u * 7);
    EXPECT_GE(fake::standardOutput.size(), 1u << 20);
}

TEST_F(OutputTest, LongTextsAreWrittenInTheirOrder) {
    std::string document = "{", expected = "{";
    // The first three texts together pass a mebibyte and the fifth does so alone, with short ones
    // between that must not overtake them. Neighbouring texts use different letters, so a swap
    // shows in the comparison.
    for (size_t size : {10u, 300000u, 900000u, 20u, 2000000u, 5u}) {
        std::string text(size, char('a' + size % 26));
        expected += text;
        appendOrWrite(document, text);
        EXPECT_LT(document.size(), 1u << 20);
    }
    // What is still in the string comes after everything already written.
    EXPECT_EQ(fake::standardOutput + document, expected);
}

TEST_F(OutputTest, StatusIsTheWordAndOneNewline) {
    printStatus("on");
    printStatus("off");
    EXPECT_EQ(fake::standardOutput, "on\noff\n");
}

// The fake throws ProcessExit where the real process would end, which lets the test go on and read
// the status.
TEST_F(OutputTest, FailWritesOneLineAndExitsWithOne) {
    for (std::string message : {"cannot list audio devices", ""}) {
        // Emptied for each message, or the second comparison would still hold the first line. An
        // empty message still writes its newline.
        fake::resetFoundation();
        try {
            fail(message);
            // Reached only if fail comes back to its caller, which it must not do.
            FAIL() << "fail returned";
        } catch (const ProcessExit& exit) {
            EXPECT_EQ(exit.status, 1);
        }
        EXPECT_EQ(fake::standardError, message + "\n");
        EXPECT_EQ(fake::standardOutput, "");
    }
}

}  // namespace
