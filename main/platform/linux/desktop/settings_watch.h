// Notices changes of the desktop's settings files with inotify, without polling: dconf's user
// database, GTK's settings.ini files and KDE's kdeglobals, in the folders that hold them, so
// that a file replaced by renaming another over it is noticed too.
#pragma once

#include <string>

// An inotify descriptor watching the folders of the settings files under configFolder (or the
// nearest folder above that exists); -1 when inotify cannot be had.
int watchSettingsFiles(const std::string& configFolder);

// Reads the events waiting on the descriptor, follows folders that came or went, and tells
// whether any of them may have changed a settings file.
bool settingsFilesChanged(int fd, const std::string& configFolder);
