// Thunderbird's profiles: the default profile of each place Thunderbird keeps its profiles.ini.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace thunderbird {

// The folder of the default profile that installs.ini and profiles.ini (their text, either may
// be empty) name, below root: installs.ini's Default first, then an install's Default in
// profiles.ini, then the profile marked Default=1, then the only profile. A relative path with
// an empty, "." or ".." part is not taken: it would name a folder other than one below root.
std::optional<std::string> defaultProfile(const std::string& root, std::string_view installs,
                                          std::string_view profiles);

// The default profiles of ~/.thunderbird, $XDG_CONFIG_HOME/thunderbird, the Flatpak's
// ~/.var/app/org.mozilla.Thunderbird/.thunderbird and the Snap's
// ~/snap/thunderbird/common/.thunderbird, in that order, of the host's home when the helper runs
// in a sandbox; a folder reached twice is listed once.
std::vector<std::string> thunderbirdProfiles();

}  // namespace thunderbird
