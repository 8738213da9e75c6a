/*
 * Packs calendar items into VCALENDAR documents, each with the zone definitions its items name.
 * Every item is first reduced to its line count, distinct TZIDs and UID; items sharing a UID are
 * then grouped, and consecutive groups fill a document up to a line limit. A group is never split.
 */
#include "platform/linux/calendar/item_batches.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "platform/linux/calendar/ical/text/content_lines.h"

namespace calendar {

ItemFacts itemFacts(std::string_view item) {
    ItemFacts facts;
    ical::ContentLines lines(item);
    while (std::optional<ical::ContentLine> line = lines.next()) {
        ++facts.lines;
        std::optional<std::string_view> tzid = ical::parameter(line->parameters, "TZID");
        if (tzid && !tzid->empty() &&
            std::find(facts.tzids.begin(), facts.tzids.end(), *tzid) == facts.tzids.end())
            facts.tzids.emplace_back(*tzid);
        // The first UID that isn't empty is kept.
        if (facts.uid.empty() && ical::sameName(line->name, "UID")) facts.uid = line->value;
    }
    return facts;
}

// facts[i] must describe items[i]. The limit counts the items' own lines, not the wrapper or the
// zones.
std::vector<SourceText> itemDocuments(const std::vector<std::string_view>& items,
                                      const std::vector<ItemFacts>& facts,
                                      const std::map<std::string, std::string, std::less<>>& zones,
                                      const EKSourceObject* source, size_t linesPerDocument) {
    struct Group {
        std::vector<size_t> items;
        std::set<std::string> tzids;
        size_t lines = 0;
    };
    std::vector<Group> groups;
    std::unordered_map<std::string, size_t> groupOfUid;
    for (size_t i = 0; i < items.size(); ++i) {
        const ItemFacts& item = facts[i];
        size_t index = groups.size();
        // emplace leaves a known UID's entry alone and returns its group, so UIDs a, b, a give 0,
        // 1, 0. An item without a UID gets a group to itself.
        if (!item.uid.empty()) index = groupOfUid.emplace(item.uid, index).first->second;
        if (index == groups.size()) groups.emplace_back();
        groups[index].items.push_back(i);
        groups[index].tzids.insert(item.tzids.begin(), item.tzids.end());
        groups[index].lines += item.lines;
    }
    std::vector<SourceText> documents;
    size_t first = 0;
    while (first < groups.size()) {
        size_t last = first, lines = groups[first].lines;
        // The first group is taken unchecked, so one over the limit still gets a document. With
        // groups of 40, 50 and 30 lines and a limit of 100, the first two share one and the third
        // starts another.
        while (last + 1 < groups.size() && lines + groups[last + 1].lines <= linesPerDocument)
            lines += groups[++last].lines;
        // A set, so a zone named by several groups is written once; a TZID absent from zones adds
        // nothing.
        std::set<std::string_view> named;
        for (size_t g = first; g <= last; ++g)
            named.insert(groups[g].tzids.begin(), groups[g].tzids.end());
        std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//quorvel//EDS//EN\r\n";
        for (std::string_view tzid : named)
            if (auto zone = zones.find(tzid); zone != zones.end()) text += zone->second;
        for (size_t g = first; g <= last; ++g)
            for (size_t i : groups[g].items) {
                text += items[i];
                // Without a line end, the item's last line would run into whatever follows.
                if (!items[i].ends_with('\n')) text += "\r\n";
            }
        text += "END:VCALENDAR\r\n";
        documents.push_back({{}, std::move(text), source});
        first = last + 1;
    }
    return documents;
}

}  // namespace calendar
