// The user's folders as libpulse finds them.
#pragma once

#include <string>

// $XDG_CONFIG_HOME/pulse, else ~/.config/pulse: where libpulse keeps the cookie.
std::string pulseConfigFolder();
