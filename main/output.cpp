#include "output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <utf8proc.h>

#include <nlohmann/json.hpp>

#include "platform/foundation.h"

namespace {

constexpr size_t pieceSize = 1 << 20;
// A text this long costs more to copy into the document than a write of its own does.
constexpr size_t copiedTextLimit = 1 << 16;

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

// The length of the maximal ill-formed subsequence at the start of text, which is not valid
// UTF-8: its longest prefix that continuation bytes could complete, at least its first byte.
size_t brokenLength(std::string_view text) {
    size_t needed = utf8proc_utf8class[static_cast<unsigned char>(text[0])];
    if (needed < 3) return 1;
    for (size_t length = std::min(needed - 1, text.size()); length >= 2; --length) {
        std::string completed(text.substr(0, length));
        completed.append(needed - length, '\x80');
        if (sequenceLength(completed) == needed) return length;
    }
    return 1;
}

// Appends the escaped text without its quotes, each maximal ill-formed subsequence replaced.
void appendRepaired(std::string& document, std::string_view text) {
    size_t valid = 0;  // text from here is not yet in the document
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
        } else if (size_t length = sequenceLength(text.substr(i))) {
            i += length;
        } else {
            appendEscaped(document, text.substr(valid, i - valid));
            document += "\xEF\xBF\xBD";
            valid = i += brokenLength(text.substr(i));
        }
    }
    appendEscaped(document, text.substr(valid));
}

}  // namespace

void printAccess(std::string_view state) {
    std::string document = R"({"access":)";
    appendJSONString(document, state);
    document += '}';
    writeStandardOutput(document);
}

void writeWhenFull(std::string& document) {
    if (document.size() < pieceSize) return;
    writeStandardOutput(document);
    document.clear();
}

void appendOrWrite(std::string& document, std::string_view text) {
    if (text.size() < copiedTextLimit && document.size() + text.size() < pieceSize) {
        document += text;
        return;
    }
    if (!document.empty()) writeStandardOutput(document);
    document.clear();
    writeStandardOutput(text);
}

void appendJSONString(std::string& document, std::string_view text) {
    appendJSONString(document, std::span(&text, 1));
}

void appendJSONString(std::string& document, std::span<const std::string_view> parts) {
    size_t quote = document.size();
    document += '"';
    for (std::string_view part : parts) {
        if (appendEscaped(document, part)) continue;
        // Not from the store, which hands out valid UTF-8 only. A sequence may be split between
        // parts, so the joined text is what is repaired.
        document.resize(quote + 1);
        std::string joined;
        for (std::string_view piece : parts)
            joined += piece;
        appendRepaired(document, joined);
        break;
    }
    document += '"';
}

void appendJSONNumber(std::string& document, double value) {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (std::trunc(value) == value && value >= -limit && value < limit) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, std::int64_t(value)).ptr;
        document.append(digits, end);
    } else {
        // Grisu2's digits, as this has always been written; plain shortest digits differ in the
        // last one now and then. NaN and infinities are null.
        document += nlohmann::json(value).dump();
    }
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
