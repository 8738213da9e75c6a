// The writer on arbitrary strings: the bytes always parse back, to the same strings where they were
// valid UTF-8, and they are the bytes nlohmann::json writes for them.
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
    fake::resetFoundation();
    printAccess(pieces[0]);
    std::string accounts = "[";
    for (const auto& piece : pieces) {
        if (accounts.size() > 1) accounts += ',';
        appendJSONString(accounts, piece);
    }
    accounts += ']';

    // Each throws, and so fails, if not JSON.
    auto access = nlohmann::json::parse(fake::standardOutput)["access"];
    auto parsed = nlohmann::json::parse(accounts);
    if (parsed.size() != pieces.size()) std::abort();
    if (validUtf8(pieces[0]) && access != pieces[0]) std::abort();
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (validUtf8(pieces[i]) && parsed[i] != pieces[i]) std::abort();
    for (const auto& piece : pieces) {
        std::string appended;
        appendJSONString(appended, piece);
        if (appended !=
            nlohmann::json(piece).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
            std::abort();
    }
    return 0;
}
