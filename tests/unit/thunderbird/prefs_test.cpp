// The calendar registry as prefs.js gives it: which calendars are listed, in which order, under
// which name and address.
#include "platform/linux/calendar/thunderbird/prefs.h"

#include <gtest/gtest.h>

using namespace thunderbird;

namespace {

// Builds prefs text one line at a time and checks what registeredCalendars makes of it. pref
// writes one registry line, and listed reduces the result to Listed values, whose defaulted
// equality lets whole vectors be compared, so a missing, extra or misplaced calendar fails a case.
// Where order or presence is the point, the cases compare ids alone.
struct Listed {
    std::string id, name, address;
    RegistryKind kind;
    bool operator==(const Listed&) const = default;
};

// Keeps the order of registeredCalendars. The braces fill Listed by position, so the fields must
// stay in step with its declaration.
std::vector<Listed> listed(std::string_view prefs) {
    std::vector<Listed> out;
    for (const RegisteredCalendar& calendar : registeredCalendars(prefs))
        out.push_back({calendar.id, calendar.name, calendar.address, calendar.kind});
    return out;
}

// The value goes in as given, so callers bring their own quotes: "\"storage\"" becomes a string,
// true stays a bare boolean.
std::string pref(std::string_view id, std::string_view key, std::string_view value) {
    return "user_pref(\"calendar.registry." + std::string(id) + "." + std::string(key) + "\", " +
           std::string(value) + ");\n";
}

TEST(ThunderbirdPrefs, KindsAndWhichCalendarsKeepTheirItems) {
    std::string prefs = pref("a", "type", "\"storage\"") + pref("a", "name", "\"Home\"") +
                        pref("b", "type", "\"caldav\"") + pref("b", "cache.enabled", "true") +
                        pref("b", "name", "\"Team\"") + pref("c", "type", "\"caldav\"") +
                        pref("d", "type", "\"ics\"") + pref("d", "cache.enabled", "true") +
                        pref("e", "type", "\"storage\"") + pref("e", "disabled", "true") +
                        pref("f", "type", "\"gdata\"") + pref("f", "cache.enabled", "true") +
                        pref("g", "type", "\"ics\"") + pref("g", "cache.enabled", "false") +
                        pref("h", "type", "\"storage\"") + pref("h", "disabled", "false") +
                        pref("h", "cache.type", "\"storage\"");
    // a and h are listed without cache.enabled because they are storage; b and d need it to be
    // true, so c (unset) and g (false) drop out. e is disabled, and f is left out by its type
    // although it is cached. d and h have no name pref and get an empty name.
    EXPECT_EQ(listed(prefs), (std::vector<Listed>{{"a", "Home", "", RegistryKind::storage},
                                                  {"b", "Team", "", RegistryKind::caldav},
                                                  {"d", "", "", RegistryKind::ics},
                                                  {"h", "", "", RegistryKind::storage}}));
}

TEST(ThunderbirdPrefs, ThunderbirdsOrderFirstThenTheRestById) {
    std::string prefs = "user_pref(\"calendar.list.sortOrder\", \"z  gone y\");\n" +
                        pref("x", "type", "\"storage\"") + pref("y", "type", "\"storage\"") +
                        pref("z", "type", "\"storage\"") + pref("w", "type", "\"storage\"") +
                        pref("", "type", "\"storage\"");  // no id: no calendar
    std::vector<std::string> ids;
    for (const RegisteredCalendar& calendar : registeredCalendars(prefs))
        ids.push_back(calendar.id);
    // z and y follow sortOrder, where the double space adds no entry and gone, which has no prefs,
    // is passed over. w and x are not in it and come by id, although x is written first.
    EXPECT_EQ(ids, (std::vector<std::string>{"z", "y", "w", "x"}));
}

TEST(ThunderbirdPrefs, NamesAndAddressesAsWritten) {
    // prefs.js escapes what a string holds; the identity's address is compared in lower case.
    std::string prefs = pref("a", "type", "\"caldav\"") + pref("a", "cache.enabled", "true") +
                        pref("a", "name", R"("Caf\u00e9 \"Team\" \\ 1")") +
                        pref("a", "imip.identity.key", "\"id2\"") +
                        "user_pref(\"mail.identity.id2.useremail\", \"Me@Example.ORG\");\n" +
                        pref("b", "type", "'storage'") + pref("b", "name", "'Single \\' quoted'") +
                        pref("b", "imip.identity.key", "\"id9\"");
    EXPECT_EQ(listed(prefs),
              (std::vector<Listed>{
                  {"a", "Caf\xc3\xa9 \"Team\" \\ 1", "me@example.org", RegistryKind::caldav},
                  {"b", "Single ' quoted", "", RegistryKind::storage}}));
}

TEST(ThunderbirdPrefs, TextThatIsNotAWholePrefStopsTheReading) {
    // A string left open takes the rest of the file with it; what came before stays.
    std::string prefs = pref("a", "type", "\"storage\"") + "user_pref(\"calendar.registry.b." +
                        "type\", \"storage);\n" + pref("c", "type", "\"storage\"");
    std::vector<std::string> ids;
    for (const RegisteredCalendar& calendar : registeredCalendars(prefs))
        ids.push_back(calendar.id);
    // c is well formed but comes after the open string, so reading must not pick up again at the
    // next line.
    EXPECT_EQ(ids, (std::vector<std::string>{"a"}));
}

}  // namespace
