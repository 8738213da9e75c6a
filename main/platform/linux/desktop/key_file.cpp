#include "platform/linux/desktop/key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/key_file_lines.h"

namespace {

constexpr std::size_t lineLimit = 4096;
constexpr std::size_t fileLimit = 1 << 20;

class Parser {
  public:
    explicit Parser(
        const std::function<void(std::string_view, std::string_view, std::string_view)>& onEntry)
        : onEntry_(onEntry) {}

    void line(std::string_view text) {
        KeyFileLine line = keyFileLine(text, LocaleSuffix::dropped);
        if (line.kind == KeyFileLine::Kind::group) group_ = line.name;
        if (line.kind == KeyFileLine::Kind::entry) onEntry_(group_, line.name, line.value);
    }

  private:
    const std::function<void(std::string_view, std::string_view, std::string_view)>& onEntry_;
    std::string group_;
};

}  // namespace

bool readKeyFile(
    const std::string& path,
    const std::function<void(std::string_view, std::string_view, std::string_view)>& onEntry) {
    // Not blocking: a pipe or a device put there must not hold the reader up.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return false;
    }
    Parser parser(onEntry);
    char buffer[lineLimit];
    std::size_t held = 0, total = 0;
    bool skipping = false;  // within a line too long to keep
    while (total < fileLimit) {
        const ssize_t got =
            read(fd, buffer + held, std::min(sizeof buffer - held, fileLimit - total));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += std::size_t(got);
        const std::size_t end = held + std::size_t(got);
        std::size_t start = 0;
        for (const char* newline; (newline = static_cast<const char*>(
                                       std::memchr(buffer + start, '\n', end - start)));) {
            const std::size_t at = std::size_t(newline - buffer);
            if (!skipping) parser.line(std::string_view(buffer + start, at - start));
            skipping = false;
            start = at + 1;
        }
        held = end - start;
        std::memmove(buffer, buffer + start, held);
        if (held == sizeof buffer) {
            skipping = true;
            held = 0;
        }
    }
    if (!skipping && held > 0) parser.line(std::string_view(buffer, held));
    close(fd);
    return true;
}
