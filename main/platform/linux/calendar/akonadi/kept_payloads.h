// The payloads of a read's parts within the cap on their total, decoded side by side.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/calendar/akonadi/rows.h"

namespace akonadi {

// The payloads of the parts in their order (partPayload within payloadCap, nothing where that
// fails), up to the first that brings the total past payloadTotalCap: that part and those after it
// are left out. Their data is handed over. files: file_db_data, opened.
std::vector<std::optional<std::string>> keptPayloads(std::vector<StoredPart>& parts, int files);

}  // namespace akonadi
