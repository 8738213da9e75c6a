// An in-process application kit whose status item, window and appearance a test sets.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit.h"

struct NSKeyValueObservationObject {
    NSKeyValueObservingOptions options;
    std::function<void(NSView, const NSKeyValueObservedChange&)> changeHandler;
};

namespace fake {

struct MenuBar {
    bool hasButton = true;
    bool hasWindow = true;
    double frameHeight = 24;
    std::optional<NSAppearanceName> bestMatch = NSAppearanceNameAqua;

    // What the probe asked for.
    std::optional<long> activationPolicy;
    std::optional<double> itemLength;
    std::vector<std::weak_ptr<NSKeyValueObservationObject>> observations;
    std::vector<std::vector<NSAppearanceName>> matchQueries;  // the names of each best-match call
};

extern MenuBar menuBar;

// Calls the change handler of each observation still held, as after a change of appearance.
void changeAppearance();

}  // namespace fake
