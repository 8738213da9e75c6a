#include "platform/linux/calendar/akonadi/store.h"

#include <unordered_set>

namespace akonadi {

namespace {

constexpr int64_t oldestSchema = 41, newestSchema = 43;

#define EVENT_MIME_TYPE "'application/x-vnd.akonadi.calendar.event'"

constexpr const char* collectionsQuery =
    "SELECT c.id, r.name FROM collectiontable c JOIN resourcetable r ON r.id = c.resourceId"
    " WHERE c.enabled = 1 AND coalesce(c.isVirtual, 0) = 0 AND coalesce(r.isVirtual, 0) = 0"
    " AND c.id IN (SELECT m.Collection_id FROM collectionmimetyperelation m"
    " JOIN mimetypetable t ON t.id = m.MimeType_id WHERE t.name = " EVENT_MIME_TYPE
    ")"
    " ORDER BY r.id, c.id";

#define PARTS_SELECT                                                                           \
    "SELECT i.collectionId, p.storage, p.data FROM pimitemtable i"                             \
    " JOIN mimetypetable m ON m.id = i.mimeTypeId"                                             \
    " JOIN parttable p ON p.pimItemId = i.id"                                                  \
    " JOIN parttypetable t ON t.id = p.partTypeId"                                             \
    " WHERE m.name = " EVENT_MIME_TYPE                                                         \
    " AND t.ns = 'PLD' AND t.name = 'RFC822'"                                                  \
    " AND NOT EXISTS (SELECT 1 FROM parttable h JOIN parttypetable ht ON ht.id = h.partTypeId" \
    " WHERE h.pimItemId = i.id AND ht.ns = 'ATR' AND ht.name = 'HIDDEN')"

std::optional<int64_t> schemaVersion(Database& database) {
    std::optional<int64_t> version;
    bool done = database.each("SELECT version FROM schemaversiontable",
                              [&](const Row& row) { version = row.integer(0); });
    return done ? version : std::nullopt;
}

}  // namespace

const char* const eventItemsQuery =
    "SELECT (SELECT min(i.id) FROM pimitemtable i WHERE i.mimeTypeId = m.id),"
    " (SELECT max(i.id) FROM pimitemtable i WHERE i.mimeTypeId = m.id)"
    " FROM mimetypetable m WHERE m.name = " EVENT_MIME_TYPE;

std::string partsQuery() {
    return PARTS_SELECT " ORDER BY i.id";
}

std::string partsQuery(int64_t first, int64_t last) {
    return PARTS_SELECT " AND i.id BETWEEN " + std::to_string(first) + " AND " +
           std::to_string(last) + " ORDER BY i.id";
}

std::optional<StoredCalendars> storedCalendars(Database& database, const ReadParts& readParts) {
    std::optional<int64_t> version = schemaVersion(database);
    if (!version || *version < oldestSchema || *version > newestSchema) return std::nullopt;
    StoredCalendars stored;
    std::unordered_set<int64_t> ids;
    bool done = database.each(collectionsQuery, [&](const Row& row) {
        std::optional<int64_t> id = row.integer(0);
        std::optional<std::string_view> resource = row.bytes(1);
        if (!id || !resource || !ids.insert(*id).second) return;
        stored.collections.push_back({*id, std::string(*resource)});
    });
    auto take = [&](const Row& row, std::vector<StoredPart>& parts) {
        std::optional<int64_t> collection = row.integer(0);
        std::optional<std::string_view> data = row.bytes(2);
        if (!collection || !ids.contains(*collection) || !data) return;
        parts.push_back({*collection, row.integer(1).value_or(0), std::string(*data)});
    };
    if (!done || !readParts(take, stored.parts)) return std::nullopt;
    return stored;
}

std::optional<StoredCalendars> storedCalendars(Database& database) {
    return storedCalendars(database, [&](const TakePart& take, std::vector<StoredPart>& parts) {
        return database.each(partsQuery().c_str(), [&](const Row& row) { take(row, parts); });
    });
}

}  // namespace akonadi
