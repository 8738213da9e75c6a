// The running checksum of an SQLite -wal, which each frame's header holds as it stands after
// that frame. A step of it is linear in its two sums (modulo 2^32), so what each frame adds can
// be summed apart, side by side, and the running checksum made of those sums in order.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace sqlite {

constexpr size_t frameHeaderSize = 24;

inline uint32_t bigEndian(std::string_view bytes, size_t at) {
    auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(bytes[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// The running checksum over data (a multiple of 8 bytes), in the byte order the -wal's magic
// number names.
struct WalChecksum {
    uint32_t first = 0, second = 0;
    bool bigEndianWords;

    void add(std::string_view data) {
        for (size_t at = 0; at + 8 <= data.size(); at += 8) {
            first += word(data, at) + second;
            second += word(data, at + 4) + first;
        }
    }

    uint32_t word(std::string_view data, size_t at) const {
        uint32_t value = bigEndian(data, at);
        return bigEndianWords ? value : __builtin_bswap32(value);
    }
};

// The sums of each whole frame of frames (the -wal past its header) from none: its header's first
// 8 bytes and its page. Large -wals are summed in parts side by side (calendar/side_threads.h).
std::vector<WalChecksum> frameSums(std::string_view frames, uint32_t pageSize, bool bigEndianWords);

// The running checksum carried over a frame of a page size.
class FrameStep {
  public:
    explicit FrameStep(uint32_t pageSize);

    // The checksum after a frame: before moved on by the frame's steps, plus the frame's own sums.
    WalChecksum after(const WalChecksum& before, const WalChecksum& own) const {
        return {first_[0] * before.first + first_[1] * before.second + own.first,
                second_[0] * before.first + second_[1] * before.second + own.second,
                before.bigEndianWords};
    }

  private:
    // Each sum after the steps as a multiple of the first and the second sum before them.
    uint32_t first_[2] = {1, 0}, second_[2] = {0, 1};
};

}  // namespace sqlite
