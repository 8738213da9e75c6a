// Reads the ini-style settings files of the desktops (GTK's settings.ini, KDE's kdeglobals).
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Calls onEntry with each "key=value" line and the group it is in, both trimmed, the key without
// a locale or flag suffix in brackets. The file is outside input: only a regular file is read,
// and only its first mebibyte; a line of 4 KiB or more is skipped. False when no regular file
// could be opened there.
bool readKeyFile(const std::string& path,
                 const std::function<void(std::string_view group, std::string_view key,
                                          std::string_view value)>& onEntry);
