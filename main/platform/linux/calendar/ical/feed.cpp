#include "platform/linux/calendar/ical/feed.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/calendar/ical/zone_blocks.h"

namespace {

// A text as libical's parser asks for it: piece by piece, each content line (a line with the
// lines folded into it) checked against the caps once, before its first piece.
struct Lines {
    std::string_view text;
    bool shareZones;   // whether VTIMEZONE blocks go to libical as stubs of shared definitions
    std::string stub;  // lines put in, still to hand on before the text at `at`
    std::vector<const icalcomponent*> definitions;  // what the file's stubs stand for
    size_t handedOn = 0;                            // content lines handed on
    std::vector<std::string> open;                  // the names of the components open at `at`
    bool cutInItem = false;  // the line cap ended the text inside a calendar's component
    size_t at = 0;
    size_t lineEnd = 0;        // one past the current physical line's end
    size_t contentEnd = 0;     // one past the current content line's last physical line
    bool endsWithCr = false;   // the current physical line ends with a carriage return alone
    bool lineFeedLeft = true;  // false once no line feed is left after at
};

// What libical's line generator is given.
struct Feed {
    const IcalLibrary& ical;
    Lines lines;
};

// Where the physical line from `from` ends, as libical reads lines: after a line feed; where none
// is left, after a carriage return, since some servers end lines with that alone.
size_t physicalEnd(Lines& lines, size_t from, bool& endsWithCr) {
    std::string_view rest = lines.text.substr(from);
    endsWithCr = false;
    if (lines.lineFeedLeft) {
        if (size_t feed = rest.find('\n'); feed != std::string_view::npos) return from + feed + 1;
        lines.lineFeedLeft = false;
    }
    size_t cr = rest.find('\r');
    endsWithCr = cr != std::string_view::npos;
    return endsWithCr ? from + cr + 1 : lines.text.size();
}

bool isFolded(const Lines& lines, size_t at) {
    return at < lines.text.size() && (lines.text[at] == ' ' || lines.text[at] == '\t');
}

bool tooManyParameters(std::string_view line) {
    unsigned parameters = 0;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == ':') return false;
        if (c == ';' && ++parameters > parameterCap) return true;
    }
    return false;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == y;
           });
}

// Properties that nothing reads, which libical would still parse and hold: time stamps and
// versions, classification, organizer and attachments, zone names, and every extension.
bool unused(std::string_view line) {
    static constexpr std::string_view names[] = {
        "DTSTAMP",  "CREATED", "LAST-MODIFIED", "SEQUENCE", "PRODID",   "VERSION",
        "CALSCALE", "METHOD",  "TRANSP",        "CLASS",    "PRIORITY", "CATEGORIES",
        "CONTACT",  "COMMENT", "RELATED-TO",    "ATTACH",   "GEO",      "RESOURCES",
        "TZNAME",   "TZURL",   "ORGANIZER"};
    std::string_view name = line.substr(0, std::min(line.find_first_of(";:"), line.size()));
    if (name.size() > 2 && sameName(name.substr(0, 2), "X-")) return true;
    return std::any_of(std::begin(names), std::end(names),
                       [&](std::string_view known) { return sameName(name, known); });
}

// Where the content line from `from` ends, its folded lines with it.
size_t contentLineEnd(Lines& lines, size_t from) {
    bool cr;
    size_t end = physicalEnd(lines, from, cr);
    while (isFolded(lines, end) && end - from <= contentLineCap)
        end = physicalEnd(lines, end, cr);
    while (isFolded(lines, end))  // the rest of a line over the cap, only skipped
        end = physicalEnd(lines, end, cr);
    return end;
}

std::string_view withoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

bool isLine(std::string_view line, std::string_view text) {
    return withoutLineEnd(line) == text;
}

icalcomponent* parseAlone(const IcalLibrary& ical, std::string_view text);

// Hands on a VTIMEZONE block that starts at `at` as the stub of its shared definition, when it
// ends within the text with nothing nested in it.
bool stubZone(const IcalLibrary& ical, Lines& lines, size_t lineEnd) {
    for (size_t from = lineEnd; from < lines.text.size();) {
        size_t end = contentLineEnd(lines, from);
        std::string_view line = lines.text.substr(from, end - from);
        if (isLine(line, "BEGIN:VTIMEZONE")) return false;
        if (isLine(line, "END:VTIMEZONE")) {
            std::string_view block = lines.text.substr(lines.at, end - lines.at);
            const icalcomponent* definition = sharedDefinition(ical, block, parseAlone);
            if (!definition) return false;
            lines.stub = stubOf(lines.definitions.size());
            lines.handedOn += 3;
            lines.definitions.push_back(definition);
            lines.at = lines.contentEnd = end;
            return true;
        }
        from = end;
    }
    return false;
}

// Follows which components are open, as libical nests them.
void keepOpen(Lines& lines, std::string_view line) {
    line = withoutLineEnd(line);
    if (sameName(line.substr(0, 6), "BEGIN:")) lines.open.emplace_back(line.substr(6));
    if (sameName(line.substr(0, 4), "END:") && !lines.open.empty()) lines.open.pop_back();
}

