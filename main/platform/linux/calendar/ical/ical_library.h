// libical, opened at run time: the one table of the functions the calendar store calls.
#pragma once

#include <libical/ical.h>

// The types come from libical's own declarations through decltype, which does not evaluate its
// operand, so the program needs the headers to build but does not link to the library. The fields
// have no defaults: only a table from icalLibrary, where all of them were found, may be used.
struct IcalLibrary {
    decltype(&::icalparser_new) newParser;
    // Sets the pointer that getLine passes to the line generator as its data.
    decltype(&::icalparser_set_gen_data) setParserData;
    // The returned line belongs to the caller and is released with freeText.
    decltype(&::icalparser_get_line) getLine;
    // Gives back a component only when a line completes a top-level one, and null otherwise.
    decltype(&::icalparser_add_line) addLine;
    decltype(&::icalcomponent_new) newComponent;
    decltype(&::icalparser_free) freeParser;
    decltype(&::icalcomponent_free) freeComponent;
    decltype(&::icalcomponent_isa) componentKind;
    // The position of this walk is kept in the parent component itself, so a second walk over the
    // same parent disturbs the first, and even reading one component from two threads writes to
    // it.
    decltype(&::icalcomponent_get_first_component) firstComponent;
    decltype(&::icalcomponent_get_next_component) nextComponent;
    decltype(&::icalcomponent_get_first_property) firstProperty;
    decltype(&::icalcomponent_get_next_property) nextProperty;
    // The _r form returns a buffer the caller owns and releases with freeText.
    decltype(&::icalcomponent_as_ical_string_r) componentText;
    decltype(&::icalmemory_free_buffer) freeText;
    decltype(&::icalcomponent_new_clone) cloneComponent;
    // The parent takes ownership of the child.
    decltype(&::icalcomponent_add_component) addComponent;
    // Only detaches the child; the caller must then free it or add it elsewhere.
    decltype(&::icalcomponent_remove_component) removeComponent;
    decltype(&::icalproperty_get_x_name) xName;
    decltype(&::icalproperty_get_x) xValue;
    decltype(&::icaltimezone_new) newTimezone;
    decltype(&::icaltimezone_set_component) setTimezoneComponent;
    decltype(&::icalproperty_get_tzid) tzidProperty;
    decltype(&::icalproperty_isa) propertyKind;
    decltype(&::icalproperty_get_tzoffsetfrom) offsetFrom;
    decltype(&::icalproperty_get_tzoffsetto) offsetTo;
    decltype(&::icaltimezone_get_builtin_timezone) systemTimezone;
    decltype(&::icaltimezone_get_component) timezoneComponent;
    decltype(&::icalproperty_get_first_parameter) firstParameter;
    decltype(&::icalparameter_get_tzid) tzid;
    decltype(&::icalparameter_get_partstat) partstat;
    decltype(&::icalparameter_get_range) range;
    decltype(&::icalproperty_get_dtstart) dtstart;
    decltype(&::icalproperty_get_dtend) dtend;
    decltype(&::icalproperty_get_duration) duration;
    decltype(&::icalproperty_get_recurrenceid) recurrenceId;
    decltype(&::icalproperty_get_value) value;
    decltype(&::icalvalue_get_datetimedate) dateTimeValue;
    decltype(&::icalproperty_get_rdate) rdate;
    decltype(&::icalproperty_get_rrule) rrule;
    decltype(&::icalproperty_get_status) status;
    decltype(&::icalproperty_get_uid) uid;
    decltype(&::icalproperty_get_summary) summary;
    decltype(&::icalproperty_get_location) location;
    decltype(&::icalproperty_get_description) description;
    decltype(&::icalproperty_get_url) url;
    decltype(&::icalproperty_get_attendee) attendee;
    // Reads an XLICERROR property, which libical puts in where it could not parse something.
    decltype(&::icalproperty_get_xlicerror) parseError;
    decltype(&::icaltime_is_utc) isUtc;
    decltype(&::icaltime_as_timet_with_zone) asTimetWithZone;
    decltype(&::icalrecur_iterator_new) newIterator;
    // Returns a null time once the rule has no more instances.
    decltype(&::icalrecur_iterator_next) nextInstance;
    decltype(&::icalrecur_iterator_free) freeIterator;
};

// The table, loaded on first use and kept for good; null when libical or one of its functions is
// missing, and then no item can be read.
const IcalLibrary* icalLibrary();
