#include "platform/linux/calendar/selection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/linux/calendar/limits.h"
#include "platform/linux/calendar/reader_threads.h"

namespace calendar {

namespace {

// Below this many occurrences one thread sorts them all.
constexpr size_t parallelSortFrom = 1 << 14;
constexpr size_t sortBuckets = 256, sortChunks = 64;

// An object, not a function, so that the sorts take its calls in.
struct Before {
    bool operator()(const EKEventObject& a, const EKEventObject& b) const {
        static const std::string none;
        if (a.start != b.start) return a.start < b.start;
        if (a.end != b.end) return a.end < b.end;
        const auto& x = a.item->identifier;
        const auto& y = b.item->identifier;
        return (x ? *x : none) < (y ? *y : none);
    }
};

// Starts that part the occurrences into buckets of about the same size, taken from an evenly
// spaced sample: what the occurrences are decides them, never the number of threads.
std::vector<double> startSplitters(const std::vector<EKEventObject>& occurrences) {
    std::vector<double> sample;
    size_t step = occurrences.size() / (sortBuckets * 4);
    for (size_t i = 0; i < occurrences.size(); i += step)
        sample.push_back(occurrences[i].start);
    std::sort(sample.begin(), sample.end());
    std::vector<double> splitters;
    for (size_t bucket = 1; bucket < sortBuckets; ++bucket) {
        double start = sample[bucket * sample.size() / sortBuckets];
        if (splitters.empty() || start > splitters.back()) splitters.push_back(start);
    }
    return splitters;
}

}  // namespace

std::optional<ical::Window> windowOf(EKPredicate predicate) {
    double startMs = predicate.startDate * 1000.0;
    double endMs = predicate.endDate * 1000.0;
    if (!std::isfinite(startMs) || !(endMs > startMs)) return std::nullopt;
    return ical::Window{startMs, std::min(endMs, startMs + longestWindowDays * 86400 * 1000.0)};
}

void sortOccurrences(std::vector<EKEventObject>& occurrences) {
    size_t count = occurrences.size();
    if (count < parallelSortFrom)
        return std::stable_sort(occurrences.begin(), occurrences.end(), Before());
    std::vector<double> splitters = startSplitters(occurrences);
    // Each chunk's occurrences are counted into their buckets, then moved there: the chunks in
    // their order and each in its own, so that equal ones (which share a start, and so a bucket)
    // keep their order. Buckets are then sorted side by side.
    size_t buckets = splitters.size() + 1, chunks = sortChunks;
    auto chunkRange = [&](size_t chunk) {
        return std::pair(chunk * count / chunks, (chunk + 1) * count / chunks);
    };
    std::vector<uint16_t> bucketOf(count);
    std::vector<size_t> placed(chunks * buckets);  // counts, then where each chunk's part begins
    onReaderThreads(chunks, [&](size_t chunk) {
        auto [first, last] = chunkRange(chunk);
        for (size_t i = first; i < last; ++i) {
            auto bucket =
                std::upper_bound(splitters.begin(), splitters.end(), occurrences[i].start) -
                splitters.begin();
            bucketOf[i] = uint16_t(bucket);
            ++placed[chunk * buckets + size_t(bucket)];
        }
    });
    std::vector<size_t> bucketStarts(buckets + 1);
    for (size_t bucket = 0, at = 0; bucket < buckets; ++bucket) {
        bucketStarts[bucket] = at;
        for (size_t chunk = 0; chunk < chunks; ++chunk)
            at += std::exchange(placed[chunk * buckets + bucket], at);
        bucketStarts[bucket + 1] = at;
    }
    std::vector<EKEventObject> sorted(count);
    onReaderThreads(chunks, [&](size_t chunk) {
        auto [first, last] = chunkRange(chunk);
        for (size_t i = first; i < last; ++i)
            sorted[placed[chunk * buckets + bucketOf[i]]++] = occurrences[i];
    });
    onReaderThreads(buckets, [&](size_t bucket) {
        std::stable_sort(sorted.begin() + ptrdiff_t(bucketStarts[bucket]),
                         sorted.begin() + ptrdiff_t(bucketStarts[bucket + 1]), Before());
    });
    occurrences.swap(sorted);
}

}  // namespace calendar
