// One .ics document through the calendar engine, into event records and a read document: no
// crash, no leak, and the document always parses as strict JSON.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "calendar/record.h"
#include "platform/linux/calendar/ical/occurrences.h"
#include "platform/linux/calendar/selection.h"
#include "platform/linux/calendar/store_events.h"

namespace {

constexpr double dayMs = 86400 * 1000.0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A zone with daylight saving time, so that floating times meet its gaps and overlaps.
    setenv("TZ", "Europe/Berlin", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const EKSourceObject source{"Caf\xC3\xA9", EKSourceTypeCalDAV, {"me@example.com"}};
    // 1900 to 2100, far wider than the four years read looks at: every path of the file is taken.
    const ical::Window window{-25567 * dayMs, 47482 * dayMs};
    setSharedTextMaker(sharedRecordText);
    std::vector<calendar::StoreEvents> read(1);
    calendar::addStoreEvents(
        ical::occurrencesIn(std::string_view(reinterpret_cast<const char*>(data), size), window),
        source, read[0]);
    std::vector<EKEvent> occurrences = calendar::sortOccurrences(read);

    std::string bytes = R"({"events":[)";
    size_t listed = 0;
    for (EKEvent occurrence : occurrences) {
        std::string record;
        if (!appendEventRecord(record, occurrence, sharedText(occurrence))) continue;
        if (listed++) bytes += ',';
        bytes += record;
        // The store hands out valid UTF-8 only: a strict dump throws, and so fails, on anything
        // else.
        for (const auto* text : {&eventIdentifier(occurrence), &title(occurrence),
                                 &location(occurrence), &notes(occurrence), &URL(occurrence)})
            (void)nlohmann::json(text->value_or("")).dump();
    }
    bytes += "]}";

    // Throws on anything but strict JSON.
    auto document = nlohmann::json::parse(bytes);
    if (document["events"].size() != listed) std::abort();
    // In read's order, by start first.
    std::int64_t lastStart = std::numeric_limits<std::int64_t>::min();
    for (const auto& event : document["events"]) {
        if (event.size() != 6 || !event["start"].is_number_integer() ||
            !event["end"].is_number_integer() || event["end"] < event["start"] ||
            event["start"] < lastStart)
            std::abort();
        lastStart = event["start"].get<std::int64_t>();
    }
    return 0;
}
