// The lines of the key files the desktop's programs write: GLib's key files, GTK's and KDE's
// settings, Mozilla's ini files, libpulse's configuration. "[group]" lines, "key=value" lines and
// comments; what a key given twice means, and which groups count, is each reader's own.
#pragma once

#include <functional>
#include <string_view>

enum class LocaleSuffix { kept, dropped };

struct KeyFileLine {
    enum class Kind { other, group, entry };
    Kind kind = Kind::other;  // other: blank, a comment, or neither a group nor an entry
    std::string_view name;    // a group's name or an entry's key
    std::string_view value;   // an entry's value
};

// One line without its line feed, white space around it, its key and its value left out. A line
// starting with '#' or ';' is a comment; a group's name ends at the first ']'. Dropped, a locale
// or flag suffix in brackets ("Name[de]", "Key[$i]") leaves the key without it.
KeyFileLine keyFileLine(std::string_view line, LocaleSuffix suffix);

// Calls onLine with each line of text, without its line feed.
void forEachLine(std::string_view text, const std::function<void(std::string_view)>& onLine);
