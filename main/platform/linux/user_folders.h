// The user's folders, by one rule for every backend: HOME, else the password database's entry,
// else the root. The host's folders are those seen from inside the sandbox of a parent shipped as
// a Flatpak or a Snap, where HOME or XDG_DATA_HOME point at the application's private copies.
#pragma once

#include <string>

// The home folder of the process's own environment (inside a Snap, the snap's), as libraries
// such as libpulse find it.
std::string homeFolder();

// Whether the helper runs inside a Flatpak sandbox.
bool inFlatpak();

// The user's real home folder: in a Snap, SNAP_REAL_HOME; otherwise homeFolder() (a Flatpak
// keeps the real one).
std::string hostHome();

// The host's $XDG_DATA_HOME (default ~/.local/share): in a Flatpak, HOST_XDG_DATA_HOME; in a
// Snap, the real home's default; otherwise XDG_DATA_HOME.
std::string hostDataHome();

// The same for $XDG_CONFIG_HOME (default ~/.config), with HOST_XDG_CONFIG_HOME in a Flatpak.
std::string hostConfigHome();
