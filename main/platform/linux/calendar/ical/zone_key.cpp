/*
 * Writes what a VTIMEZONE's changes are computed from into one byte string, which sharedZone uses
 * as a map key. zoneKey walks the components and addProperty picks the properties that count,
 * passing their values to the helpers below. Text and lists are preceded by their lengths, so
 * different values cannot run together into the same bytes. Properties are taken in file order:
 * the same ones reordered give another key, which costs only a second zone object.
 */
#include "platform/linux/calendar/ical/zone_key.h"

#include <cstring>
#include <string_view>

namespace {

// For single numbers and enums only: a whole struct would bring its padding, whose bytes may
// differ between equal values.
template <typename Value>
void add(std::string& key, const Value& value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Null and empty text give the same bytes, a length of zero.
void addText(std::string& key, const char* text) {
    std::string_view view = text ? text : "";
    add(key, view.size());
    key += view;
}

// The time's zone pointer is left out, as an address says nothing about equality; only whether the
// time is UTC is kept.
void addTime(std::string& key, const IcalLibrary& ical, const icaltimetype& time) {
    for (int field : {time.year, time.month, time.day, time.hour, time.minute, time.second,
                      time.is_date, ical.isUtc(time)})
        add(key, field);
}

// A BY list up to its end mark, or whole when full.
template <size_t size>
void addList(std::string& key, const short (&list)[size]) {
    // Whatever lies after the end mark stays out of the key, so leftovers there cannot make equal
    // rules differ.
    size_t length = 0;
    while (length < size && list[length] != ICAL_RECURRENCE_ARRAY_MAX)
        ++length;
    // Without the count, neighbouring lists {1}, {2, 3} and {1, 2}, {3} would give the same bytes.
    add(key, length);
    key.append(reinterpret_cast<const char*>(list), length * sizeof(short));
}

void addRule(std::string& key, const IcalLibrary& ical, const icalrecurrencetype& rule) {
    add(key, rule.freq);
    addTime(key, ical, rule.until);
    add(key, rule.count);
    add(key, rule.interval);
    add(key, rule.week_start);
    addList(key, rule.by_second);
    addList(key, rule.by_minute);
    addList(key, rule.by_hour);
    addList(key, rule.by_day);
    addList(key, rule.by_month_day);
    addList(key, rule.by_year_day);
    addList(key, rule.by_week_no);
    addList(key, rule.by_month);
    addList(key, rule.by_set_pos);
    // A pointer in the rule, so its text is written, not its address.
    addText(key, rule.rscale);
    add(key, rule.skip);
}

// The kind goes before the values, so equal offsets under TZOFFSETFROM and TZOFFSETTO stay
// distinct. Properties such as TZNAME add nothing, and definitions that differ only there share a
// key.
void addProperty(std::string& key, const IcalLibrary& ical, icalproperty* property) {
    icalproperty_kind kind = ical.propertyKind(property);
    switch (kind) {
        case ICAL_DTSTART_PROPERTY:
            add(key, kind);
            addTime(key, ical, ical.dtstart(property));
            break;
        case ICAL_TZOFFSETFROM_PROPERTY:
            add(key, kind);
            add(key, ical.offsetFrom(property));
            break;
        case ICAL_TZOFFSETTO_PROPERTY:
            add(key, kind);
            add(key, ical.offsetTo(property));
            break;
        case ICAL_RDATE_PROPERTY: {
            icaldatetimeperiodtype date = ical.rdate(property);
            add(key, kind);
            // The time and the period are both written, which spares asking which form the RDATE
            // has.
            addTime(key, ical, date.time);
            addTime(key, ical, date.period.start);
            addTime(key, ical, date.period.end);
            const icaldurationtype& length = date.period.duration;
            // The cast gives the list the one element type it needs.
            for (unsigned field : {unsigned(length.is_neg), length.days, length.weeks, length.hours,
                                   length.minutes, length.seconds})
                add(key, field);
            break;
        }
        case ICAL_RRULE_PROPERTY:
            add(key, kind);
            addRule(key, ical, ical.rrule(property));
            break;
        default:  // nothing else goes into the zone's changes
            break;
    }
}

}  // namespace

std::string zoneKey(const IcalLibrary& ical, icalcomponent* zone) {
    std::string key;
    icalproperty* id = ical.firstProperty(zone, ICAL_TZID_PROPERTY);
    // Definitions with equal changes but different TZIDs keep separate keys.
    addText(key, id ? ical.tzidProperty(id) : nullptr);
    for (icalcomponent* part = ical.firstComponent(zone, ICAL_ANY_COMPONENT); part;
         part = ical.nextComponent(zone, ICAL_ANY_COMPONENT)) {
        add(key, ical.componentKind(part));
        for (icalproperty* property = ical.firstProperty(part, ICAL_ANY_PROPERTY); property;
             property = ical.nextProperty(part, ICAL_ANY_PROPERTY))
            addProperty(key, ical, property);
        // addProperty never writes this kind, so it cannot pass for another property of the same
        // part.
        add(key, ICAL_NO_PROPERTY);  // the end of the observance
    }
    return key;
}
