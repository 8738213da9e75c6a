// One calendar's items as documents for the engine. Each of Akonadi's items is a whole VCALENDAR
// of one incidence, a moved occurrence an item apart from its series: the items of one UID go
// into one document, so that the occurrence replaces its instance of the series.
#pragma once

#include <string>
#include <vector>

namespace akonadi {

// The payloads in their order, joined into documents within the batch caps (a UID's items kept
// together, even past them). A payload whose components do not close as they open, which could
// draw its neighbours' into its own, is a document of its own.
std::vector<std::string> itemDocuments(std::vector<std::string>&& payloads);

}  // namespace akonadi
