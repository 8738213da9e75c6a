/*
 * Turns the text of a prefs.js into the list of calendars whose items the profile holds. One pass
 * copies the needed prefs into a sorted map, undoing the quoting of strings. The ids are then
 * gathered, first from the sort order and next from the registry keys, and each id is looked up in
 * the map once. An id whose prefs don't describe a usable calendar is dropped at that last step,
 * so the gathering need not check it.
 */
#include "platform/linux/calendar/thunderbird/prefs.h"
#include "platform/linux/calendar/ical/text/text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>

namespace thunderbird {

namespace {

// A pref's value: a string's text, true/false, or a number's digits.
using Prefs = std::map<std::string, std::string, std::less<>>;

// The cast matters: isspace is undefined for a negative char, which a UTF-8 byte can be.
void skipSpace(std::string_view& text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
}

// Three bytes are enough, as the code comes from at most four hex digits. For 0xe9 the two-byte
// branch gives 0xc3 (0xc0 | 3) and 0xa9 (0x80 | 0x29).
void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xc0 | code >> 6);
        out += char(0x80 | (code & 0x3f));
    } else {
        out += char(0xe0 | code >> 12);
        out += char(0x80 | (code >> 6 & 0x3f));
        out += char(0x80 | (code & 0x3f));
    }
}

// A string literal at the start of text, as prefs.js quotes it; nothing when it is not closed.
std::optional<std::string> stringLiteral(std::string_view& text) {
    // The caller has checked that text starts with a quote; front() on an empty view is undefined.
    // Only the same kind of quote closes the literal.
    char quote = text.front();
    std::string out;
    size_t at = 1;
    for (; at < text.size() && text[at] != quote; ++at) {
        if (text[at] != '\\' || at + 1 == text.size()) {
            out += text[at];
            continue;
        }
        char escaped = text[++at];
        size_t digits = escaped == 'u' ? 4 : escaped == 'x' ? 2 : 0;
        // Here at is on the u or x, so the last digit is at + digits and must lie inside text. Too
        // few digits, or one that isn't hex, fall through and leave the letter itself in the
        // result.
        if (digits && at + digits < text.size()) {
            std::string hex(text.substr(at + 1, digits));
            if (hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
                // Lone halves of surrogate pairs become U+FFFD.
                uint32_t code = std::stoul(hex, nullptr, 16);
                appendUtf8(out, code >= 0xd800 && code < 0xe000 ? 0xfffd : code);
                at += digits;
                continue;
            }
        }
        out += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped == 't' ? '\t' : escaped;
    }
    if (at >= text.size()) return std::nullopt;
    // Text moves past the closing quote only on success; an unclosed literal leaves it as it was.
    text.remove_prefix(at + 1);
    return out;
}

// The user_pref lines of prefs.js under the two branches the calendars need.
Prefs readPrefs(std::string_view text) {
    Prefs prefs;
    constexpr std::string_view call = "user_pref(";
    // Each round drops at least the call it found, so the loop ends even when the arguments make
    // no sense.
    for (size_t found; (found = text.find(call)) != std::string_view::npos;) {
        text.remove_prefix(found + call.size());
        skipSpace(text);
        if (text.empty() || (text.front() != '"' && text.front() != '\'')) continue;
        std::optional<std::string> name = stringLiteral(text);
        // With a literal left open there is no telling where the next call starts, so reading
        // stops and keeps the prefs found so far.
        if (!name) break;
        skipSpace(text);
        if (text.empty() || text.front() != ',') continue;
        text.remove_prefix(1);
        skipSpace(text);
        if (text.empty()) break;
        std::optional<std::string> value;
        if (text.front() == '"' || text.front() == '\'') {
            value = stringLiteral(text);
        } else {
            // A bare value ends at the bracket or a space: "true);" gives "true". The min covers
            // text that ends first, where the search returns npos.
            size_t end = std::min(text.find_first_of(") \t\r\n"), text.size());
            value = std::string(text.substr(0, end));
        }
        if (!value) break;
        if (name->starts_with("calendar.") || name->starts_with("mail.identity."))
            prefs.emplace(std::move(*name), std::move(*value));
    }
    return prefs;
}

const std::string* pref(const Prefs& prefs, const std::string& name) {
    auto found = prefs.find(name);
    return found == prefs.end() ? nullptr : &found->second;
}

bool isTrue(const Prefs& prefs, const std::string& name) {
    const std::string* value = pref(prefs, name);
    return value && *value == "true";
}

// Needs a known type; a missing "disabled" counts as enabled, while a missing "cache.enabled"
// counts as no cache.
std::optional<RegisteredCalendar> registered(const Prefs& prefs, const std::string& id) {
    std::string key = "calendar.registry." + id + ".";
    const std::string* type = pref(prefs, key + "type");
    if (!type || isTrue(prefs, key + "disabled")) return std::nullopt;
    RegisteredCalendar calendar{id, RegistryKind::storage, {}, {}};
    if (*type == "caldav") {
        calendar.kind = RegistryKind::caldav;
    } else if (*type == "ics") {
        calendar.kind = RegistryKind::ics;
    } else if (*type != "storage") {
        return std::nullopt;
    }
    // A network calendar without its cache keeps no items in the profile.
    if (calendar.kind != RegistryKind::storage && !isTrue(prefs, key + "cache.enabled"))
        return std::nullopt;
    if (const std::string* name = pref(prefs, key + "name")) calendar.name = *name;
    // Two lookups: the calendar names an identity, such as id1, and mail.identity.id1.useremail
    // holds the address. If either is missing, the address stays empty.
    if (const std::string* identity = pref(prefs, key + "imip.identity.key")) {
        if (const std::string* address = pref(prefs, "mail.identity." + *identity + ".useremail"))
            calendar.address = ical::lowercase(*address);
    }
    return calendar;
}

}  // namespace

std::vector<RegisteredCalendar> registeredCalendars(std::string_view text) {
    Prefs prefs = readPrefs(text);
    std::vector<std::string> ids;
    if (const std::string* order = pref(prefs, "calendar.list.sortOrder")) {
        std::string_view rest = *order;
        while (!rest.empty()) {
            size_t end = std::min(rest.find(' '), rest.size());
            // Two spaces in a row give an empty part, which is no id.
            if (end) ids.emplace_back(rest.substr(0, end));
            // The last id has no space after it, so end + 1 would pass the end of rest;
            // remove_prefix must not.
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    constexpr std::string_view registry = "calendar.registry.";
    // The map is sorted, so the keys with this prefix stand together from lower_bound on, and the
    // ids come out in order.
    for (auto at = prefs.lower_bound(registry);
         at != prefs.end() && at->first.starts_with(registry); ++at) {
        std::string_view rest = std::string_view(at->first).substr(registry.size());
        // An id is one part (Thunderbird's are UUIDs): "<id>.<key>.type" is a key of <id>'s.
        if (!rest.ends_with(".type")) continue;
        // The 5 is the length of ".type": "ab.type" leaves "ab".
        std::string id(rest.substr(0, rest.size() - 5));
        if (id.empty() || id.find('.') != std::string::npos) continue;
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
    }
    std::vector<RegisteredCalendar> calendars;
    std::vector<std::string> taken;
    for (const std::string& id : ids) {
        // The sort order may name an id twice; its first place counts.
        if (std::find(taken.begin(), taken.end(), id) != taken.end()) continue;
        taken.push_back(id);
        if (auto calendar = registered(prefs, id)) calendars.push_back(std::move(*calendar));
    }
    return calendars;
}

}  // namespace thunderbird
