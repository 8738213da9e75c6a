// One calendar's items as documents for the engine. Each of Akonadi's items is a whole VCALENDAR
// of one incidence, a moved occurrence an item apart from its series: the items of one UID go
// into one document, so that the occurrence replaces its instance of the series.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace akonadi {

// The payloads in their order, joined into documents within the batch caps (a UID's items kept
// together, even past them). A payload whose components do not close as they open, which could
// draw its neighbours' into its own, is a document of its own. The documents are the same however
// many runs of items (runs, 0: as many as pay) are shaped side by side.
std::vector<std::string> itemDocuments(std::vector<std::string>&& payloads, size_t runs = 0);

}  // namespace akonadi
