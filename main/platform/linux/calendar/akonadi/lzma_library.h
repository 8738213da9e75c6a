// The part of liblzma that reads xz-compressed payloads, opened at run time so that only a read
// of such a payload pays for it.
#pragma once

#include <lzma.h>

#include "platform/linux/library.h"

namespace akonadi {

#define LZMA_FUNCTIONS(X)  \
    X(lzma_stream_decoder) \
    X(lzma_code)           \
    X(lzma_end)

struct LzmaLibrary {
    LZMA_FUNCTIONS(LIBRARY_MEMBER)
};

// Resolved once; null when the library or one of its functions is missing, and then compressed
// payloads are left out.
const LzmaLibrary* lzmaLibrary();

}  // namespace akonadi
