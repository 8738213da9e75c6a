// An application kit with no session bus: the status item has no button. It stands in until the
// desktop portal backend is built.
#include "platform/appkit.h"
#include "platform/linux/runloop.h"

struct NSApplicationObject {};
struct NSStatusBarObject {};
struct NSStatusItemObject {};

NSApplication NSApplicationSharedApplication() {
    static NSApplicationObject application;
    return &application;
}

bool setActivationPolicy(NSApplication, long) {
    return true;
}

void run(NSApplication) {
    serveMainRunLoop();
}

NSStatusBar systemStatusBar() {
    static NSStatusBarObject bar;
    return &bar;
}

NSStatusItem statusItemWithLength(NSStatusBar, double) {
    return new NSStatusItemObject;
}

NSView button(NSStatusItem) {
    return nullptr;
}
NSWindow window(NSView) {
    return nullptr;
}
CGRect frame(NSWindow) {
    return {};
}
NSAppearance effectiveAppearance(NSView) {
    return nullptr;
}

std::optional<NSAppearanceName> bestMatchFromAppearancesWithNames(
    NSAppearance, const std::vector<NSAppearanceName>&) {
    return std::nullopt;
}

NSKeyValueObservation observeEffectiveAppearance(
    NSView, NSKeyValueObservingOptions,
    std::function<void(NSView, const NSKeyValueObservedChange&)>) {
    return nullptr;
}
