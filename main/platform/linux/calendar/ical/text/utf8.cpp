#include "platform/linux/calendar/ical/text/utf8.h"

#include "platform/linux/calendar/ical/text/scan.h"

namespace ical {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at the start of text, or of its longest well-formed
// prefix as a negative number (at least one byte) when the sequence is broken.
int sequenceLength(std::string_view text) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead == 0) return -1;  // a NUL byte would end the text for C readers of the document
    if (lead < 0x80) return 1;
    int length;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<size_t>(i) >= text.size()) return -i;
        unsigned char next = byte(i);
        bool fits = i == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
        if (!fits) return -i;
    }
    return length;
}

// The length of the run of ASCII bytes other than NUL at the start of text.
size_t plainLength(std::string_view text) {
#if defined(__SSE2__)
    if (text.size() >= 16)
        return firstMarked(text, 0, [](__m128i bytes) {
            __m128i nul = _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
            return unsigned(_mm_movemask_epi8(_mm_or_si128(bytes, nul)));
        });
#endif
    size_t plain = 0;
    while (plain < text.size() && text[plain] != 0 &&
           static_cast<unsigned char>(text[plain]) < 0x80)
        ++plain;
    return plain;
}

}  // namespace

std::string repairUtf8(std::string_view text) {
    // Most text is all plain: it is copied whole.
    size_t plain = plainLength(text);
    if (plain == text.size()) return std::string(text);
    std::string result;
    result.reserve(text.size());
    while (!text.empty()) {
        // Runs of ASCII, the most of any text, are copied at once.
        result.append(text.substr(0, plain));
        text.remove_prefix(plain);
        if (text.empty()) break;
        int length = sequenceLength(text);
        if (length > 0) {
            result.append(text.substr(0, length));
        } else {
            result.append(replacement);
            length = -length;
        }
        text.remove_prefix(length);
        plain = plainLength(text);
    }
    return result;
}

}  // namespace ical
