#include "output.h"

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

TEST_F(OutputTest, StatusIsTheWordAndOneNewline) {
    printStatus("on");
    printStatus("off");
    EXPECT_EQ(fake::standardOutput, "on\noff\n");
}

TEST_F(OutputTest, FailWritesOneLineAndExitsWithOne) {
    for (std::string message : {"cannot list audio devices", ""}) {
        fake::resetFoundation();
        try {
            fail(message);
            FAIL() << "fail returned";
        } catch (const ProcessExit& exit) {
            EXPECT_EQ(exit.status, 1);
        }
        EXPECT_EQ(fake::standardError, message + "\n");
        EXPECT_EQ(fake::standardOutput, "");
    }
}

}  // namespace
