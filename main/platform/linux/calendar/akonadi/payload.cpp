#include "platform/linux/calendar/akonadi/payload.h"

#include <algorithm>

#include "platform/linux/calendar/akonadi/limits.h"
#include "platform/linux/calendar/akonadi/lzma_library.h"
#include "platform/linux/calendar/ical/file.h"

namespace akonadi {

namespace {

constexpr std::string_view xzMagic{
    "\xFD"
    "7zXZ\0",
    6};
constexpr size_t longestPartName = 64;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// PARTID_rREVISION, both decimal, as the server names the files it writes.
bool isPartFileName(std::string_view name) {
    size_t split = name.find("_r");
    if (name.size() > longestPartName || split == 0 || split == std::string_view::npos ||
        split + 2 == name.size())
        return false;
    return std::all_of(name.begin(), name.begin() + split, isDigit) &&
           std::all_of(name.begin() + split + 2, name.end(), isDigit);
}

std::optional<std::string> fileContent(std::string_view name, int files, size_t cap) {
    auto paths = partFilePaths(name);
    if (!paths) return std::nullopt;
    std::optional<std::string> content = ical::readFileStart(files, paths->first, cap + 1);
    if (!content) content = ical::readFileStart(files, paths->second, cap + 1);
    return content;
}

}  // namespace

bool isCompressed(std::string_view data) {
    return data.starts_with(xzMagic);
}

std::optional<std::pair<std::string, std::string>> partFilePaths(std::string_view name) {
    if (!isPartFileName(name)) return std::nullopt;
    size_t split = name.find('_');
    std::string folder =
        split == 1 ? "0" + std::string(name.substr(0, 1)) : std::string(name.substr(split - 2, 2));
    return std::pair{folder + "/" + std::string(name), std::string(name)};
}

std::optional<std::string> uncompressed(std::string_view data, size_t cap) {
    const LzmaLibrary* lzma = lzmaLibrary();
    if (!lzma) return std::nullopt;
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma->lzma_stream_decoder(&stream, decoderMemoryCap, 0) != LZMA_OK) return std::nullopt;
    std::string out(std::min<size_t>(std::max<size_t>(data.size() * 4, 4096), cap + 1), '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
    stream.avail_in = data.size();
    lzma_ret status = LZMA_OK;
    size_t filled = 0;
    while (status == LZMA_OK) {
        if (filled == out.size()) {
            if (filled > cap) break;
            out.resize(std::min(out.size() * 2, cap + 1));
        }
        stream.next_out = reinterpret_cast<uint8_t*>(out.data() + filled);
        stream.avail_out = out.size() - filled;
        status = lzma->lzma_code(&stream, LZMA_FINISH);
        filled = out.size() - stream.avail_out;
    }
    lzma->lzma_end(&stream);
    if (status != LZMA_STREAM_END || filled > cap) return std::nullopt;
    out.resize(filled);
    return out;
}

std::optional<std::string> partPayload(StoredPart&& part, int files, size_t cap) {
    std::optional<std::string> payload;
    if (part.storage == 0)
        payload = std::move(part.data);
    else if (part.storage == 1)
        payload = fileContent(part.data, files, cap);
    if (!payload) return std::nullopt;
    if (isCompressed(*payload)) payload = uncompressed(*payload, cap);
    if (!payload || payload->size() > cap) return std::nullopt;
    return payload;
}

}  // namespace akonadi
