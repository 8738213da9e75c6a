/*
 * Loads the start of a settings file and passes its entries to a callback in file order, carrying
 * the current group from line to line.
 */
#include "platform/linux/desktop/key_file.h"

#include <optional>

#include "platform/linux/calendar/ical/file.h"
#include "platform/linux/key_file_lines.h"

namespace {

constexpr std::size_t lineLimit = 4096;
constexpr std::size_t fileLimit = 1 << 20;

}  // namespace

bool readKeyFile(
    const std::string& path,
    const std::function<void(std::string_view, std::string_view, std::string_view)>& onEntry) {
    const std::optional<std::string> text = ical::readFileStart(path, fileLimit);
    if (!text) return false;
    std::string group;
    forEachLine(*text, [&](std::string_view text) {
        if (text.size() >= lineLimit) return;
        KeyFileLine line = keyFileLine(text, LocaleSuffix::dropped);
        // Entries before the first group line get an empty group; a callback must copy any text it
        // wants to keep.
        if (line.kind == KeyFileLine::Kind::group) group = line.name;
        if (line.kind == KeyFileLine::Kind::entry) onEntry(group, line.name, line.value);
    });
    return true;
}
