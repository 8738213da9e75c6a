/*
 * Splits key file text at line feeds and sorts single lines into groups, entries and the rest; the
 * results are views that own no text, so the text must outlive them.
 */
#include "platform/linux/key_file_lines.h"

#include <algorithm>

#include "platform/linux/calendar/ical/text/text.h"

KeyFileLine keyFileLine(std::string_view line, LocaleSuffix suffix) {
    line = ical::trimmed(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') return {};
    if (line[0] == '[') {
        size_t close = line.find(']');
        if (close == std::string_view::npos) return {};
        return {KeyFileLine::Kind::group, line.substr(1, close - 1), {}};
    }
    // The first '=' splits, so "a=b=c" gives key "a" and value "b=c".
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return {};
    std::string_view key = line.substr(0, equals);
    if (suffix == LocaleSuffix::dropped) key = key.substr(0, key.find('['));
    // Trimmed after the cut, so "Name [de]" leaves "Name".
    key = ical::trimmed(key);
    if (key.empty()) return {};
    return {KeyFileLine::Kind::entry, key, ical::trimmed(line.substr(equals + 1))};
}

void forEachLine(std::string_view text, const std::function<void(std::string_view)>& onLine) {
    while (!text.empty()) {
        size_t end = std::min(text.find('\n'), text.size());
        onLine(text.substr(0, end));
        // The cap covers a last line without a line feed: for "a", end + 1 is 2 but the size 1.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}
