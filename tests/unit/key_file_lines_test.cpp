// How one line of a key file splits, for every reader of the desktop's key files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/key_file_lines.h"

namespace {

// A bracket at the start decides first: with a closing bracket the line is a group, even with an
// equals sign behind it, and without one it is neither group nor entry. Other lines split at the
// first equals sign, so " Key = a = b \r" gives "Key" and "a = b" with the outer blanks and
// carriage return trimmed.
TEST(KeyFileLine, GroupsEntriesAndTheRest) {
    using Kind = KeyFileLine::Kind;
    // The suffix setting matters for entries such as "Name[de]": kept leaves the bracket in the
    // name, dropped removes it and the blank before it.
    struct Case {
        const char* line;
        LocaleSuffix suffix;
        Kind kind;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"[Data Source]", LocaleSuffix::kept, Kind::group, "Data Source", ""},
        {" \t[Colors:Window] trailing\r", LocaleSuffix::kept, Kind::group, "Colors:Window", ""},
        {"[", LocaleSuffix::kept, Kind::other, "", ""},
        {"[unclosed=1", LocaleSuffix::kept, Kind::other, "", ""},
        {" Key = a = b \r", LocaleSuffix::kept, Kind::entry, "Key", "a = b"},
        {"Name[de]=Pers\xc3\xb6nlich", LocaleSuffix::kept, Kind::entry, "Name[de]",
         "Pers\xc3\xb6nlich"},
        {"ColorScheme [$i] = BreezeDark", LocaleSuffix::dropped, Kind::entry, "ColorScheme",
         "BreezeDark"},
        {"Empty=", LocaleSuffix::kept, Kind::entry, "Empty", ""},
        {" = no key", LocaleSuffix::kept, Kind::other, "", ""},
        {"[de]=only a suffix", LocaleSuffix::kept, Kind::group, "de", ""},
        {"# comment = 1", LocaleSuffix::kept, Kind::other, "", ""},
        {" ; comment = 1", LocaleSuffix::kept, Kind::other, "", ""},
        {"no equals sign", LocaleSuffix::kept, Kind::other, "", ""},
        {"", LocaleSuffix::kept, Kind::other, "", ""},
    };
    for (const Case& c : cases) {
        KeyFileLine line = keyFileLine(c.line, c.suffix);
        EXPECT_EQ(line.kind, c.kind) << c.line;
        EXPECT_EQ(line.name, c.name) << c.line;
        EXPECT_EQ(line.value, c.value) << c.line;
    }
}

// A carriage return stays in the line, since keyFileLine trims it. Blank lines are passed on, a
// last line needs no line feed, and an empty text has no lines.
TEST(KeyFileLine, LinesEndAtLineFeeds) {
    std::vector<std::string> lines;
    forEachLine("a\r\n\nb\nlast", [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, (std::vector<std::string>{"a\r", "", "b", "last"}));
    lines.clear();
    forEachLine("", [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_TRUE(lines.empty());
}

}  // namespace