// Ends the text at the line cap: the open components are closed, so that libical keeps what
// came before, and the item that was cut short is marked to be left out.
void cutShort(Lines& lines) {
    lines.cutInItem = lines.open.size() > 1;
    for (auto name = lines.open.rbegin(); name != lines.open.rend(); ++name)
        lines.stub += "END:" + *name + "\r\n";
    lines.at = lines.contentEnd = lines.text.size();
}

// Moves to the next content line within the caps, skipping the ones over them and the ones
// nothing reads, or to the stub of a shared VTIMEZONE.
void startContentLine(const IcalLibrary& ical, Lines& lines) {
    while (lines.at < lines.text.size()) {
        size_t end = contentLineEnd(lines, lines.at);
        std::string_view line = lines.text.substr(lines.at, end - lines.at);
        if (lines.shareZones && isLine(line, "BEGIN:VTIMEZONE") && stubZone(ical, lines, end))
            return;
        if (line.size() <= contentLineCap && !tooManyParameters(line) && !unused(line)) {
            if (++lines.handedOn > fileLineCap) return cutShort(lines);
            keepOpen(lines, line);
            lines.contentEnd = end;
            return;
        }
        lines.at = end;
    }
}

// The next piece of the lines put in for the text: a stub, or the ends of components the line
// cap left open.
char* nextStubPiece(Lines& lines, char* out, size_t size) {
    size_t length = std::min(lines.stub.find('\n') + 1, size - 1);
    std::memcpy(out, lines.stub.data(), length);
    out[length] = '\0';
    lines.stub.erase(0, length);
    return out;
}

// libical's line generator: the next piece of the current physical line, at most size - 1 bytes.
char* nextPiece(char* out, size_t size, void* data) {
    auto& feed = *static_cast<Feed*>(data);
    Lines& lines = feed.lines;
    if (lines.stub.empty() && lines.at >= lines.contentEnd) startContentLine(feed.ical, lines);
    if (!lines.stub.empty()) return nextStubPiece(lines, out, size);
    if (lines.at == lines.text.size()) return nullptr;
    if (lines.at >= lines.lineEnd) lines.lineEnd = physicalEnd(lines, lines.at, lines.endsWithCr);
    size_t count = std::min(lines.lineEnd - lines.at, size - 1);
    std::memcpy(out, lines.text.data() + lines.at, count);
    lines.at += count;
    if (lines.endsWithCr && lines.at == lines.lineEnd) out[count - 1] = '\n';
    out[count] = '\0';
    return out;
}

std::string withoutNul(std::string_view text) {
    std::string copy;
    copy.reserve(text.size());
    for (char c : text) {
        if (c == '\0')
            copy += "\xEF\xBF\xBD";
        else
            copy += c;
    }
    return copy;
}

// What icalparser_parse does, without setting libical's process-wide error state around it: the
// file's top-level components, under one XROOT when there are several.
icalcomponent* parseLines(const IcalLibrary& ical, icalparser* parser) {
    icalcomponent* top = nullptr;
    while (char* line = ical.getLine(parser, nextPiece)) {
        if (icalcomponent* component = ical.addLine(parser, line)) {
            if (top && ical.componentKind(top) != ICAL_XROOT_COMPONENT) {
                if (icalcomponent* root = ical.newComponent(ICAL_XROOT_COMPONENT)) {
                    ical.addComponent(root, top);
                    top = root;
                }
            }
            if (!top)
                top = component;
            else if (ical.componentKind(top) == ICAL_XROOT_COMPONENT)
                ical.addComponent(top, component);
            else
                ical.freeComponent(component);  // no memory for the root of both
        }
        ical.freeText(line);
    }
    return top;
}

// The last component of the last calendar, which the line cap cut short.
void dropLastItem(const IcalLibrary& ical, icalcomponent* top) {
    icalcomponent* calendar = top;
    if (top && ical.componentKind(top) == ICAL_XROOT_COMPONENT)
        for (icalcomponent* c = ical.firstComponent(top, ICAL_VCALENDAR_COMPONENT); c;
             c = ical.nextComponent(top, ICAL_VCALENDAR_COMPONENT))
            calendar = c;
    if (!calendar || ical.componentKind(calendar) != ICAL_VCALENDAR_COMPONENT) return;
    icalcomponent* last = nullptr;
    for (icalcomponent* c = ical.firstComponent(calendar, ICAL_ANY_COMPONENT); c;
         c = ical.nextComponent(calendar, ICAL_ANY_COMPONENT))
        last = c;
    if (!last) return;
    ical.removeComponent(calendar, last);
    ical.freeComponent(last);
}

icalcomponent* parseText(const IcalLibrary& ical, std::string_view text, bool shareZones) {
    std::string copy;
    if (text.find('\0') != std::string_view::npos) text = copy = withoutNul(text);
    Feed feed{ical, {}};
    feed.lines.text = text;
    feed.lines.shareZones = shareZones;
    icalparser* parser = ical.newParser();
    if (!parser) return nullptr;
    ical.setParserData(parser, &feed);
    icalcomponent* top = parseLines(ical, parser);
    ical.freeParser(parser);
    if (feed.lines.cutInItem) dropLastItem(ical, top);
    putDefinitionsBack(ical, top, feed.lines.definitions);
    return top;
}

icalcomponent* parseAlone(const IcalLibrary& ical, std::string_view text) {
    return parseText(ical, text, false);
}

}  // namespace

icalcomponent* parseFile(const IcalLibrary& ical, std::string_view text) {
    return parseText(ical, text, true);
}
