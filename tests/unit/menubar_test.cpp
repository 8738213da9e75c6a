/*
 * Runs the menu bar probe against fakes of AppKit and Foundation and checks the lines "light" and
 * "dark" it writes. A test sets the faked menu bar, calls start(), and then drives the probe by
 * hand: tick() fires its poll timer and fake::changeAppearance() reports a change to its
 * observation. The fakes are global state, so tests that loop over cases call SetUp() again for
 * each one. start() must come before tick(), because it stores the timer that tick() fires.
 */
#include "menubar/probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fakes/appkit_fake.h"
#include "fakes/foundation_fake.h"

namespace {

class MenuBar : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::resetFoundation();
        // The default menu bar has a button and a placed item and reads as light: tests that
        // change nothing get "light" at the first tick.
        fake::menuBar = {};
    }

    MenuBarProbe start() {
        MenuBarProbe probe = watchMenuBar();
        // Kept in the fixture so that ticks can be fired without waiting for the 0.2 seconds.
        timer = probe.appearanceTimer;
        return probe;
    }

    void tick() { fake::fire(timer); }
    void look(std::optional<NSAppearanceName> match) { fake::menuBar.bestMatch = std::move(match); }

    NSTimer timer = nullptr;
};

TEST_F(MenuBar, SetsUpAnAccessoryItemAnObservationAndThePollWithoutReporting) {
    MenuBarProbe probe = start();
    EXPECT_EQ(fake::menuBar.activationPolicy, NSApplicationActivationPolicyAccessory);
    EXPECT_EQ(fake::menuBar.itemLength, 0.0);
    ASSERT_EQ(fake::menuBar.observations.size(), 1u);
    // With no options set, the observation does not ask for an initial report, so nothing is
    // written until a tick or a real change. The fake holds the observation weakly, hence the
    // lock.
    EXPECT_EQ(fake::menuBar.observations[0].lock()->options, 0u);
    ASSERT_EQ(fake::timers.size(), 1u);
    EXPECT_EQ(timer->interval, 0.2);
    EXPECT_TRUE(timer->repeats);
    EXPECT_TRUE(fake::menuBar.matchQueries.empty());
    EXPECT_EQ(fake::standardOutput, "");
}

TEST_F(MenuBar, WithoutAButtonNothingIsObservedAndThePollGoesOn) {
    fake::menuBar.hasButton = false;
    // Dark is there to be read, so the empty output below comes from the missing button alone.
    look(NSAppearanceNameDarkAqua);
    MenuBarProbe probe = start();
    EXPECT_TRUE(fake::menuBar.observations.empty());
    for (int i = 0; i < 10; ++i)
        tick();
    EXPECT_TRUE(timer->valid);
    EXPECT_EQ(fake::standardOutput, "");
}

TEST_F(MenuBar, AnItemNotYetPlacedIsTriedAgainAtTheNextTick) {
    // Negative zero equals zero, but NaN is unequal to everything, so a check for a height of
    // exactly zero would let it through.
    const std::pair<bool, double> unplaced[] = {
        {false, 24},  // no window
        {true, 0},
        {true, -0.0},
        {true, std::numeric_limits<double>::quiet_NaN()},
    };
    for (auto [hasWindow, height] : unplaced) {
        SetUp();
        fake::menuBar.hasWindow = hasWindow;
        fake::menuBar.frameHeight = height;
        MenuBarProbe probe = start();
        tick();
        tick();
        EXPECT_EQ(fake::standardOutput, "") << hasWindow << " " << height;
        EXPECT_TRUE(timer->valid);
        EXPECT_EQ(*probe.lastAppearance, std::nullopt);
        // Placing the item after two fruitless ticks shows that the poll had not given up: the
        // next tick writes the word.
        fake::menuBar.hasWindow = true;
        fake::menuBar.frameHeight = 24;
        tick();
        EXPECT_EQ(fake::standardOutput, "light\n");
    }
}

