// The content lines of an iCalendar text (RFC 5545 3.1): physical lines unfolded, each split into
// its name, its parameters and its value, within the caps of limits.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/calendar/ical/text/text.h"

namespace ical {

// One content line, as views into the text or into the line's own unfolded copy.
struct ContentLine {
    std::string_view name;        // as written; compared without regard to case
    std::string_view parameters;  // from the first ';' to the ':' that starts the value, or empty
    std::string_view value;       // white space around it left out
};

// Reads the content lines of a text one after another. A physical line ends after a line feed;
// where none is left in the text, after a carriage return, since some servers end lines with that
// alone. A line that starts with a space or a tab continues the one before it. Lines over the
// length or parameter caps, and lines that name nothing, are skipped.
class ContentLines {
  public:
    explicit ContentLines(std::string_view text) : text_(text) {}

    // The next content line, or none at the end of the text. Its views hold until the next call.
    std::optional<ContentLine> next();

    // Where the line next() returned last begins in the text, and where the line after it does.
    size_t lineStart() const { return lineStart_; }
    size_t position() const { return at_; }
    // Goes on at `position`, the start of a physical line that ends with a line feed, past lines
    // whose reading is known: they would have been read as lines of their own.
    void skipTo(size_t position) { at_ = position; }

  private:
    // One past the physical line at `from`.
    size_t physicalEnd(size_t from);
    // Whether the physical line at `at` continues the one before it.
    bool continues(size_t at) const;
    std::string_view unfold(size_t from);

    std::string_view text_;
    size_t at_ = 0, lineStart_ = 0;
    bool lineFeedLeft_ = true;
    std::vector<size_t> ends_;  // one past each physical line of the current content line
    std::string unfolded_;
};

// The value of a parameter of a content line (quotes taken off), or none when it has none. Names
// compare without regard to case.
std::optional<std::string_view> parameter(std::string_view parameters, std::string_view name);

}  // namespace ical
