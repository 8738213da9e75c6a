/*
 * Puts a zero-length status item in the menu bar and prints dark or light from its button's
 * effective appearance. An observer and a repeating timer run the same report and share the last
 * word printed, so a word goes out only when it changes.
 */
#include "menubar/probe.h"

#include <vector>

#include "output.h"

namespace {

void reportAppearance(NSStatusItem item, std::optional<std::string>& lastAppearance) {
    NSView itemButton = button(item);
    if (!itemButton) return;
    NSWindow itemWindow = window(itemButton);
    if (!itemWindow) return;
    // Until the window has a height nothing is recorded, which keeps the timer trying.
    if (!(CGRectGetHeight(frame(itemWindow)) > 0)) return;
    static const std::vector<NSAppearanceName> names = {NSAppearanceNameAqua,
                                                        NSAppearanceNameDarkAqua};
    auto match = bestMatchFromAppearancesWithNames(effectiveAppearance(itemButton), names);
    // No match at all also reads as light.
    std::string word = match == NSAppearanceNameDarkAqua ? "dark" : "light";
    if (lastAppearance == word) return;
    lastAppearance = word;
    printStatus(word);
}

}  // namespace

MenuBarProbe watchMenuBar() {
    setActivationPolicy(NSApplicationSharedApplication(), NSApplicationActivationPolicyAccessory);
    MenuBarProbe probe;
    probe.statusItem = statusItemWithLength(systemStatusBar(), 0.0);
    probe.lastAppearance = std::make_shared<std::optional<std::string>>();
    // Captures the shared pointer by value, so every copy of this closure compares against the
    // same last word.
    probe.reportAppearance = [item = probe.statusItem, last = probe.lastAppearance] {
        reportAppearance(item, *last);
    };
    if (NSView itemButton = button(probe.statusItem)) {
        probe.appearanceObservation =
            observeEffectiveAppearance(itemButton, 0,
                                       [report = probe.reportAppearance](
                                           NSView, const NSKeyValueObservedChange&) { report(); });
    }
    probe.appearanceTimer = scheduledTimerWithTimeInterval(
        0.2, true, [report = probe.reportAppearance, last = probe.lastAppearance](NSTimer timer) {
            report();
            // The first word printed ends the polling; later changes are left to the observer.
            if (*last) invalidate(timer);
        });
    return probe;
}
