/*
 * Runs the request command against a fake calendar store and checks how authorization statuses are
 * named and printed. Each request case resets the shared fake state, sets it up, then runs the
 * command through runCommand, which collects both outputs and an exit status if there was one. The
 * checks read that result and, in the error case, the fake's own count of status queries.
 */
#include "calendar/request.h"

#include <gtest/gtest.h>

#include "calendar_test_support.h"

namespace {

TEST(AccessName, EveryStatus) {
    const std::pair<long, const char*> cases[] = {
        {0, "notDetermined"}, {1, "denied"},  {2, "denied"},  {3, "granted"},
        {4, "denied"},        {99, "denied"}, {-1, "denied"},
    };
    for (auto [status, name] : cases)
        EXPECT_EQ(accessName(status), name) << status;
}

TEST(Request, PrintsTheStatusReadAfterTheRequest) {
    const std::pair<long, const char*> cases[] = {
        {3, R"({"access":"granted"})"},       {2, R"({"access":"denied"})"},
        {1, R"({"access":"denied"})"},        {4, R"({"access":"denied"})"},
        {0, R"({"access":"notDetermined"})"},
    };
    for (auto [after, document] : cases) {
        fake::calendar = {};
        fake::calendar.status = EKAuthorizationStatusNotDetermined;
        fake::calendar.statusAfterRequest = after;
        fake::calendar.granted = after == 3;
        auto result = runCommand([] { requestCommand(EKEventStoreInit()); });
        EXPECT_EQ(result.standardOutput, document);
        EXPECT_EQ(result.standardError, "");
        EXPECT_FALSE(result.exitStatus);  // returns, so the entry point returns 0
    }
}

TEST(Request, AnErrorEndsWithItsDescriptionEvenWhenGranted) {
    fake::calendar = {};
    fake::calendar.granted = true;
    fake::calendar.requestError = NSError{"The folder could not be created."};
    auto result = runCommand([] { requestCommand(EKEventStoreInit()); });
    EXPECT_EQ(result.standardError, "The folder could not be created.\n");
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.exitStatus, 1);
    // The error ends the command before it asks for a status, so granted being true changes
    // nothing.
    EXPECT_EQ(fake::calendar.statusQueries, 0);
}

}  // namespace
