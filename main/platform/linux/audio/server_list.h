// Where the audio backend looks for the user's audio server.
#pragma once

#include <optional>
#include <string>

// The servers to hand libpulse, in the order of its own look-up: the user's socket, then the
// system's. Nothing when that look-up creates nothing and may run as it is: a server is configured
// (PULSE_SERVER, client.conf), or the user's runtime folder is there as libpulse would make it.
// Otherwise libpulse would create that folder just to look in it: $XDG_RUNTIME_DIR/pulse, or
// without XDG_RUNTIME_DIR ~/.config/pulse/<machine id>-runtime and a folder in the temporary one.
std::optional<std::string> serverList();
