// printJSON on arbitrary strings: the bytes always parse back, to the same strings where they were
// valid UTF-8; and strings appended to a document piece by piece have the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <utf8proc.h>

#include <nlohmann/json.hpp>

#include "fakes/foundation_fake.h"
#include "output.h"

namespace {

bool validUtf8(const std::string& text) {
    auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t at = 0, size = utf8proc_ssize_t(text.size());
    while (at < size) {
        utf8proc_int32_t codepoint;
        utf8proc_ssize_t length = utf8proc_iterate(bytes + at, size - at, &codepoint);
        if (length < 0) return false;
        at += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Pieces separated by 0xFE, a byte that never occurs in UTF-8.
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFE)
            pieces.emplace_back();
        else
            pieces.back() += char(data[i]);
    }
    nlohmann::json events = nlohmann::json::array();
    for (const auto& piece : pieces)
        events.push_back({{"id", piece + "@0"}, {"title", piece}, {"text", piece}, {"start", 0}});
    fake::resetFoundation();
    printJSON({{"access", pieces[0]}, {"accounts", pieces}, {"events", events}});

    auto document =
        nlohmann::json::parse(fake::standardOutput);  // throws, and so fails, if not JSON
    if (document["accounts"].size() != pieces.size()) std::abort();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!validUtf8(pieces[i])) continue;
        if (document["accounts"][i] != pieces[i] || document["events"][i]["title"] != pieces[i])
            std::abort();
    }
    for (const auto& piece : pieces) {
        std::string appended;
        appendJSONString(appended, piece);
        if (appended !=
            nlohmann::json(piece).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
            std::abort();
    }
    return 0;
}
