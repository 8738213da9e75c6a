/*
 * Scans iCalendar items for what is needed to bundle them, then writes them out as whole VCALENDAR
 * texts. itemFacts unfolds an item's lines and passes them to readLine, which notes the UID and
 * the time zones named. itemDocuments relies on those facts being in the same order as the items:
 * it groups items by UID, then packs groups into documents with the zones they name.
 */
#include "platform/linux/calendar/eds/item_text.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace eds {

namespace {

// Only the first argument is raised to upper case, so the second must be given in capitals. Plain
// ASCII arithmetic keeps the locale out of it.
bool sameLetters(std::string_view text, std::string_view upper) {
    return text.size() == upper.size() &&
           std::equal(text.begin(), text.end(), upper.begin(), [](char a, char b) {
               return (a >= 'a' && a <= 'z' ? char(a - 32) : a) == b;
           });
}

// One content line's name, its TZID parameter's value (if any) and its value.
void readLine(std::string_view line, ItemFacts& facts) {
    size_t nameEnd = line.find_first_of(";:");
    if (nameEnd == std::string_view::npos) return;
    std::string_view name = line.substr(0, nameEnd);
    size_t at = nameEnd;
    while (at < line.size() && line[at] == ';') {
        size_t equals = line.find('=', at);
        if (equals == std::string_view::npos) return;
        std::string_view parameter = line.substr(at + 1, equals - at - 1);
        size_t end = equals + 1;
        // A quoted value may itself hold a semicolon or colon, so the search for the parameter's
        // end starts after the closing quote.
        if (end < line.size() && line[end] == '"') {
            end = line.find('"', end + 1);
            if (end == std::string_view::npos) return;
            ++end;
        }
        end = std::min(line.find_first_of(";:", end), line.size());
        if (sameLetters(parameter, "TZID")) {
            std::string_view tzid = line.substr(equals + 1, end - equals - 1);
            // Without its quotes, TZID="Europe/Paris" counts as the same zone as
            // TZID=Europe/Paris.
            if (tzid.size() >= 2 && tzid.front() == '"' && tzid.back() == '"')
                tzid = tzid.substr(1, tzid.size() - 2);
            if (!tzid.empty() &&
                std::find(facts.tzids.begin(), facts.tzids.end(), tzid) == facts.tzids.end())
                facts.tzids.emplace_back(tzid);
        }
        at = end;
    }
    // The first UID wins, so one in a component further down the item does not replace it.
    if (at < line.size() && sameLetters(name, "UID") && facts.uid.empty())
        facts.uid = line.substr(at + 1);
}

}  // namespace

ItemFacts itemFacts(std::string_view item) {
    ItemFacts facts;
    std::string joined;  // a folded line, unfolded; most lines are read where they are
    size_t at = 0;
    while (at < item.size()) {
        size_t end = std::min(item.find('\n', at), item.size());
        std::string_view line = item.substr(at, end - at);
        bool folded = end + 1 < item.size() && (item[end + 1] == ' ' || item[end + 1] == '\t');
        if (folded) {
            joined.clear();
            while (true) {
                if (line.ends_with('\r')) line.remove_suffix(1);
                joined += line;
                if (!(end + 1 < item.size() && (item[end + 1] == ' ' || item[end + 1] == '\t')))
                    break;
                // Steps over the line feed and the one blank that marks the fold: "UID:ab", a line
                // break and " c" join to "UID:abc".
                at = end + 2;
                end = std::min(item.find('\n', at), item.size());
                line = item.substr(at, end - at);
            }
            line = joined;
        } else if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        at = end + 1;
        if (line.empty()) continue;
        ++facts.lines;
        readLine(line, facts);
    }
    return facts;
}

std::vector<calendar::SourceText> itemDocuments(
    const std::vector<std::string_view>& items, const std::vector<ItemFacts>& facts,
    const std::map<std::string, std::string, std::less<>>& zones, const EKSourceObject* source,
    size_t linesPerDocument) {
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
        // emplace gives back the index already stored for a known UID, otherwise the new one.
        // Items with UIDs a, b, a form the groups {0, 2} and {1}, which keeps a recurring event
        // together with its changed occurrences. An item without a UID gets a group of its own.
        if (!item.uid.empty()) index = groupOfUid.emplace(item.uid, index).first->second;
        if (index == groups.size()) groups.emplace_back();
        groups[index].items.push_back(i);
        groups[index].tzids.insert(item.tzids.begin(), item.tzids.end());
        groups[index].lines += item.lines;
    }
    std::vector<calendar::SourceText> documents;
    size_t first = 0;
    while (first < groups.size()) {
        size_t last = first, lines = groups[first].lines;
        // A group is not split, and the first goes in whatever its size, so the loop always
        // advances. With a limit of 1024, groups of 600, 400 and 100 lines give documents of 1000
        // and 100. Zone lines are not counted.
        while (last + 1 < groups.size() && lines + groups[last + 1].lines <= linesPerDocument)
            lines += groups[++last].lines;
        std::set<std::string_view> named;
        for (size_t g = first; g <= last; ++g)
            named.insert(groups[g].tzids.begin(), groups[g].tzids.end());
        std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//quorvel//EDS//EN\r\n";
        // The set writes a zone once per document however many groups name it; a zone without a
        // definition is left out.
        for (std::string_view tzid : named)
            if (auto zone = zones.find(tzid); zone != zones.end()) text += zone->second;
        for (size_t g = first; g <= last; ++g)
            for (size_t i : groups[g].items) {
                text += items[i];
                // Keeps the next BEGIN or END on a line of its own.
                if (!items[i].ends_with('\n')) text += "\r\n";
            }
        text += "END:VCALENDAR\r\n";
        documents.push_back({{}, std::move(text), source});
        first = last + 1;
    }
    return documents;
}

}  // namespace eds
