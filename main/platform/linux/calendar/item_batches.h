// Items handed over one by one (EDS's answers, a large file's items) become documents of many for
// the engine. What the documents are made of is read from the items' text.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/calendar/source_text.h"

namespace calendar {

// What one item's text says of itself: its UID (empty when none), the TZIDs it names, each once,
// and its count of content lines.
struct ItemFacts {
    std::string uid;
    std::vector<std::string> tzids;
    size_t lines = 0;
};

ItemFacts itemFacts(std::string_view item);

// The items, with the facts of each, as documents: each UID's items together in one, documents
// cut after about linesPerDocument content lines, each with the VTIMEZONEs of zones (by TZID) that
// its items name, once.
std::vector<SourceText> itemDocuments(const std::vector<std::string_view>& items,
                                      const std::vector<ItemFacts>& facts,
                                      const std::map<std::string, std::string, std::less<>>& zones,
                                      const EKSourceObject* source, size_t linesPerDocument);

}  // namespace calendar
