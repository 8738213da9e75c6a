#include "platform/linux/calendar/ical/text/content_lines.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/linux/calendar/ical/limits.h"
#include "platform/linux/calendar/ical/text/scan.h"

namespace ical {

namespace {

// What the trimming below stops at, a byte's kinds in one look-up.
enum : unsigned char { blank = 1, lineEnd = 2 };

constexpr auto kinds = [] {
    std::array<unsigned char, 256> table{};
    table[' '] = table['\t'] = blank;
    table['\r'] = table['\n'] = lineEnd;
    return table;
}();

bool is(char c, unsigned char kind) {
    return kinds[static_cast<unsigned char>(c)] & kind;
}

bool isBlank(char c) {
    return is(c, blank);
}

std::string_view withoutLineEnd(std::string_view line) {
    while (!line.empty() && is(line.back(), lineEnd))
        line.remove_suffix(1);
    return line;
}

// Without the blanks at its start.
std::string_view withoutLeadingBlanks(std::string_view text) {
    while (!text.empty() && is(text.front(), blank))
        text.remove_prefix(1);
    return text;
}

// The value without the blanks around it, and without a line end left at its end.
std::string_view valueTrimmed(std::string_view text) {
    text = withoutLeadingBlanks(text);
    while (!text.empty() && is(text.back(), blank | lineEnd))
        text.remove_suffix(1);
    return text;
}

// Up to the first ';' or ':'.
size_t nameLength(std::string_view line) {
    return firstOf<';', ':'>(line, 0);
}

// Where the parameters end: the first ':' outside quotes, or npos; npos too with more parameters
// than the cap. `last` is set to the ';' outside quotes that starts the last of them.
size_t valueStart(std::string_view line, size_t from, size_t& last) {
    unsigned parameters = 0;
    for (size_t i = from; (i = firstOf<':', ';', '"'>(line, i)) < line.size(); ++i) {
        if (line[i] == ':') return i;
        if (line[i] == '"') {
            if ((i = firstOf<'"'>(line, i + 1)) == line.size()) break;
        } else if (++parameters > parameterCap) {
            break;
        } else {
            last = i;
        }
    }
    return std::string_view::npos;
}

// Where the parameters end when the last of them is a TZID without quotes, which libical reads
// up to the line's last colon (or to a semicolon before it), since older exports wrote
// `DTSTART;TZID=GMT+05:30:20240101T090000`: after that colon, else at `colon`. The last parameter
// starts at the ';' at `last` (a parameter after a ';' in quotes has a quote: it is no such TZID).
size_t pastTzidColons(std::string_view line, size_t colon, size_t last) {
    if (firstOf<':'>(line, colon + 1) == line.size()) return colon;
    std::string_view tzid = line.substr(last + 1, colon - last - 1);
    if (tzid.size() < 5 || !sameName(tzid.substr(0, 5), "TZID=") ||
        tzid.find('"') != std::string_view::npos)
        return colon;
    size_t lastColon = colon, semicolon = std::string_view::npos;
    bool quoted = false;
    for (size_t i = colon + 1; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == ':') lastColon = i;
        if (c == ';' && semicolon == std::string_view::npos) semicolon = i;
    }
    if (semicolon < lastColon) return valueStart(line, semicolon, last);
    return lastColon + 1 < line.size() ? lastColon : colon;
}

}  // namespace

size_t ContentLines::physicalEnd(size_t from) {
    if (lineFeedLeft_) {
        size_t feed = firstOf<'\n'>(text_, from);
        if (feed != text_.size()) return feed + 1;
        lineFeedLeft_ = false;
    }
    const void* cr = std::memchr(text_.data() + from, '\r', text_.size() - from);
    return cr ? size_t(static_cast<const char*>(cr) - text_.data()) + 1 : text_.size();
}

bool ContentLines::continues(size_t at) const {
    return at < text_.size() && isBlank(text_[at]);
}

std::string_view ContentLines::unfold(size_t from) {
    if (ends_.size() == 1) return withoutLineEnd(text_.substr(from, ends_[0] - from));
    unfolded_.clear();
    unfolded_.append(withoutLineEnd(text_.substr(from, ends_[0] - from)));
    for (size_t i = 1; i < ends_.size(); ++i) {
        size_t start = ends_[i - 1] + 1;  // past the space or tab that marks the fold
        unfolded_.append(withoutLineEnd(text_.substr(start, ends_[i] - start)));
    }
    return unfolded_;
}

std::optional<ContentLine> ContentLines::next() {
    while (at_ < text_.size()) {
        size_t from = at_;
        size_t end = physicalEnd(from);
        std::string_view line;
        if (!continues(end)) {
            // The most of any text: one physical line, a view into the text.
            at_ = end;
            if (end - from > contentLineCap) continue;
            line = text_.substr(from, end - from);
        } else {
            ends_.assign(1, end);
            while (continues(ends_.back()) && ends_.back() - from <= contentLineCap)
                ends_.push_back(physicalEnd(ends_.back()));
            at_ = ends_.back();
            while (continues(at_))  // the rest of a line over the cap, only skipped
                at_ = physicalEnd(at_);
            if (at_ - from > contentLineCap) continue;
            line = unfold(from);
        }
        line = valueTrimmed(line);
        size_t nameEnd = nameLength(line);
        if (nameEnd == 0 || nameEnd == line.size()) continue;
        lineStart_ = from;
        // The line's end is trimmed already: of the value only its start is left.
        if (line[nameEnd] == ':')  // no parameters
            return ContentLine{
                line.substr(0, nameEnd), {}, withoutLeadingBlanks(line.substr(nameEnd + 1))};
        size_t last = nameEnd;
        size_t colon = valueStart(line, nameEnd, last);
        if (colon != std::string_view::npos) colon = pastTzidColons(line, colon, last);
        if (colon == std::string_view::npos) continue;
        return ContentLine{line.substr(0, nameEnd), line.substr(nameEnd, colon - nameEnd),
                           withoutLeadingBlanks(line.substr(colon + 1))};
    }
    return std::nullopt;
}

std::optional<std::string_view> parameter(std::string_view parameters, std::string_view name) {
    size_t at = 0;
    while (at < parameters.size()) {
        // parameters[at] is the ';' that starts one, which ends at a ';' outside quotes.
        size_t begin = at + 1, end = begin;
        while ((end = firstOf<';', '"'>(parameters, end)) < parameters.size() &&
               parameters[end] == '"') {
            if ((end = firstOf<'"'>(parameters, end + 1)) == parameters.size()) break;
            ++end;
        }
        std::string_view one = parameters.substr(begin, end - begin);
        // Most are written as NAME=value, the name as asked for: compared before the '=' is
        // looked for.
        size_t equals = name.size();
        if (!(one.size() > equals && one[equals] == '=' && sameName(one.substr(0, equals), name))) {
            equals = firstOf<'='>(one, 0);
            if (equals == one.size() || !sameName(valueTrimmed(one.substr(0, equals)), name)) {
                at = end;
                continue;
            }
        }
        std::string_view value = one.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"') {
            size_t close = value.find('"', 1);
            return value.substr(1, (close == std::string_view::npos ? value.size() : close) - 1);
        }
        return value;
    }
    return std::nullopt;
}

}  // namespace ical
