// The one connection to the desktop audio server, made at the first call and never retried. Calls
// come from the main thread and wait for the server's answer; events reach the main queue.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct Source {
    std::uint32_t index;
    bool monitor;  // captures a sink's output
    bool running;  // some process records from it
};

// Null when the server cannot be reached or the connection is gone.
std::optional<std::vector<Source>> listSources();
std::optional<Source> sourceByIndex(std::uint32_t index);

enum class SourceEvent { added, removed, changed, lost };

// Runs on the main thread for every source event, and once with `lost` when the connection ends.
using SourceEventHandler = void (*)(SourceEvent event, std::uint32_t index);

// Starts the events at the first successful call; from its return on, none is missed. False when
// the server cannot be reached.
bool watchSources(SourceEventHandler handler);
