// Window bound parsing against the C library's strtod in the POSIX locale.
#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calendar/read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static locale_t posix = newlocale(LC_ALL_MASK, "POSIX", nullptr);
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto bound = parseWindowBound(text);

    // A command-line argument holds no NUL byte, so such a text is never a whole number.
    bool accepted = !text.empty() && std::memchr(text.data(), 0, size) == nullptr &&
                    !std::strchr(" \t\n\v\f\r", text[0]);
    double value = 0;
    if (accepted) {
        char* end = nullptr;
        value = strtod_l(text.c_str(), &end, posix);
        accepted = end == text.c_str() + size;
    }
    if (accepted != bound.has_value()) std::abort();
    if (accepted &&
        !(std::isnan(value) ? std::isnan(*bound) : std::memcmp(&value, &*bound, sizeof value) == 0))
        std::abort();
    return 0;
}
