/*
 * Answers the application-kit calls from the settings in fake::menuBar and writes what was asked
 * for back into it. The handles are addresses of empty file-local objects, so they carry identity
 * but no state. Observations are held only weakly here, so one lasts as long as the caller keeps
 * the returned pointer.
 */
#include "fakes/appkit_fake.h"

struct NSApplicationObject {};
struct NSStatusBarObject {};
struct NSStatusItemObject {};
struct NSViewObject {};
struct NSWindowObject {};
struct NSAppearanceObject {};

namespace {

NSApplicationObject application;
NSStatusBarObject bar;
NSStatusItemObject item;
NSViewObject itemButton;
NSWindowObject itemWindow;
NSAppearanceObject appearance;

}  // namespace

namespace fake {

MenuBar menuBar;

void changeAppearance() {
    // The locked pointer keeps the observation alive while its handler runs; entries already
    // released are skipped.
    for (const auto& weak : menuBar.observations)
        if (auto observation = weak.lock()) observation->changeHandler(&itemButton, {});
}

}  // namespace fake

NSApplication NSApplicationSharedApplication() {
    return &application;
}

bool setActivationPolicy(NSApplication, long policy) {
    fake::menuBar.activationPolicy = policy;
    return true;
}

NSStatusBar systemStatusBar() {
    return &bar;
}

NSStatusItem statusItemWithLength(NSStatusBar, double length) {
    fake::menuBar.itemLength = length;
    return &item;
}

NSView button(NSStatusItem) {
    return fake::menuBar.hasButton ? &itemButton : nullptr;
}

NSWindow window(NSView) {
    return fake::menuBar.hasWindow ? &itemWindow : nullptr;
}

CGRect frame(NSWindow) {
    return {0, 0, 0, fake::menuBar.frameHeight};
}

NSAppearance effectiveAppearance(NSView) {
    return &appearance;
}

std::optional<NSAppearanceName> bestMatchFromAppearancesWithNames(
    NSAppearance, const std::vector<NSAppearanceName>& names) {
    // The query is kept for the test, but the answer is bestMatch as set, whether or not it is
    // among the names.
    fake::menuBar.matchQueries.push_back(names);
    return fake::menuBar.bestMatch;
}

NSKeyValueObservation observeEffectiveAppearance(
    NSView, NSKeyValueObservingOptions options,
    std::function<void(NSView, const NSKeyValueObservedChange&)> changeHandler) {
    auto observation = std::make_shared<NSKeyValueObservationObject>(
        NSKeyValueObservationObject{options, std::move(changeHandler)});
    fake::menuBar.observations.push_back(observation);
    return observation;
}
