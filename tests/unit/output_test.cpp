/*
 * Checks the exact bytes the output functions write, as captured by the fake foundation. printJSON
 * is first pinned to literal bytes and then serves as the reference for the functions that append
 * JSON to a string, so both have to agree on escaping, bad UTF-8 and numbers. The rest covers
 * writing a long document in pieces, the status line and the failure exit. Captured output
 * accumulates, so each comparison starts from a reset.
 */
#include "output.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/foundation_fake.h"

namespace {

class OutputTest : public ::testing::Test {
  protected:
    void SetUp() override { fake::resetFoundation(); }
};

TEST_F(OutputTest, DocumentIsCompactWithNothingAfterTheBrace) {
    printJSON({{"access", "granted"}});
    EXPECT_EQ(fake::standardOutput, R"({"access":"granted"})");
    EXPECT_EQ(fake::standardError, "");
}

TEST_F(OutputTest, DocumentValues) {
    struct Case {
        nlohmann::json value;
        std::string bytes;
    };
    const Case cases[] = {
        {nlohmann::json::array(), "[]"},
        {nlohmann::json::object(), "{}"},
        {"q\"b\\c\x01\n", R"("q\"b\\c\u0001\n")"},
        {"\xc3\xa9\xe2\x82\xac", "\"\xc3\xa9\xe2\x82\xac\""},
        {"a\xff"
         "b",
         "\"a\xef\xbf\xbd"
         "b\""},  // bad UTF-8 is replaced, not thrown
        {jsonNumber(750.0), "750"},
        {jsonNumber(-63.0), "-63"},
        {jsonNumber(0.0), "0"},
        {jsonNumber(1e300), "1e+300"},
        {true, "true"},
    };
    for (const auto& c : cases) {
        fake::resetFoundation();
        printJSON({{"k", c.value}});
        EXPECT_EQ(fake::standardOutput, "{\"k\":" + c.bytes + "}") << c.bytes;
    }
}

// Documents written piece by piece have the bytes printJSON would write for the same values.
TEST_F(OutputTest, AppendedValuesAreWhatPrintJSONWrites) {
    // After the plain and escaped texts come valid sequences up to U+10FFFF, a stray byte, then
    // overlong forms, a surrogate and a value past U+10FFFF, and two sequences cut short. The last
    // text gives its length because a plain literal would end at the NUL.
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
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(9);
    for (int i = 0; i < 2000; ++i) {
        // Up to 11 bytes, about three in four of them 0x80 or above, so most sequences are
        // malformed in some way.
        std::string bytes(random() % 12, ' ');
        for (char& c : bytes)
            c = char(random() % 4 ? 0x80 + random() % 0x80 : random() % 0x80);
        texts.push_back(bytes);
        // Mostly plain text, with the odd byte that needs a look of its own anywhere in it.
        std::string text(random() % 40, 'a');
        // About one character in 16 becomes one of eight special bytes. The two halves of a
        // two-byte sequence are picked separately, so either may stand alone.
        for (char& c : text)
            if (random() % 16 == 0) c = "\"\\\n\x01\x7f\xc3\xa9\xff"[random() % 8];
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        fake::resetFoundation();
        printJSON({{"k", text}});
        std::string appended = R"({"k":)";
        appendJSONString(appended, text);
        EXPECT_EQ(appended + "}", fake::standardOutput) << nlohmann::json(text).dump();
    }
    // Parts are escaped as the text they join, also where a sequence is split between two.
    const std::vector<std::vector<std::string_view>> joins = {{},
                                                              {"", ""},
                                                              {"id", "@", "750"},
                                                              {"a\"", "\n", "b\\"},
                                                              {"a\xe2", "\x82\xac"},
                                                              {"\xe2\x82", "x"},
                                                              {"ok", "\xff"}};
    for (const auto& parts : joins) {
        std::string joined;
        for (std::string_view part : parts)
            joined += part;
        fake::resetFoundation();
        printJSON({{"k", joined}});
        std::string appended = R"({"k":)";
        appendJSONString(appended, parts);
        EXPECT_EQ(appended + "}", fake::standardOutput) << nlohmann::json(joined).dump();
    }
    // These cover negative zero, a fraction, values that are not finite and the edges of a signed
    // 64-bit integer. The positive edge rounds up to 2^63 as a double, one more than such an
    // integer can hold, while -2^63 fits exactly.
    for (double value : {750.0, -63.0, 0.0, -0.0, 1e300, 9223372036854775807.0,
                         -9223372036854775808.0, 0.5, std::nan(""), HUGE_VAL}) {
        fake::resetFoundation();
        printJSON({{"k", jsonNumber(value)}});
        std::string appended = R"({"k":)";
        appendJSONNumber(appended, value);
        EXPECT_EQ(appended + "}", fake::standardOutput) << value;
    }
    for (bool value : {false, true}) {
        fake::resetFoundation();
        printJSON({{"k", value}});
        std::string appended = R"({"k":)";
        appendJSONBoolean(appended, value);
        EXPECT_EQ(appended + "}", fake::standardOutput);
    }
}

TEST_F(OutputTest, LongDocumentsGoOutInPieces) {
    std::string document;
    for (int i = 0; i < 300000; ++i) {
        // Seven bytes a record make 2,100,000 bytes in all, nearly twice the limit of 1,048,576.
        // The limit is no multiple of seven, so a piece ends a little past it.
        document += "record,";
        writeWhenFull(document);
    }
    // Each piece went out once it passed a mebibyte, and nothing was lost or written twice.
    EXPECT_LT(document.size(), 1u << 20);
    // What was written and what is still in the document have to add up to the whole;
    // writeWhenFull leaves the last part for the caller to write.
    EXPECT_EQ(fake::standardOutput.size() + document.size(), 300000u * 7);
    EXPECT_GE(fake::standardOutput.size(), 1u << 20);
}

TEST_F(OutputTest, StatusIsTheWordAndOneNewline) {
    printStatus("on");
    printStatus("off");
    EXPECT_EQ(fake::standardOutput, "on\noff\n");
}

TEST_F(OutputTest, FailWritesOneLineAndExitsWithOne) {
    // An empty message still has to give its newline.
    for (std::string message : {"cannot list audio devices", ""}) {
        fake::resetFoundation();
        try {
            fail(message);
            // Reached only if fail comes back to its caller; normally the thrown ProcessExit skips
            // it.
            FAIL() << "fail returned";
        } catch (const ProcessExit& exit) {
            EXPECT_EQ(exit.status, 1);
        }
        EXPECT_EQ(fake::standardError, message + "\n");
        EXPECT_EQ(fake::standardOutput, "");
    }
}

}  // namespace
