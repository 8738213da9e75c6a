#include "output.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <utf8proc.h>

#include "platform/foundation.h"

void printJSON(const nlohmann::json& document) {
    // Bad UTF-8 cannot come from the store, but if it ever does it is replaced, never thrown.
    writeStandardOutput(document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

namespace {

constexpr size_t pieceSize = 1 << 20;

// The length of the well-formed UTF-8 sequence at the start of text (which starts with a byte
// of 0x80 or more), or 0 when it is not one: utf8proc takes exactly what JSON strings may hold.
size_t sequenceLength(std::string_view text) {
    utf8proc_int32_t codepoint;
    utf8proc_ssize_t length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                         utf8proc_ssize_t(text.size()), &codepoint);
    return length > 0 ? size_t(length) : 0;
}

void appendEscape(std::string& document, unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    switch (c) {
        case '"':
            document += "\\\"";
            break;
        case '\\':
            document += "\\\\";
            break;
        case '\b':
            document += "\\b";
            break;
        case '\f':
            document += "\\f";
            break;
        case '\n':
            document += "\\n";
            break;
        case '\r':
            document += "\\r";
            break;
        case '\t':
            document += "\\t";
            break;
        default:
            document += "\\u00";
            document += hex[c >> 4];
            document += hex[c & 15];
    }
}

// Whether none of the eight bytes at text needs a look of its own: no control character, quote,
// backslash or byte of a multi-byte sequence.
bool plainWord(const char* text) {
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    std::uint64_t word;
    std::memcpy(&word, text, sizeof word);
    auto anyZero = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
    std::uint64_t controls = (word - 0x20 * ones) & ~word & highs;
    return !((word & highs) | controls | anyZero(word ^ ('"' * ones)) |
             anyZero(word ^ ('\\' * ones)));
}

// Appends the escaped text without its quotes; false, with nothing appended, when the text is
// not valid UTF-8.
bool appendEscaped(std::string& document, std::string_view text) {
    size_t start = document.size();
    size_t copied = 0;  // text before this is in the document
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (i + 8 <= text.size() && plainWord(text.data() + i)) {
            i += 8;
        } else if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
        } else if (c >= 0x80) {
            size_t length = sequenceLength(text.substr(i));
            if (length == 0) {
                document.resize(start);
                return false;
            }
            i += length;
        } else {
            document.append(text.substr(copied, i - copied));
            appendEscape(document, c);
            copied = ++i;
        }
    }
    document.append(text.substr(copied));
    return true;
}

}  // namespace

void writeWhenFull(std::string& document) {
    if (document.size() < pieceSize) return;
    writeStandardOutput(document);
    document.clear();
}

void appendJSONString(std::string& document, std::string_view text) {
    appendJSONString(document, std::span(&text, 1));
}

void appendJSONString(std::string& document, std::span<const std::string_view> parts) {
    size_t quote = document.size();
    document += '"';
    for (std::string_view part : parts) {
        if (appendEscaped(document, part)) continue;
        // Not from the store, which hands out valid UTF-8 only; replaced as printJSON replaces
        // it.
        document.resize(quote);
        std::string joined;
        for (std::string_view piece : parts)
            joined += piece;
        document +=
            nlohmann::json(joined).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    document += '"';
}

void appendJSONNumber(std::string& document, double value) {
    nlohmann::json number = jsonNumber(value);
    if (!number.is_number_integer()) {
        document += number.dump();
        return;
    }
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, number.get<std::int64_t>()).ptr;
    document.append(digits, end);
}

void appendJSONBoolean(std::string& document, bool value) {
    document += value ? "true" : "false";
}

void printStatus(std::string_view word) {
    std::string line(word);
    line += '\n';
    writeStandardOutput(line);
}

void fail(std::string_view message) {
    std::string line(message);
    line += '\n';
    writeStandardError(line);
    exitProcess(1);
}

nlohmann::json jsonNumber(double value) {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (std::trunc(value) == value && value >= -limit && value < limit)
        return static_cast<std::int64_t>(value);
    return value;
}
