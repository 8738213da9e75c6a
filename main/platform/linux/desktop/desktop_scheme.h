// The appearance that the desktop's own settings ask for, for where the portal gives none.
#pragma once

#include <cstdint>
#include <string>

// The colour scheme in the portal's terms, 1 (dark) or 2 (light), from the first of these that
// says something, in the order GTK-based toolkits fall back on them: GNOME's color-scheme in
// dconf's user database (not inside a Flatpak, which sees the host's settings only through the
// portal); a GTK 3 or 4 settings.ini naming a theme ending in -dark, or preferring dark themes;
// KDE's kdeglobals (the window background's luminance, or else the colour scheme's name). With
// none of them, light.
std::uint32_t desktopColorScheme(const std::string& configFolder);
