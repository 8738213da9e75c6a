// What a Thunderbird profile hands the helper, of the kind the first byte picks: prefs.js, a
// pair of installs.ini and profiles.ini (split at the first NUL), or a database and its -wal
// (the database's length in the first four bytes, big-endian). No crash, no hang, no memory past
// what the input can account for.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/calendar/sqlite/snapshot.h"
#include "platform/linux/calendar/thunderbird/prefs.h"
#include "platform/linux/calendar/thunderbird/profiles.h"

using namespace thunderbird;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t split = std::min(input.find('\0'), input.size());
    std::string_view first = input.substr(0, split),
                     second = input.substr(std::min(split + 1, input.size()));
    switch (data[0] % 3) {
        case 0:
            for (const RegisteredCalendar& calendar : registeredCalendars(input))
                if (calendar.id.empty()) std::abort();
            break;
        case 1:
            defaultProfile("/root", first, second);
            break;
        case 2: {
            if (input.size() < 4) break;
            size_t length = size_t(uint8_t(input[0])) << 24 | size_t(uint8_t(input[1])) << 16 |
                            size_t(uint8_t(input[2])) << 8 | uint8_t(input[3]);
            std::string_view rest = input.substr(4);
            std::string_view database = rest.substr(0, std::min(length, rest.size()));
            std::string_view wal = rest.substr(database.size());
            // Every page of the copy comes from one of the two files.
            if (auto image = sqlite::applyWal(sqlite::Image(database.begin(), database.end()), wal);
                image && image->size() > database.size() + wal.size())
                std::abort();
            break;
        }
    }
    return 0;
}
