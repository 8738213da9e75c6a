// The user's folders as libpulse finds them.
#pragma once

#include <string>

// HOME, else the user database's entry; empty when neither says.
std::string homeFolder();

// $XDG_CONFIG_HOME/pulse, else ~/.config/pulse: where libpulse keeps the cookie.
std::string pulseConfigFolder();
