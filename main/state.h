// The process-wide state, set up by the entry point before any argument is looked at.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/coreaudio.h"
#include "platform/eventkit.h"

// The microphone state last written; none until the first report.
extern std::optional<bool> micOn;
// Devices that already carry a running-state listener; only grows.
extern std::set<AudioObjectID> watched;
// The one calendar store of the process, created for every command.
extern EKEventStore store;
// The argument vector: the program path, the command word, then its arguments.
extern std::vector<std::string> args;
