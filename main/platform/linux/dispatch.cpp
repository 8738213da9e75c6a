// The dispatch interface: the main queue, served by the main run loop, and the global queue, which
// works on several threads at once.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/dispatch.h"
#include "platform/linux/runloop.h"

struct dispatch_queue_s {};

dispatch_queue_t dispatch_get_main_queue() {
    static dispatch_queue_s mainQueue;
    return &mainQueue;
}

void dispatch_main() {
    serveMainRunLoop();
}

dispatch_queue_t dispatch_get_global_queue(long, unsigned long) {
    static dispatch_queue_s globalQueue;
    return &globalQueue;
}

namespace {

// Threads that help dispatch_apply, kept for the process's life once started: ending a thread
// and starting another costs the kernel more (its stack given back, every processor's address
// cache flushed) than a reading's share of the work. They are never joined; the process's exit
// ends them where they wait.
class Helpers {
  public:
    // Runs work on the calling thread and on up to count helpers at once; returns when every run
    // has returned.
    void run(size_t count, const std::function<void()>& work) {
        std::unique_lock lock(mutex_);
        // Threads that cannot be started (a parent's limit on processes) mean fewer; with none,
        // the calling thread does all the work.
        try {
            while (threads_.size() < count)
                threads_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
        work_ = &work;
        wanted_ = std::min(count, threads_.size());
        started_ = finished_ = 0;
        ++round_;
        lock.unlock();
        wake_.notify_all();
        work();
        lock.lock();
        done_.wait(lock, [&] { return finished_ == wanted_; });
        work_ = nullptr;
    }

  private:
    void serve() {
        std::unique_lock lock(mutex_);
        for (size_t seen = 0;;) {
            wake_.wait(lock, [&] { return round_ != seen; });
            seen = round_;
            if (started_ == wanted_) continue;
            ++started_;
            const std::function<void()>& work = *work_;
            lock.unlock();
            work();
            lock.lock();
            if (++finished_ == wanted_) done_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void()>* work_ = nullptr;
    size_t round_ = 0, wanted_ = 0, started_ = 0, finished_ = 0;
};

}  // namespace

void dispatch_apply(size_t iterations, dispatch_queue_t, const std::function<void(size_t)>& block) {
    std::atomic<size_t> next = 0;
    std::function<void()> work = [&] {
        for (size_t i; (i = next++) < iterations;)
            block(i);
    };
    size_t threads =
        std::min<size_t>(iterations, std::max(1u, std::thread::hardware_concurrency()));
    static Helpers* const helpers = new Helpers;  // never destroyed: its threads never end
    helpers->run(threads > 0 ? threads - 1 : 0, work);
}
