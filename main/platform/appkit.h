// The application object, the status bar and appearances, shaped after AppKit and Core Graphics.
// Handles stay valid until the process ends; a null handle means "none".
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct NSApplicationObject;
struct NSStatusBarObject;
struct NSStatusItemObject;
struct NSViewObject;
struct NSWindowObject;
struct NSAppearanceObject;
struct NSKeyValueObservationObject;

using NSApplication = NSApplicationObject*;
using NSStatusBar = NSStatusBarObject*;
using NSStatusItem = NSStatusItemObject*;
using NSView = NSViewObject*;
using NSWindow = NSWindowObject*;
using NSAppearance = NSAppearanceObject*;
// Observing lasts while the handle is held.
using NSKeyValueObservation = std::shared_ptr<NSKeyValueObservationObject>;

using NSAppearanceName = std::string;
inline const NSAppearanceName NSAppearanceNameAqua = "NSAppearanceNameAqua";
inline const NSAppearanceName NSAppearanceNameDarkAqua = "NSAppearanceNameDarkAqua";

constexpr long NSApplicationActivationPolicyAccessory = 1;

struct CGRect {
    double x, y, width, height;
};

// The height of the standardised rectangle.
inline double CGRectGetHeight(CGRect rect) {
    return std::fabs(rect.height);
}

using NSKeyValueObservingOptions = unsigned long;
struct NSKeyValueObservedChange {};

NSApplication NSApplicationSharedApplication();
bool setActivationPolicy(NSApplication application, long policy);
// Runs the main event loop (the main run loop) on the main thread.
void run(NSApplication application);

NSStatusBar systemStatusBar();
NSStatusItem statusItemWithLength(NSStatusBar bar, double length);
NSView button(NSStatusItem item);
NSWindow window(NSView view);
CGRect frame(NSWindow window);
NSAppearance effectiveAppearance(NSView view);
std::optional<NSAppearanceName> bestMatchFromAppearancesWithNames(
    NSAppearance appearance, const std::vector<NSAppearanceName>& names);

// Observes the view's "effectiveAppearance"; with no options there is no call at registration.
NSKeyValueObservation observeEffectiveAppearance(
    NSView view, NSKeyValueObservingOptions options,
    std::function<void(NSView view, const NSKeyValueObservedChange& change)> changeHandler);
