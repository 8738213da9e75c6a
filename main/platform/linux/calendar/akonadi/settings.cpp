#include "platform/linux/calendar/akonadi/settings.h"

#include <unistd.h>

#include <climits>
#include <map>
#include <vector>

#include "platform/eventkit.h"
#include "platform/linux/calendar/ical/file.h"
#include "platform/linux/calendar/store_events.h"
#include "platform/linux/desktop/key_file.h"
#include "platform/linux/user_folders.h"

namespace akonadi {

namespace {

std::string configFolder() {
    return hostConfigHome() + "/akonadi";
}

// The value of a key in a group of a settings file; empty when it is not there.
std::string keyValue(const std::string& path, std::string_view group, std::string_view key) {
    std::string found;
    readKeyFile(path, [&](std::string_view inGroup, std::string_view name, std::string_view value) {
        if (inGroup == group && name == key) found = value;
    });
    return found;
}

// An agent type: the resource identifier without its instance number.
std::string agentType(const std::string& identifier) {
    std::string type =
        keyValue(configFolder() + "/agentsrc", "Instances", identifier + "\\AgentType");
    if (!type.empty()) return type;
    size_t digits = identifier.find_last_not_of("0123456789");
    if (digits != std::string::npos && digits + 1 < identifier.size() && identifier[digits] == '_')
        return identifier.substr(0, digits);
    return identifier;
}

}  // namespace

std::string dataFolder() {
    return hostDataHome() + "/akonadi";
}

ServerSettings serverSettings() {
    std::string rc = configFolder() + "/akonadiserverrc";
    std::string driver = keyValue(rc, "%General", "Driver");
    std::string defaultDatabase = dataFolder() + "/akonadi.db";
    if (driver.empty()) driver = ical::readFileStart(defaultDatabase, 1) ? "QSQLITE3" : "QMYSQL";
    if (driver == "QSQLITE3" || driver == "QSQLITE") {
        std::string name = keyValue(rc, driver, "Name");
        return {Driver::sqlite, name.starts_with('/') ? name : defaultDatabase};
    }
    if (driver == "QMYSQL") {
        std::string name = keyValue(rc, "QMYSQL", "Name");
        return {Driver::mysql, name.empty() ? "akonadi" : name};
    }
    return {Driver::unread, {}};
}

std::optional<std::string> mysqlSocket() {
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) != 0) return std::nullopt;
    std::string link = dataFolder() + "/socket-" + host + "-default";
    char target[PATH_MAX];
    ssize_t length = readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || size_t(length) == sizeof target) return std::nullopt;
    return std::string(target, length) + "/mysql.socket";
}

Resource resourceNamed(const std::string& identifier) {
    std::string title = keyValue(configFolder() + "/agent_config_" + identifier, "Agent", "Name");
    Resource resource{title.empty() ? identifier : title, EKSourceTypeLocal};
    std::string type = agentType(identifier);
    if (type == "akonadi_davgroupware_resource" || type == "akonadi_google_resource")
        resource.type = EKSourceTypeCalDAV;
    else if (type == "akonadi_ews_resource")
        resource.type = EKSourceTypeExchange;
    else if (type == "akonadi_birthdays_resource")
        resource.listed = false;
    return resource;
}

std::unordered_set<std::string> ownAddresses() {
    struct Identity {
        std::string id, address, aliases;
    };
    std::map<std::string, Identity, std::less<>> identities;
    std::vector<std::string> order;
    std::string defaultId;
    readKeyFile(hostConfigHome() + "/emailidentities",
                [&](std::string_view group, std::string_view key, std::string_view value) {
                    if (group == "General" && key == "Default Identity") defaultId = value;
                    if (!group.starts_with("Identity #")) return;
                    auto [found, added] = identities.try_emplace(std::string(group));
                    if (added) order.push_back(found->first);
                    if (key == "uoid") found->second.id = value;
                    if (key == "Email Address") found->second.address = value;
                    if (key == "Email Aliases") found->second.aliases = value;
                });
    if (order.empty()) return {};
    // KDE takes the first identity when none is named the default.
    const Identity* chosen = &identities[order.front()];
    for (const auto& [group, identity] : identities)
        if (!defaultId.empty() && identity.id == defaultId) chosen = &identity;
    std::unordered_set<std::string> addresses;
    auto add = [&](std::string_view address) {
        if (std::string key = calendar::addressKey(address); !key.empty())
            addresses.insert(std::move(key));
    };
    add(chosen->address);
    for (size_t begin = 0; begin <= chosen->aliases.size();) {
        size_t end = std::min(chosen->aliases.find(',', begin), chosen->aliases.size());
        add(std::string_view(chosen->aliases).substr(begin, end - begin));
        begin = end + 1;
    }
    return addresses;
}

}  // namespace akonadi
