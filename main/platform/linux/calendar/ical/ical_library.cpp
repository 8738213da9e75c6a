/*
 * Opens libical at run time and fills a table with the addresses of its functions, so that a
 * machine without the library loses calendar reading and not the whole program. Loading is all or
 * nothing: one missing function gives no table at all. Only after every name is found are
 * libical's process-wide settings changed and its zone table set up. The result, null included, is
 * decided by the first call to icalLibrary, which therefore has to come before any thread that
 * parses.
 */
#include "platform/linux/calendar/ical/ical_library.h"

#include <cstdio>

#include "platform/linux/library.h"

namespace {

// Runs once, through the static in icalLibrary. It writes process-wide state in libical and in
// stdio, so it must not run beside code that is already parsing.
const IcalLibrary* load() {
    // The soname's 3 has to match the headers the table's types are taken from, since a call
    // through a pointer of another interface would go wrong without any error. RTLD_NOW makes a
    // library with unresolved functions fail here, not at some later call, and RTLD_LOCAL keeps
    // its symbols from serving libraries loaded afterwards. On success the handle is never closed,
    // because the table's pointers lead into the library.
    void* library = dlopen("libical.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    // Filled on the stack first, so that a table with gaps never reaches a caller.
    IcalLibrary loaded;
    IcalLibrary* table = &loaded;
    // These three are needed only during loading and stay out of the table, so that readers cannot
    // reach the process-wide settings through it.
    decltype(&::icalerror_set_errors_are_fatal) setErrorsAreFatal;
    decltype(&::icalerror_set_error_state) setErrorState;
    decltype(&::icaltimezone_get_utc_timezone) utcTimezone;
    // The chain stops at the first name that fails, leaving the later pointers unset; nothing may
    // be called through the table before the check below. A new function needs a field in
    // IcalLibrary and a line here. The name is only a string, so the compiler cannot tell when it
    // is paired with the wrong field.
    bool complete = resolve(library, "icalerror_set_errors_are_fatal", setErrorsAreFatal) &&
                    resolve(library, "icalerror_set_error_state", setErrorState) &&
                    resolve(library, "icalparser_new", table->newParser) &&
                    resolve(library, "icalparser_set_gen_data", table->setParserData) &&
                    resolve(library, "icalparser_get_line", table->getLine) &&
                    resolve(library, "icalparser_add_line", table->addLine) &&
                    resolve(library, "icalcomponent_new", table->newComponent) &&
                    resolve(library, "icalparser_free", table->freeParser) &&
                    resolve(library, "icalcomponent_free", table->freeComponent) &&
                    resolve(library, "icalcomponent_isa", table->componentKind) &&
                    resolve(library, "icalcomponent_get_first_component", table->firstComponent) &&
                    resolve(library, "icalcomponent_get_next_component", table->nextComponent) &&
                    resolve(library, "icalcomponent_get_first_property", table->firstProperty) &&
                    resolve(library, "icalcomponent_get_next_property", table->nextProperty) &&
                    resolve(library, "icalcomponent_as_ical_string_r", table->componentText) &&
                    resolve(library, "icalmemory_free_buffer", table->freeText) &&
                    resolve(library, "icalcomponent_new_clone", table->cloneComponent) &&
                    resolve(library, "icalcomponent_add_component", table->addComponent) &&
                    resolve(library, "icalcomponent_remove_component", table->removeComponent) &&
                    resolve(library, "icalproperty_get_x_name", table->xName) &&
                    resolve(library, "icalproperty_get_x", table->xValue) &&
                    resolve(library, "icaltimezone_new", table->newTimezone) &&
                    resolve(library, "icaltimezone_set_component", table->setTimezoneComponent) &&
                    resolve(library, "icalproperty_get_tzid", table->tzidProperty) &&
                    resolve(library, "icalproperty_isa", table->propertyKind) &&
                    resolve(library, "icalproperty_get_tzoffsetfrom", table->offsetFrom) &&
                    resolve(library, "icalproperty_get_tzoffsetto", table->offsetTo) &&
                    resolve(library, "icaltimezone_get_builtin_timezone", table->systemTimezone) &&
                    resolve(library, "icaltimezone_get_component", table->timezoneComponent) &&
                    resolve(library, "icaltimezone_get_utc_timezone", utcTimezone) &&
                    resolve(library, "icalproperty_get_first_parameter", table->firstParameter) &&
                    resolve(library, "icalparameter_get_tzid", table->tzid) &&
                    resolve(library, "icalparameter_get_partstat", table->partstat) &&
                    resolve(library, "icalparameter_get_range", table->range) &&
                    resolve(library, "icalproperty_get_dtstart", table->dtstart) &&
                    resolve(library, "icalproperty_get_dtend", table->dtend) &&
                    resolve(library, "icalproperty_get_duration", table->duration) &&
                    resolve(library, "icalproperty_get_recurrenceid", table->recurrenceId) &&
                    resolve(library, "icalproperty_get_value", table->value) &&
                    resolve(library, "icalvalue_get_datetimedate", table->dateTimeValue) &&
                    resolve(library, "icalproperty_get_rdate", table->rdate) &&
                    resolve(library, "icalproperty_get_rrule", table->rrule) &&
                    resolve(library, "icalproperty_get_status", table->status) &&
                    resolve(library, "icalproperty_get_uid", table->uid) &&
                    resolve(library, "icalproperty_get_summary", table->summary) &&
                    resolve(library, "icalproperty_get_location", table->location) &&
                    resolve(library, "icalproperty_get_description", table->description) &&
                    resolve(library, "icalproperty_get_url", table->url) &&
                    resolve(library, "icalproperty_get_attendee", table->attendee) &&
                    resolve(library, "icalproperty_get_xlicerror", table->parseError) &&
                    resolve(library, "icaltime_is_utc", table->isUtc) &&
                    resolve(library, "icaltime_as_timet_with_zone", table->asTimetWithZone) &&
                    resolve(library, "icalrecur_iterator_new", table->newIterator) &&
                    resolve(library, "icalrecur_iterator_next", table->nextInstance) &&
                    resolve(library, "icalrecur_iterator_free", table->freeIterator);
    // Up to here no libical function has been called and stderr is untouched, so a failed load
    // leaves the process's settings as they were.
    if (!complete) return nullptr;
    // Bad input must neither abort the process nor print anything. libical prints some parser
    // warnings on stdio's stderr whatever its error settings, and the helper itself writes
    // descriptor 2 directly, so that stream is replaced by one that drops what it is given.
    setErrorsAreFatal(0);
    // What libical's own parse functions set around each parse, here set once: that setting is
    // process-wide, and reader threads must not write it (they parse line by line instead).
    setErrorState(ICAL_MALFORMEDDATA_ERROR, ICAL_ERROR_NONFATAL);
    // libical sets up its zone table on first use without a lock; every conversion checks for
    // it. Set up here, before any reader thread exists, it is only read from then on.
    utcTimezone();
    // With no write function given, glibc discards the output and reports it as written. This
    // affects everything in the process that prints through stdio's stderr, not libical alone. If
    // the stream cannot be made, the old one stays in place and loading still succeeds.
    if (FILE* sink = fopencookie(nullptr, "w", cookie_io_functions_t{})) stderr = sink;
    return new IcalLibrary(loaded);
}

}  // namespace

const IcalLibrary* icalLibrary() {
    // The language runs this initialization once even when several threads arrive together. A null
    // result is kept like any other, so a failed load is not tried again before the process
    // restarts.
    static const IcalLibrary* table = load();
    return table;
}
