// Calendar access: the name of an authorization status, and the request command.
#pragma once

#include <string>

#include "platform/eventkit.h"

// "granted", "notDetermined" or "denied".
std::string accessName(long status);

// Asks the store for full access, waits for the answer and writes {"access": name}; an error from
// the store ends the process through fail.
void requestCommand(EKEventStore store);
