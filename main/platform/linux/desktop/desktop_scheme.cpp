/*
 * Settles on dark or light by asking GNOME, then GTK, then KDE, and taking the first answer. Each
 * reader turns settings files under the configuration folder into dark, light or no answer, and no
 * answer passes the question on. GNOME's value comes from a binary database through gvdbString;
 * the other two readers have readKeyFile call a lambda for each entry and keep what the last
 * usable line said. No answer is cached, so each call reads the files anew.
 */
#include "platform/linux/desktop/desktop_scheme.h"
#include "platform/linux/calendar/ical/text/text.h"
#include "platform/linux/diagnostics.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <optional>
#include <string_view>

#include "platform/linux/desktop/gvdb.h"
#include "platform/linux/desktop/key_file.h"
#include "platform/linux/user_folders.h"

namespace {

constexpr std::uint32_t dark = 1;
constexpr std::uint32_t light = 2;

// Theme and scheme names are ASCII, spelt "-dark", "-Dark", "BreezeDark" and so on.
bool endsWithDark(std::string_view name) {
    // The length test comes first because size() - 5 would wrap round for a shorter name; "dark"
    // alone, four letters, is therefore no match.
    return name.size() >= 5 && ical::sameName(name.substr(name.size() - 5), "-dark");
}

bool containsDark(std::string_view name) {
    for (std::size_t i = 0; i + 4 <= name.size(); ++i)
        if (ical::sameName(name.substr(i, 4), "dark")) return true;
    return false;
}

std::optional<std::uint32_t> gnomeScheme(const std::string& config) {
    // O_NONBLOCK keeps the open from hanging if a FIFO lies at this path; gvdbString then turns
    // down whatever is not a regular file.
    const int fd = open((config + "/dconf/user").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    const auto value = gvdbString(fd, "/org/gnome/desktop/interface/color-scheme");
    close(fd);
    if (value == "prefer-dark") return dark;
    if (value == "prefer-light") return light;
    return std::nullopt;  // "default", or not set
}

// GTK's key files take the last of a key's lines; booleans are true, false, 1 or 0.
std::optional<std::uint32_t> gtkScheme(const std::string& config) {
    // named records that a file said something usable, so that a plain theme or a false preference
    // gives light rather than no answer.
    bool named = false, prefersDark = false;
    for (const char* version : {"/gtk-3.0/settings.ini", "/gtk-4.0/settings.ini"}) {
        // Fresh for each version, so the last line wins within a file but not between files: a
        // dark preference in gtk-3.0 still counts when gtk-4.0 says false.
        std::optional<bool> theme, preference;
        readKeyFile(config + version,
                    [&](std::string_view group, std::string_view key, std::string_view value) {
                        if (group != "Settings") return;
                        if (key == "gtk-theme-name") theme = endsWithDark(value);
                        if (key == "gtk-application-prefer-dark-theme") {
                            if (value == "true" || value == "1") preference = true;
                            if (value == "false" || value == "0") preference = false;
                        }
                    });
        named = named || theme || preference;
        prefersDark = prefersDark || theme == true || preference == true;
    }
    if (prefersDark) return dark;
    if (named) return light;
    return std::nullopt;
}

// The sRGB transfer function for each 8-bit value, worked out when compiling: the helper does
// without libm. x^2.4 is x^2 times the fifth root of x^2, found by Newton's method.
constexpr double linear(int value) {
    const double encoded = value / 255.0;
    if (encoded <= 0.04045) return encoded / 12.92;
    const double base = (encoded + 0.055) / 1.055;
    const double square = base * base;
    // Starting from 1, at or above the root, the steps come down towards it without overshooting;
    // for 255 the square is 1 and the root stays 1.
    double root = 1;
    for (int i = 0; i < 60; ++i) {
        const double fourth = root * root * root * root;
        root -= (fourth * root - square) / (5 * fourth);
    }
    return square * root;
}

constexpr auto linearTable = [] {
    std::array<double, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = linear(i);
    return table;
}();

// "r,g,b", "r,g,b,a" or "#rrggbb", as KDE writes colours.
std::optional<std::array<int, 3>> colourOf(std::string_view text) {
    std::array<int, 3> rgb{};
    if (text.size() == 7 && text[0] == '#') {
        for (int i = 0; i < 3; ++i) {
            const char* start = text.data() + 1 + 2 * i;
            if (std::from_chars(start, start + 2, rgb[i], 16).ptr != start + 2) return std::nullopt;
        }
        return rgb;
    }
    std::size_t count = 0;
    while (!text.empty() && count < 4) {
        const auto comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ')
            part.remove_suffix(1);
        // from_chars leaves value alone when it finds no digits or a number too large for int, so
        // the -1 makes an empty part, as in "1,,2", fail the range test.
        int value = -1;
        if (std::from_chars(part.data(), part.data() + part.size(), value).ptr !=
                part.data() + part.size() ||
            value < 0 || value > 255)
            return std::nullopt;
        // A fourth part, the alpha, must also be a whole number from 0 to 255 but is then dropped.
        if (count < 3) rgb[count] = value;
        ++count;
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        // A comma with nothing after it would otherwise end the loop as if the list were complete,
        // letting "1,2,3," through.
        if (comma != std::string_view::npos && text.empty()) return std::nullopt;
    }
    if (!text.empty() || count < 3) return std::nullopt;
    return rgb;
}

// Dark is a background on which white text stands out more than black text does.
bool darkBackground(const std::array<int, 3>& rgb) {
    const double luminance =
        0.2126 * linearTable[rgb[0]] + 0.7152 * linearTable[rgb[1]] + 0.0722 * linearTable[rgb[2]];
    // Both sides are contrast ratios: white against the background, and the background against
    // black. They meet at a luminance of about 0.179, so grey 117,117,117 (0.178) is dark and
    // 118,118,118 (0.181) is light.
    return (1.05 / (luminance + 0.05)) > ((luminance + 0.05) / 0.05);
}

std::optional<std::uint32_t> kdeScheme(const std::string& config) {
    std::optional<bool> background, schemeName;
    readKeyFile(config + "/kdeglobals",
                [&](std::string_view group, std::string_view key, std::string_view value) {
                    if (group == "Colors:Window" && key == "BackgroundNormal") {
                        const auto rgb = colourOf(value);
                        // A last line that cannot be parsed clears an earlier good one, which
                        // leaves the decision to the scheme's name.
                        background = rgb ? std::optional<bool>(darkBackground(*rgb)) : std::nullopt;
                    }
                    if (group == "General" && key == "ColorScheme")
                        schemeName = containsDark(value);
                });
    if (background) return *background ? dark : light;
    if (schemeName) return *schemeName ? dark : light;
    return std::nullopt;
}

}  // namespace

std::uint32_t desktopColorScheme(const std::string& config) {
    if (!inFlatpak())
        if (auto scheme = gnomeScheme(config)) {
            diagnostics::note("appearance: GNOME's color-scheme in dconf's user database answers");
            return *scheme;
        }
    if (auto scheme = gtkScheme(config)) {
        diagnostics::note("appearance: a GTK settings.ini answers");
        return *scheme;
    }
    if (auto scheme = kdeScheme(config)) {
        diagnostics::note("appearance: kdeglobals answers");
        return *scheme;
    }
    diagnostics::note("appearance: no settings file answers, so light");
    return light;
}
