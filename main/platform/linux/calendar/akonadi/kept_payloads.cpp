#include "platform/linux/calendar/akonadi/kept_payloads.h"

#include <algorithm>
#include <atomic>

#include "platform/linux/calendar/akonadi/limits.h"
#include "platform/linux/calendar/akonadi/payload.h"
#include "platform/linux/calendar/side_threads.h"

namespace akonadi {

namespace {

// A part read from a file or uncompressed costs some ten microseconds, about what starting a
// thread does; a part in its row as it is, next to nothing.
constexpr size_t workPerThread = 16, threadCap = 8;

bool needsWork(const StoredPart& part) {
    return part.storage == 1 || isCompressed(part.data);
}

// The parts decoded by whichever thread takes the next, until the payloads decoded hold more than
// the total cap. The parts are taken in their order, so where the threads stop before the last,
// those taken hold more than the cap: the part where the total in order first passes it is among
// them, and so is every part before it.
class Decoding {
  public:
    Decoding(std::vector<StoredPart>& parts, int files)
        : parts_(parts), files_(files), payloads_(parts.size()) {}

    void drain() {
        for (size_t i; held_ <= payloadTotalCap && (i = next_++) < parts_.size();) {
            payloads_[i] = partPayload(std::move(parts_[i]), files_, payloadCap);
            if (payloads_[i]) held_ += payloads_[i]->size();
        }
    }

    std::vector<std::optional<std::string>> kept() && {
        size_t total = 0;
        for (size_t i = 0; i < payloads_.size(); ++i) {
            if (payloads_[i] && (total += payloads_[i]->size()) > payloadTotalCap) {
                payloads_.resize(i);
                break;
            }
        }
        return std::move(payloads_);
    }

  private:
    std::vector<StoredPart>& parts_;
    int files_;
    std::vector<std::optional<std::string>> payloads_;
    std::atomic<size_t> next_ = 0, held_ = 0;
};

}  // namespace

std::vector<std::optional<std::string>> keptPayloads(std::vector<StoredPart>& parts, int files) {
    size_t work = std::count_if(parts.begin(), parts.end(), needsWork);
    Decoding decoding(parts, files);
    calendar::sideBySide(std::clamp<size_t>(work / workPerThread, 1, threadCap), true,
                         [&](size_t) { decoding.drain(); });
    return std::move(decoding).kept();
}

}  // namespace akonadi
