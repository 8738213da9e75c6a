// The application kit over the desktop portal: the status item's button always exists, its window
// once the appearance is known (from the portal, else the desktop's settings files), and its
// appearance follows that. Everything here runs on the main thread.
#include <algorithm>
#include <cstdint>

#include "platform/appkit.h"
#include "platform/linux/portal/color_scheme.h"
#include "platform/linux/runloop.h"
#include "platform/linux/standard_input.h"

struct NSApplicationObject {};
struct NSStatusBarObject {};
struct NSStatusItemObject {
    NSView button;
};
struct NSViewObject {};
struct NSWindowObject {};
struct NSAppearanceObject {
    NSAppearanceName name;
};
struct NSKeyValueObservationObject {
    NSView view;
    std::function<void(NSView, const NSKeyValueObservedChange&)> changeHandler;
};

namespace {

constexpr std::uint32_t prefersDark = 1;

// Never destroyed: the process may end from another thread while the loop runs.
struct Appearance {
    std::optional<std::uint32_t> colorScheme;  // none until the portal first answers
    std::vector<std::weak_ptr<NSKeyValueObservationObject>> observations;
};

Appearance& appearance() {
    static auto* instance = new Appearance;
    return *instance;
}

// The first value known is a change too: the window then appears with that appearance, so the
// first line need not wait for the program's start-up poll.
void settle(std::uint32_t value) {
    Appearance& state = appearance();
    if (state.colorScheme == value) return;
    state.colorScheme = value;
    auto observations = state.observations;  // a handler may observe anew
    for (const auto& weak : observations)
        if (auto observation = weak.lock()) observation->changeHandler(observation->view, {});
}

void watchAppearance() {
    static const bool watching = (watchColorScheme(settle), true);
    (void)watching;
}

}  // namespace

NSApplication NSApplicationSharedApplication() {
    static auto* application = new NSApplicationObject;
    return application;
}

bool setActivationPolicy(NSApplication, long) {
    return true;
}

void run(NSApplication) {
    // Input that has ended already ends the process before the first appearance is shown, as
    // the watchdog would the moment it reads: a portal that answers at once must not race it.
    if (standardInputEnded()) exitProcess(0);
    serveMainRunLoop();
}

NSStatusBar systemStatusBar() {
    static auto* bar = new NSStatusBarObject;
    return bar;
}

NSStatusItem statusItemWithLength(NSStatusBar, double) {
    static auto* button = new NSViewObject;
    watchAppearance();
    return new NSStatusItemObject{button};
}

NSView button(NSStatusItem item) {
    return item->button;
}

NSWindow window(NSView view) {
    static auto* itemWindow = new NSWindowObject;
    return view && appearance().colorScheme ? itemWindow : nullptr;
}

CGRect frame(NSWindow) {
    return {0, 0, 0, 1};
}

NSAppearance effectiveAppearance(NSView) {
    static auto* dark = new NSAppearanceObject{NSAppearanceNameDarkAqua};
    static auto* light = new NSAppearanceObject{NSAppearanceNameAqua};
    return appearance().colorScheme == prefersDark ? dark : light;
}

std::optional<NSAppearanceName> bestMatchFromAppearancesWithNames(
    NSAppearance appearance, const std::vector<NSAppearanceName>& names) {
    if (!appearance || std::find(names.begin(), names.end(), appearance->name) == names.end())
        return std::nullopt;
    return appearance->name;
}

NSKeyValueObservation observeEffectiveAppearance(
    NSView view, NSKeyValueObservingOptions,
    std::function<void(NSView, const NSKeyValueObservedChange&)> changeHandler) {
    auto observation = std::make_shared<NSKeyValueObservationObject>(
        NSKeyValueObservationObject{view, std::move(changeHandler)});
    auto& observations = appearance().observations;
    std::erase_if(observations, [](const auto& weak) { return weak.expired(); });
    observations.push_back(observation);
    return observation;
}
