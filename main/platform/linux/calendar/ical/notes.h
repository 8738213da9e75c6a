// What a read leaves out and why, a line of text each, for a caller that reports it: collected
// only when the caller asks, so that an ordinary read pays nothing for it.
#pragma once

#include <string>
#include <vector>

namespace ical {

using Notes = std::vector<std::string>;

}  // namespace ical
