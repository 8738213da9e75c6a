// The payloads kept of a read's parts, decoded side by side: those of the parts up to the one
// that brings their total past its cap, in the parts' order, whichever thread decodes which.
#include "platform/linux/calendar/akonadi/kept_payloads.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include "platform/linux/calendar/akonadi/limits.h"

using namespace akonadi;

namespace {

std::string compressed(const std::string& text) {
    std::string out(text.size() / 2 + 4096, '\0');
    size_t size = 0;
    lzma_ret done = lzma_easy_buffer_encode(
        0, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
        reinterpret_cast<uint8_t*>(out.data()), &size, out.size());
    EXPECT_EQ(done, LZMA_OK);
    out.resize(size);
    return out;
}

TEST(AkonadiKeptPayloads, AreThePartsUpToTheOnePastTheTotalCap) {
    // Forty items of the largest size among many small compressed ones (which take threads) and
    // parts that give nothing: a stream cut short, one uncompressing past the item cap, a file.
    const std::string largest(payloadCap, 'x'), small = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
    const std::string packedLargest = compressed(largest), packedSmall = compressed(small);
    const std::string tooLarge = compressed(largest + "x"), cut = packedSmall.substr(0, 20);
    std::vector<StoredPart> parts;
    std::vector<std::optional<std::string>> expected;
    for (size_t i = 0; i < 400; ++i) {
        if (i % 10 == 3) {
            parts.push_back({1, 0, packedLargest});
            expected.push_back(largest);
        } else if (i % 50 == 7) {
            parts.push_back({1, 0, i % 100 == 7 ? tooLarge : cut});
            expected.push_back(std::nullopt);
        } else if (i % 50 == 9) {
            parts.push_back({1, 1, "1234_r0"});
            expected.push_back(std::nullopt);
        } else {
            parts.push_back({1, 0, i % 2 ? packedSmall : small});
            expected.push_back(small);
        }
    }
    size_t total = 0, kept = 0;
    while (kept < expected.size() &&
           (total += expected[kept] ? expected[kept]->size() : 0) <= payloadTotalCap)
        ++kept;
    ASSERT_LT(kept, parts.size());
    expected.resize(kept);
    EXPECT_EQ(keptPayloads(parts, -1), expected);
}

}  // namespace