TEST_F(MenuBar, AnyHeightAboveZeroCountsIncludingAFlippedFrame) {
    // A half guards against rounding down to zero, and -24 against a check that takes a negative
    // height for an unplaced item.
    for (double height : {0.5, 1.0, -24.0}) {
        SetUp();
        fake::menuBar.frameHeight = height;
        MenuBarProbe probe = start();
        tick();
        EXPECT_EQ(fake::standardOutput, "light\n") << height;
    }
}

TEST_F(MenuBar, TheBestMatchDecidesTheWord) {
    // Only the exact name DarkAqua gives "dark". No match at all, or another dark name, gives
    // "light".
    const std::pair<std::optional<NSAppearanceName>, const char*> cases[] = {
        {NSAppearanceNameDarkAqua, "dark\n"},
        {NSAppearanceNameAqua, "light\n"},
        {std::nullopt, "light\n"},
        {"NSAppearanceNameVibrantDark", "light\n"},
    };
    for (const auto& [match, line] : cases) {
        SetUp();
        look(match);
        MenuBarProbe probe = start();
        tick();
        EXPECT_EQ(fake::standardOutput, line) << match.value_or("none");
        // One tick asks once, offering both names in this order.
        EXPECT_EQ(fake::menuBar.matchQueries,
                  (std::vector<std::vector<NSAppearanceName>>{
                      {NSAppearanceNameAqua, NSAppearanceNameDarkAqua}}));
    }
}

TEST_F(MenuBar, TheTickThatWritesTheFirstLineEndsThePoll) {
    MenuBarProbe probe = start();
    tick();
    EXPECT_EQ(fake::standardOutput, "light\n");
    EXPECT_FALSE(timer->valid);
    EXPECT_EQ(*probe.lastAppearance, "light");
}

// The change writes "dark" but leaves the timer running. The next tick ends it either way, and
// writes a line only if the word is now another: "light" is added, a second "dark" is not.
TEST_F(MenuBar, AChangeThatWritesFirstLeavesOneTickThatWritesOnlyANewWord) {
    const std::pair<NSAppearanceName, const char*> atTick[] = {
        {NSAppearanceNameDarkAqua, "dark\n"},
        {NSAppearanceNameAqua, "dark\nlight\n"},
    };
    for (const auto& [match, output] : atTick) {
        SetUp();
        look(NSAppearanceNameDarkAqua);
        MenuBarProbe probe = start();
        fake::changeAppearance();
        EXPECT_EQ(fake::standardOutput, "dark\n");
        EXPECT_TRUE(timer->valid);
        look(match);
        tick();
        EXPECT_EQ(fake::standardOutput, output);
        EXPECT_FALSE(timer->valid);
    }
}

TEST_F(MenuBar, EachChangeOfWordIsOneLine) {
    MenuBarProbe probe = start();
    // Four changes but three lines, since the second dark repeats the word before it. No tick is
    // needed for the first line.
    for (const auto& match : {NSAppearanceNameDarkAqua, NSAppearanceNameDarkAqua,
                              NSAppearanceNameAqua, NSAppearanceNameDarkAqua}) {
        look(match);
        fake::changeAppearance();
    }
    EXPECT_EQ(fake::standardOutput, "dark\nlight\ndark\n");
}

TEST_F(MenuBar, AReportWithoutAWindowKeepsTheLastWord) {
    look(NSAppearanceNameDarkAqua);
    MenuBarProbe probe = start();
    tick();
    // The change to light arrives while the window is gone, so it is neither written nor
    // remembered. Back in dark, the word equals the last one and no line follows; only the later
    // light is new. Had the unseen light been stored, "dark" would appear twice.
    fake::menuBar.hasWindow = false;
    look(NSAppearanceNameAqua);
    fake::changeAppearance();
    EXPECT_EQ(*probe.lastAppearance, "dark");
    fake::menuBar.hasWindow = true;
    look(NSAppearanceNameDarkAqua);
    fake::changeAppearance();
    EXPECT_EQ(fake::standardOutput, "dark\n");
    look(NSAppearanceNameAqua);
    fake::changeAppearance();
    EXPECT_EQ(fake::standardOutput, "dark\nlight\n");
}

}  // namespace
