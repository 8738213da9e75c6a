/*
 * Builds the path afresh from the environment on each call, treating an empty XDG_CONFIG_HOME as
 * unset.
 */
#include "platform/linux/audio/pulse_places.h"

#include <cstdlib>

#include "platform/linux/user_folders.h"

std::string pulseConfigFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/pulse";
    return homeFolder() + "/.config/pulse";
}
