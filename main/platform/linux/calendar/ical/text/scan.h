// Finding the first byte of a kind in a short text, sixteen bytes at a time where the processor
// tests so many at once: a document's lines and values are short, memchr's call costs as much as
// its search, and find_first_of calls memchr on its set for each byte.
#pragma once

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ical {

#if defined(__SSE2__)
// The first byte from `from` on that `marks` (sixteen bytes in, a bit for each byte out) marks,
// or the text's size, for a text of at least sixteen bytes: what is left past the last whole
// sixteen is tested within the text's last sixteen.
template <typename Marks>
size_t firstMarked(std::string_view text, size_t from, Marks marks) {
    auto at = [&](size_t place) {
        return marks(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + place)));
    };
    size_t size = text.size();
    for (; from + 16 <= size; from += 16)
        if (unsigned mask = at(from)) return from + unsigned(__builtin_ctz(mask));
    if (from >= size) return size;
    unsigned mask = at(size - 16) >> (from - (size - 16));
    return mask ? from + unsigned(__builtin_ctz(mask)) : size;
}
#endif

// The first of the bytes `stops` from `from` on, or the text's size.
template <char... stops>
size_t firstOf(std::string_view text, size_t from) {
#if defined(__SSE2__)
    if (text.size() >= 16)
        return firstMarked(text, from, [](__m128i bytes) {
            __m128i equal = _mm_setzero_si128();
            ((equal = _mm_or_si128(equal, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(stops)))), ...);
            return unsigned(_mm_movemask_epi8(equal));
        });
#endif
    for (; from < text.size(); ++from)
        if (((text[from] == stops) || ...)) return from;
    return text.size();
}

}  // namespace ical
