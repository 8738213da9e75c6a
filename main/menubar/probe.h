// The menubar command: "dark" or "light" for the menu bar, once known and at each change.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit.h"
#include "platform/foundation.h"

// Everything the probe made; kept until the event loop returns.
struct MenuBarProbe {
    NSStatusItem statusItem;
    std::shared_ptr<std::optional<std::string>> lastAppearance;
    std::function<void()> reportAppearance;
    NSKeyValueObservation appearanceObservation;
    NSTimer appearanceTimer;
};

MenuBarProbe watchMenuBar();
