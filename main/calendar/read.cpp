#include "calendar/read.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <span>
#include <utility>

#include <utf8proc.h>

#include "calendar/record.h"
#include "calendar/request.h"
#include "output.h"
#include "platform/dispatch.h"
#include "platform/foundation.h"

namespace {

constexpr const char* readUsage = "usage: read <fromMs> <toMs>";

bool isAccount(EKSource source) {
    long type = sourceType(source);
    return type == EKSourceTypeCalDAV || type == EKSourceTypeExchange ||
           type == EKSourceTypeMobileMe;
}

std::string nfc(const std::string& text) {
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> normal(
        utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(text.c_str())), &std::free);
    // The store hands out valid UTF-8 only; should a title ever not be, it stands for itself.
    if (!normal) return text;
    return reinterpret_cast<const char*>(normal.get());
}

// Appends the records of the events that read lists, each after a comma, from `from` on, until
// the text has grown past limit bytes; returns where it stopped.
size_t appendRecords(std::string& records, std::span<const EKEvent> events, size_t from,
                     size_t limit) {
    // The events lie where the store read them, apart from their neighbours in time: their
    // shared texts are looked up a group at a time, in a loop of their own, so that the lookups'
    // cache misses overlap rather than come one after another; the first lines of each text (a
    // usual record's whole) and the next group's events are fetched meanwhile.
    constexpr size_t group = 16, fetchedBytes = 256;
    const std::string* shared[group];
    while (from < events.size() && records.size() < limit) {
        size_t count = std::min(group, events.size() - from);
        for (size_t i = 0; i < count; ++i) {
            if (from + group + i < events.size()) __builtin_prefetch(events[from + group + i]);
            shared[i] = sharedText(events[from + i]);
            if (shared[i])
                for (size_t at = 0; at < std::min(shared[i]->size(), fetchedBytes); at += 64)
                    __builtin_prefetch(shared[i]->data() + at);
        }
        for (size_t i = 0; i < count && records.size() < limit; ++i, ++from) {
            records += ',';
            if (!appendEventRecord(records, events[from], shared[i])) records.pop_back();
        }
    }
    return from;
}

// Appends the events' records to the document, written out as it grows; the comma before the
// document's first record is left out.
void writeRecords(std::string& document, std::span<const EKEvent> events, bool& first) {
    for (size_t next = 0; next < events.size();) {
        size_t before = document.size();
        next = appendRecords(document, events, next, before + 1);
        if (first && document.size() > before) {
            document.erase(before, 1);
            first = false;
        }
        writeWhenFull(document);
    }
}

// A piece of records and how far into its events it got; a cache line of its own, since each is
// grown by a thread of its own at the same time.
struct alignas(64) Piece {
    std::string records;
    size_t made = 0;
};

// Records are made piece by piece, several pieces at once, and written in their order. A piece
// is made up to about half a mebibyte (the records of long notes are large); what is left of it,
// or all of it when memory for it could not be had, is made on this thread as it is written. Its
// memory is taken at once for records of a usual size: grown record by record, it would be
// copied as it doubled and leave what it grew out of unused.
void writeAllRecords(std::string& document, const std::vector<EKEvent>& events) {
    constexpr size_t recordsPerPiece = 512, piecesAtOnce = 32, pieceLimit = 1 << 19;
    constexpr size_t usualRecord = 224;
    std::vector<Piece> pieces(piecesAtOnce);
    bool first = true;
    for (size_t from = 0; from < events.size(); from += recordsPerPiece * piecesAtOnce) {
        auto slice = [&](size_t i) {
            size_t begin = from + i * recordsPerPiece;
            return std::span(events).subspan(begin,
                                             std::min(recordsPerPiece, events.size() - begin));
        };
        size_t count =
            std::min(piecesAtOnce, (events.size() - from + recordsPerPiece - 1) / recordsPerPiece);
        dispatch_apply(count, dispatch_get_global_queue(0, 0), [&](size_t i) {
            Piece& own = pieces[i];
            own.records.clear();
            try {
                own.records.reserve(recordsPerPiece * usualRecord);
                own.made = appendRecords(own.records, slice(i), 0, pieceLimit);
            } catch (const std::bad_alloc&) {
                std::string().swap(own.records);
                own.made = 0;
            }
        });
        for (size_t i = 0; i < count; ++i) {
            std::string_view piece = pieces[i].records;
            if (first && !piece.empty()) {
                piece.remove_prefix(1);
                first = false;
            }
            appendOrWrite(document, piece);
            writeRecords(document, slice(i).subspan(pieces[i].made), first);
        }
    }
}

double windowBound(const std::string& text) {
    auto bound = parseWindowBound(text);
    if (!bound) fail(readUsage);
    return *bound;
}

}  // namespace

std::optional<double> parseWindowBound(const std::string& text) {
    // The process's locale could use a decimal comma; bounds are always read the POSIX way.
    static locale_t posix = newlocale(LC_ALL_MASK, "C", nullptr);
    if (text.empty() || std::string_view(" \t\n\v\f\r").find(text[0]) != std::string_view::npos)
        return std::nullopt;
    char* end = nullptr;
    double value = strtod_l(text.c_str(), &end, posix);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::string> accountTitles(EKEventStore store) {
    std::vector<std::pair<std::string, std::string>> titles;  // NFC form, title as written
    std::set<std::string> seen;
    for (EKCalendar calendar : calendarsForEntityType(store, EKEntityTypeEvent)) {
        EKSource calendarSource = source(calendar);
        if (!calendarSource || !isAccount(calendarSource)) continue;
        std::string written = title(calendarSource);
        std::string normal = nfc(written);
        if (seen.insert(normal).second) titles.emplace_back(std::move(normal), std::move(written));
    }
    // UTF-8 byte order is code point order.
    std::sort(titles.begin(), titles.end());
    std::vector<std::string> result;
    for (auto& [normal, written] : titles)
        result.push_back(std::move(written));
    return result;
}

void readCommand(const std::vector<std::string>& args, EKEventStore store) {
    if (args.size() != 4) fail(readUsage);
    double fromMs = windowBound(args[2]);
    double toMs = windowBound(args[3]);
    std::string access = accessName(authorizationStatusForEntityType(EKEntityTypeEvent));
    if (access != "granted") {
        printAccess(access);
        exitProcess(0);
    }
    // Written as it is made: a long window's document is never held whole.
    std::string document = R"({"access":"granted","accounts":[)";
    document.reserve(2 << 20);  // a written piece and one more, before memory runs short
    bool first = true;
    for (const std::string& account : accountTitles(store)) {
        if (!first) document += ',';
        appendJSONString(document, account);
        first = false;
    }
    document += R"(],"events":[)";
    auto predicate = predicateForEventsWithStartDate(store, fromMs / 1000.0, toMs / 1000.0);
    setSharedTextMaker(sharedRecordText);
    writeAllRecords(document, eventsMatchingPredicate(store, predicate));
    document += "]}";
    writeStandardOutput(document);
    // Ending here spares taking the store's objects apart.
    exitProcess(0);
}
