// The store's folders: where the root is, what access it grants, and the accounts, calendars and
// item files below it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace folders {

// $XDG_DATA_HOME/calendars, else ~/.local/share/calendars; of the host's data folder when the
// helper runs in a Flatpak or a Snap.
std::string storeRoot();

// An EKAuthorizationStatus value read from the root folder.
long rootAccessStatus(const std::string& root);

// Creates the root and its missing parents with mode 0700; on failure, the description of why.
std::optional<std::string> createRoot(const std::string& root);

// The names of the visible entries of a folder that are folders (wanted = true) or regular files,
// symbolic links followed, in byte order; nothing when the folder cannot be read.
std::vector<std::string> folderEntries(const std::string& folder, bool wanted);

}  // namespace folders
