/*
 * Defines the process-wide variables, empty or null until something assigns them.
 */
#include "state.h"

std::optional<bool> micOn;
std::set<AudioObjectID> watched;
EKEventStore store = nullptr;
std::vector<std::string> args;
