#include "platform/linux/calendar/selection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "platform/linux/calendar/limits.h"
#include "platform/linux/calendar/reader_threads.h"

namespace calendar {

namespace {

// Below this many occurrences one thread sorts them all.
constexpr size_t parallelSortFrom = 1 << 14;
constexpr size_t sortBuckets = 256, sortChunks = 64;

// The runs' occurrences as one sequence, by their place in it.
class Occurrences {
  public:
    explicit Occurrences(const std::vector<StoreEvents>& runs) : runs_(runs) {
        for (const StoreEvents& run : runs) {
            firsts_.push_back(size_);
            size_ += run.events.size();
        }
    }
    size_t size() const { return size_; }

    // Calls visit with each occurrence from place first to before last, in order.
    template <typename Visit>
    void forEach(size_t first, size_t last, Visit visit) const {
        size_t run =
            size_t(std::upper_bound(firsts_.begin(), firsts_.end(), first) - firsts_.begin()) - 1;
        for (size_t at = first; at < last; ++run) {
            // Each text's run lies where its reader put it: the one after next is fetched.
            if (run + 2 < runs_.size()) __builtin_prefetch(runs_[run + 2].events.data());
            const std::vector<EKEventObject>& own = runs_[run].events;
            for (size_t i = at - firsts_[run]; i < own.size() && at < last; ++i, ++at)
                visit(own[i]);
        }
    }

  private:
    const std::vector<StoreEvents>& runs_;
    std::vector<size_t> firsts_;  // where each run begins
    size_t size_ = 0;
};

// Starts that part the occurrences into buckets of about the same size, taken from an evenly
// spaced sample: what the occurrences are decides them, never the number of threads.
std::vector<double> startSplitters(const Occurrences& all) {
    std::vector<double> sample;
    size_t step = all.size() / (sortBuckets * 4);
    for (size_t i = 0; i < all.size(); i += step)
        all.forEach(i, i + 1, [&](const EKEventObject& one) { sample.push_back(one.start); });
    std::sort(sample.begin(), sample.end());
    std::vector<double> splitters;
    for (size_t bucket = 1; bucket < sortBuckets; ++bucket) {
        double start = sample[bucket * sample.size() / sortBuckets];
        if (splitters.empty() || start > splitters.back()) splitters.push_back(start);
    }
    return splitters;
}

// A handle with its occurrence's times and the start of its identifier beside it, so that
// sorting compares them without reaching into the runs and the items (a cache miss each); only
// identifiers that begin alike are reached for.
struct Near {
    double start, end;
    std::array<char, 16> prefix;  // the identifier's first bytes, the rest zero
    EKEvent handle;
};

Near nearOf(EKEvent handle) {
    Near near{handle->start, handle->end, {}, handle};
    if (const auto& identifier = handle->item->identifier)
        identifier->copy(near.prefix.data(), near.prefix.size());
    return near;
}

// An object, not a function, so that the sorts take its calls in.
struct Before {
    bool operator()(const Near& a, const Near& b) const {
        static const std::string none;
        if (a.start != b.start) return a.start < b.start;
        if (a.end != b.end) return a.end < b.end;
        // Byte order, as the strings compare; a zero pads a shorter identifier, which comes first
        // unless the longer one has a zero there too.
        if (int order = std::memcmp(a.prefix.data(), b.prefix.data(), a.prefix.size()))
            return order < 0;
        const auto& x = a.handle->item->identifier;
        const auto& y = b.handle->item->identifier;
        return (x ? *x : none) < (y ? *y : none);
    }
};

// Sorts the handles by their occurrences.
void sortHandles(std::vector<EKEvent>::iterator begin, std::vector<EKEvent>::iterator end) {
    size_t count = size_t(end - begin);
    std::vector<Near> near;
    near.reserve(count);
    // The handles' occurrences, their items and identifiers lie apart: each is fetched a few
    // handles ahead of its turn, the first ones furthest.
    for (size_t i = 0; i < count; ++i) {
        if (i + 16 < count) __builtin_prefetch(begin[i + 16]);
        if (i + 8 < count) __builtin_prefetch(begin[i + 8]->item);
        if (i + 4 < count)
            if (const auto& identifier = begin[i + 4]->item->identifier)
                __builtin_prefetch(identifier->data());
        near.push_back(nearOf(begin[i]));
    }
    std::stable_sort(near.begin(), near.end(), Before());
    for (const Near& one : near)
        *begin++ = one.handle;
}

}  // namespace

std::optional<ical::Window> windowOf(EKPredicate predicate) {
    double startMs = predicate.startDate * 1000.0;
    double endMs = predicate.endDate * 1000.0;
    if (!std::isfinite(startMs) || !(endMs > startMs)) return std::nullopt;
    return ical::Window{startMs, std::min(endMs, startMs + longestWindowDays * 86400 * 1000.0)};
}

std::vector<EKEvent> sortOccurrences(const std::vector<StoreEvents>& runs) {
    Occurrences all(runs);
    size_t count = all.size();
    std::vector<EKEvent> events;
    events.reserve(count);
    if (count < parallelSortFrom) {
        all.forEach(0, count, [&](const EKEventObject& one) { events.push_back(&one); });
        sortHandles(events.begin(), events.end());
        return events;
    }
    std::vector<double> splitters = startSplitters(all);
    auto bucketOf = [&](const EKEventObject& one) {
        return size_t(std::upper_bound(splitters.begin(), splitters.end(), one.start) -
                      splitters.begin());
    };
    // Each chunk's occurrences are counted into their buckets, then placed there: the chunks in
    // their order and each in its own, so that equal ones (which share a start, and so a bucket)
    // keep their order. Buckets are then sorted side by side.
    size_t buckets = splitters.size() + 1, chunks = sortChunks;
    auto first = [&](size_t chunk) { return chunk * count / chunks; };
    std::vector<size_t> placed(chunks * buckets);  // counts, then where each chunk's part begins
    onReaderThreads(chunks, [&](size_t chunk) {
        all.forEach(first(chunk), first(chunk + 1),
                    [&](const EKEventObject& one) { ++placed[chunk * buckets + bucketOf(one)]; });
    });
    std::vector<size_t> bucketStarts(buckets + 1);
    for (size_t bucket = 0, at = 0; bucket < buckets; ++bucket) {
        bucketStarts[bucket] = at;
        for (size_t chunk = 0; chunk < chunks; ++chunk)
            at += std::exchange(placed[chunk * buckets + bucket], at);
        bucketStarts[bucket + 1] = at;
    }
    events.resize(count);
    onReaderThreads(chunks, [&](size_t chunk) {
        all.forEach(first(chunk), first(chunk + 1), [&](const EKEventObject& one) {
            events[placed[chunk * buckets + bucketOf(one)]++] = &one;
        });
    });
    onReaderThreads(buckets, [&](size_t bucket) {
        sortHandles(events.begin() + ptrdiff_t(bucketStarts[bucket]),
                    events.begin() + ptrdiff_t(bucketStarts[bucket + 1]));
    });
    return events;
}

}  // namespace calendar
