// Standard streams, threads, timers and the process end.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "platform/foundation.h"
#include "platform/linux/idle.h"
#include "platform/linux/runloop.h"
#include "platform/linux/standard_input.h"

namespace {

// Runs before anything can open a descriptor, so that no socket or file of the helper can take
// number 0, 1 or 2 and receive its output.
__attribute__((constructor)) void openClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened != fd && opened >= 0) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
}

// Standard input as the main run loop watches it, once asked for and until its end.
RunLoopDescriptor* watchedInput = nullptr;

// Reads what standard input holds now, once; true at its end, which a read error counts as.
bool readStandardInputOnce() {
    char buffer[256];
    const ssize_t count = read(0, buffer, sizeof buffer);
    return count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN);
}

// Waits until the descriptor takes a write. While the main run loop watches standard input, its
// end is seen in this wait too: a parent that reads no more and closes standard input still
// ends the process.
void awaitRoom(int fd) {
    for (;;) {
        pollfd descriptors[] = {{fd, POLLOUT, 0}, {watchedInput ? 0 : -1, POLLIN, 0}};
        if (poll(descriptors, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (descriptors[1].revents && watchedInput) watchedInput->ready(descriptors[1].revents);
        if (descriptors[0].revents) return;
    }
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // A blocking pipe that polls writable has room for a page, more than a line: the write
        // that follows does not wait.
        if (watchedInput) awaitRoom(fd);
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                // The parent made the pipe non-blocking and has not read it yet: wait for room.
                awaitRoom(fd);
                continue;
            }
            // Nobody is left to read it (the parent ignored SIGPIPE and closed the pipe).
            _exit(1);
        }
        bytes.remove_prefix(size_t(written));
    }
}

}  // namespace

void writeStandardOutput(std::string_view bytes) {
    writeAll(1, bytes);
}

void writeStandardError(std::string_view bytes) {
    writeAll(2, bytes);
}

void readStandardInputToEndOfFile() {
    // What comes is dropped: a small buffer keeps the waiting thread's stack to fewer pages.
    char buffer[256];
    handBackUnusedStack();
    for (;;) {
        ssize_t count = read(0, buffer, sizeof buffer);
        if (count > 0) continue;
        if (count == 0) return;
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
            pollfd input{0, POLLIN, 0};
            poll(&input, 1, -1);
            continue;
        }
        // Any other read error: the pipe is as good as closed.
        return;
    }
}

void readStandardInputToEndOfFileInBackgroundAndNotify(std::function<void()> block) {
    static auto* input = new RunLoopDescriptor;
    input->fd = 0;
    input->ready = [block = std::move(block)](short) {
        if (!readStandardInputOnce()) return;
        removeDescriptor(input);
        watchedInput = nullptr;
        block();
    };
    watchedInput = input;
    addDescriptor(input);
}

bool standardInputEnded() {
    pollfd input{0, POLLIN, 0};
    if (poll(&input, 1, 0) != 1) return false;
    struct stat info;
    if (fstat(0, &info) != 0) return false;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        int pending = 0;
        return (input.revents & POLLHUP) && ioctl(0, FIONREAD, &pending) == 0 && pending == 0;
    }
    if (S_ISREG(info.st_mode)) return lseek(0, 0, SEEK_CUR) >= info.st_size;
    return S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3);  // /dev/null
}

void detachNewThreadWithBlock(std::function<void()> block) {
    std::thread(std::move(block)).detach();
}

void exitProcess(int status) {
    std::fflush(stdout);
    _exit(status);
}

NSTimer scheduledTimerWithTimeInterval(double interval, bool repeats,
                                       std::function<void(NSTimer)> block) {
    auto step =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
    auto* timer = new NSTimerObject{step, repeats, std::move(block), Clock::now() + step};
    addTimer(timer);
    return timer;
}

void invalidate(NSTimer timer) {
    timer->valid = false;
}
