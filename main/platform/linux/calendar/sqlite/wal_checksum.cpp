#include "platform/linux/calendar/sqlite/wal_checksum.h"

#include <algorithm>

#include "platform/linux/calendar/side_threads.h"

namespace sqlite {

std::vector<WalChecksum> frameSums(std::string_view frames, uint32_t pageSize,
                                   bool bigEndianWords) {
    size_t frameSize = frameHeaderSize + pageSize;
    size_t count = frames.size() / frameSize;
    std::vector<WalChecksum> sums(count, WalChecksum{0, 0, bigEndianWords});
    // As the database file is read: a part of some MiB is worth a thread.
    constexpr size_t partBytes = 2 << 20, partCap = 4;
    size_t parts = std::clamp<size_t>(frames.size() / partBytes, 1, partCap);
    calendar::sideBySide(parts, true, [&](size_t part) {
        for (size_t frame = count * part / parts; frame < count * (part + 1) / parts; ++frame) {
            sums[frame].add(frames.substr(frame * frameSize, 8));
            sums[frame].add(frames.substr(frame * frameSize + frameHeaderSize, pageSize));
        }
    });
    return sums;
}

FrameStep::FrameStep(uint32_t pageSize) {
    // A step takes (first, second) to (first + second, first + 2 * second), before its words.
    for (size_t step = 0; step < 1 + pageSize / 8; ++step) {
        uint32_t first[2] = {first_[0] + second_[0], first_[1] + second_[1]};
        second_[0] += first[0];
        second_[1] += first[1];
        first_[0] = first[0];
        first_[1] = first[1];
    }
}

}  // namespace sqlite
