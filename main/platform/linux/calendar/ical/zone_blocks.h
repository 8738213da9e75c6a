// VTIMEZONE blocks that files repeat byte for byte (a store's files carry copies of the same few
// zones) are parsed once: each file's copy reaches libical as a stub, which is then replaced by a
// copy of the one parsed definition, at a sixth of the cost of parsing it again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/calendar/ical/ical_library.h"

// The property that marks a stub, with the stub's number in the file as its value.
constexpr std::string_view stubMarker = "X-DEFINITION";

// The VTIMEZONE that a block's text (from its BEGIN line to its END line) parses into, parsed
// with parse the first time; null when it is no single VTIMEZONE or too large to keep.
using ParseText = icalcomponent* (*)(const IcalLibrary&, std::string_view);
const icalcomponent* sharedDefinition(const IcalLibrary& ical, std::string_view block,
                                      ParseText parse);

// The stub that stands for definition number n of a file.
std::string stubOf(size_t n);

// Replaces the stubs in a parsed file by copies of their definitions.
void putDefinitionsBack(const IcalLibrary& ical, icalcomponent* top,
                        const std::vector<const icalcomponent*>& definitions);
