// The one connection to the desktop audio server, made at the first call and never retried. The
// server thread keeps a copy of every source, brought up to date by the server's events before
// they reach the main queue; the calls below read that copy and never wait for the server.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct Source {
    std::uint32_t index;
    bool monitor;  // captures a sink's output
    bool running;  // some process records from it
    bool operator==(const Source&) const = default;
};

// Null when the server cannot be reached or the connection is gone.
std::optional<std::vector<Source>> listSources();
std::optional<Source> sourceByIndex(std::uint32_t index);

enum class SourceEvent { added, removed, changed, lost };

// Runs on the main thread for every source event, in the server's order, and once with `lost`
// when the connection ends.
using SourceEventHandler = void (*)(SourceEvent event, std::uint32_t index);

// From its return on, every event reaches the handler. False when the server cannot be reached.
bool watchSources(SourceEventHandler handler);
