// The read command: the events of a time window and the titles of the user's accounts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/eventkit.h"

// A bound is the whole text read by strtod in the POSIX locale, with no leading white space.
std::optional<double> parseWindowBound(const std::string& text);

// Titles of the account sources, unique by NFC (the first kept as written), sorted by NFC form.
std::vector<std::string> accountTitles(EKEventStore store);

// args: the program path, "read", fromMs, toMs. Ends the process itself: status 1 on a usage
// error, 0 once the document is written.
[[noreturn]] void readCommand(const std::vector<std::string>& args, EKEventStore store);
