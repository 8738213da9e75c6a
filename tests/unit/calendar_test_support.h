// Runs a calendar command against the fake store and keeps what it wrote and how it ended.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "fakes/eventkit_fake.h"
#include "fakes/foundation_fake.h"

struct CommandResult {
    std::string standardOutput;
    std::string standardError;
    std::optional<int> exitStatus;  // none when the command returned
};

inline CommandResult runCommand(const std::function<void()>& command) {
    fake::resetFoundation();
    CommandResult result;
    try {
        command();
    } catch (const ProcessExit& exit) {
        result.exitStatus = exit.status;
    }
    result.standardOutput = fake::standardOutput;
    result.standardError = fake::standardError;
    return result;
}
