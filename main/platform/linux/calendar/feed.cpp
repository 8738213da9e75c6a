#include "platform/linux/calendar/feed.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

// A text as libical's parser asks for it: piece by piece, each content line (a line with the
// lines folded into it) checked against the caps once, before its first piece.
struct Lines {
    std::string_view text;
    size_t at = 0;
    size_t lineEnd = 0;        // one past the current physical line's end
    size_t contentEnd = 0;     // one past the current content line's last physical line
    bool endsWithCr = false;   // the current physical line ends with a carriage return alone
    bool lineFeedLeft = true;  // false once no line feed is left after at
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

// Moves to the next content line within the caps, skipping the ones over them and the ones
// nothing reads.
void startContentLine(Lines& lines) {
    while (lines.at < lines.text.size()) {
        bool cr;
        size_t end = physicalEnd(lines, lines.at, cr);
        while (isFolded(lines, end) && end - lines.at <= contentLineCap)
            end = physicalEnd(lines, end, cr);
        while (isFolded(lines, end))  // the rest of a line over the cap, only skipped
            end = physicalEnd(lines, end, cr);
        std::string_view line = lines.text.substr(lines.at, end - lines.at);
        if (line.size() <= contentLineCap && !tooManyParameters(line) && !unused(line)) {
            lines.contentEnd = end;
            return;
        }
        lines.at = end;
    }
}

// libical's line generator: the next piece of the current physical line, at most size - 1 bytes.
char* nextPiece(char* out, size_t size, void* data) {
    auto& lines = *static_cast<Lines*>(data);
    if (lines.at >= lines.contentEnd) startContentLine(lines);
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

}  // namespace

icalcomponent* parseFile(const IcalLibrary& ical, std::string_view text) {
    std::string copy;
    if (text.find('\0') != std::string_view::npos) text = copy = withoutNul(text);
    Lines lines{text};
    icalparser* parser = ical.newParser();
    if (!parser) return nullptr;
    ical.setParserData(parser, &lines);
    icalcomponent* top = ical.parse(parser, nextPiece);
    ical.freeParser(parser);
    return top;
}
