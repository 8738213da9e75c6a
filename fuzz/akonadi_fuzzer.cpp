// What Akonadi's database rows hand the helper: payload parts (split at each 0x01 byte, the first
// byte of each its storage) made into payloads, inline, named files or xz streams, and joined
// into documents by UID. No crash, no hang, no path out of file_db_data, and no document bytes
// beyond the payloads' own and their line ends.
#include <fcntl.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/calendar/akonadi/documents.h"
#include "platform/linux/calendar/akonadi/limits.h"
#include "platform/linux/calendar/akonadi/payload.h"

using namespace akonadi;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> payloads;
    size_t bytes = 0;
    for (size_t begin = 0; begin < input.size();) {
        size_t end = std::min(input.find('\x01', begin), input.size());
        std::string_view piece = input.substr(begin, end - begin);
        begin = end + 1;
        if (piece.empty()) continue;
        std::string name(piece.substr(1));
        if (auto paths = partFilePaths(name);
            paths && (paths->first.find("..") != std::string::npos ||
                      paths->second.find('/') != std::string::npos || paths->first[0] == '/'))
            std::abort();
        // No file is opened: the folder is not one.
        StoredPart part{0, uint8_t(piece[0]) % 3, std::move(name)};
        if (auto payload = partPayload(std::move(part), -1, payloadCap)) {
            bytes += payload->size() + 2;
            payloads.push_back(std::move(*payload));
        }
    }
    size_t written = 0;
    for (const std::string& document : itemDocuments(std::move(payloads)))
        written += document.size();
    if (written > bytes) std::abort();
    return 0;
}
