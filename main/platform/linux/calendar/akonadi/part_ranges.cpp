#include "platform/linux/calendar/akonadi/part_ranges.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/linux/calendar/akonadi/store.h"

namespace akonadi {

namespace {

// As Thunderbird's tables are read: eight ranges took some 3 ms less of a 10,000 items' read of
// 43 ms, and 13 ms more processor time, most of it the kernel making the threads' pages.
constexpr int64_t itemsPerRange = 2048, rangeCap = 4;

// The details of a query's plan, a line for each table read and each subquery.
std::optional<std::vector<std::string>> queryPlan(Database& database, const std::string& sql) {
    std::vector<std::string> details;
    bool done = database.each(("EXPLAIN QUERY PLAN " + sql).c_str(), [&](const Row& row) {
        details.emplace_back(row.bytes(3).value_or(""));
    });
    if (!done) return std::nullopt;
    return details;
}

bool readsItems(std::string_view detail) {
    return detail == "SCAN i" || detail.starts_with("SCAN i ") || detail.starts_with("SEARCH i ");
}

// Whether a range's plan is the whole query's but for the items, read by rowid, and neither sorts.
bool readsAsWhole(const std::vector<std::string>& whole, const std::vector<std::string>& range) {
    if (whole.size() != range.size()) return false;
    bool itemsByRowid = false;
    for (size_t line = 0; line < whole.size(); ++line) {
        if (whole[line].find("TEMP B-TREE") != std::string::npos) return false;
        if (readsItems(whole[line]) && readsItems(range[line]) &&
            range[line].find("rowid>? AND rowid<?") != std::string::npos)
            itemsByRowid = true;
        else if (whole[line] != range[line])
            return false;
    }
    return itemsByRowid;
}

}  // namespace

std::vector<std::string> partQueries(Database& database) {
    std::string whole = partsQuery();
    std::optional<int64_t> first, last;
    size_t types = 0;
    bool bounded = database.each(eventItemsQuery, [&](const Row& row) {
        first = row.integer(0);
        last = row.integer(1);
        ++types;
    });
    // The ids between stand for the items: counting them would take a walk over them all.
    if (!bounded || types != 1 || !first || !last) return {whole};
    __int128 span = __int128(*last) - *first + 1;
    int64_t ranges = int64_t(std::clamp<__int128>(span / itemsPerRange, 1, rangeCap));
    if (ranges == 1) return {whole};
    std::optional<std::vector<std::string>> wholePlan = queryPlan(database, whole);
    if (!wholePlan) return {whole};
    std::vector<std::string> queries;
    for (int64_t range = 0; range < ranges; ++range) {
        queries.push_back(partsQuery(int64_t(*first + span * range / ranges),
                                     int64_t(*first + span * (range + 1) / ranges - 1)));
        std::optional<std::vector<std::string>> plan = queryPlan(database, queries.back());
        if (!plan || !readsAsWhole(*wholePlan, *plan)) return {whole};
    }
    return queries;
}

}  // namespace akonadi
