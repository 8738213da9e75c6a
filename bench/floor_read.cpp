// The floor of `read`: the least a program can do for the same document. It lists the store as
// the helper does (accounts, their calendars, and accounts that hold their .ics files
// themselves), opens every item file on its folder's descriptor on as many threads as the helper
// starts (each but the first with a descriptor table of its own, as the helper's), reads each to
// its end into a buffer of its thread's, looks at every byte, and writes the helper's finished
// document, read from the file given, in pieces of a mebibyte.
//   floor_read DOCUMENT     (the store is $XDG_DATA_HOME/calendars, else ~/.local/share/calendars)
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Item {
    int folder;
    std::string name;
};

bool isFolder(int parent, const dirent& entry) {
    if (entry.d_type == DT_DIR) return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
    struct stat info;
    return fstatat(parent, entry.d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

// The folder's .ics files into items, and its visible subfolders opened into folders.
void list(int descriptor, std::vector<Item>& items, std::vector<int>* folders) {
    DIR* folder = fdopendir(dup(descriptor));
    if (!folder) return;
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name[0] == '.') continue;
        if (folders && isFolder(descriptor, *entry)) {
            int sub = openat(descriptor, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0) folders->push_back(sub);
        } else if (name.size() > 4 && name.ends_with(".ics")) {
            items.push_back({descriptor, std::move(name)});
        }
    }
    closedir(folder);
}

std::vector<Item> listStore(const std::string& root) {
    std::vector<Item> items;
    int store = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (store < 0) return items;
    std::vector<int> accounts, calendars;
    list(store, items, &accounts);
    for (int account : accounts)
        list(account, items, &calendars);
    for (int calendar : calendars)
        list(calendar, items, nullptr);
    return items;
}

// Reads each file with one read into the thread's buffer, a short read taken as its end, and
// adds up its bytes.
unsigned long readItems(const std::vector<Item>& items, std::atomic<size_t>& next) {
    std::vector<char> buffer(1 << 16);
    unsigned long sum = 0;
    for (size_t i; (i = next++) < items.size();) {
        int file = openat(items[i].folder, items[i].name.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) continue;
        for (size_t filled = 0;;) {
            ssize_t count = read(file, buffer.data() + filled, buffer.size() - filled);
            if (count <= 0) break;
            for (ssize_t k = 0; k < count; ++k)
                sum += static_cast<unsigned char>(buffer[filled + k]);
            filled += size_t(count);
            if (filled < buffer.size()) break;
            buffer.resize(buffer.size() * 2);
        }
        close(file);
    }
    return sum;
}

// As many as the helper starts: one for each 4 files, at most one per processor and 16.
size_t readerThreads(size_t files) {
    return std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), files / 4 + 1, 16});
}

void writeDocument(const char* path) {
    int document = open(path, O_RDONLY | O_CLOEXEC);
    if (document < 0) {
        std::perror(path);
        std::exit(1);
    }
    std::vector<char> piece(1 << 20);
    ssize_t count;
    while ((count = read(document, piece.data(), piece.size())) > 0)
        for (ssize_t done = 0; done < count;) {
            ssize_t wrote = write(1, piece.data() + done, size_t(count - done));
            if (wrote <= 0) std::exit(1);
            done += wrote;
        }
    close(document);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: floor_read DOCUMENT\n", stderr);
        return 2;
    }
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string root =
        data && *data ? std::string(data) : std::string(std::getenv("HOME")) + "/.local/share";
    std::vector<Item> items = listStore(root + "/calendars");
    std::atomic<size_t> next = 0;
    size_t count = readerThreads(items.size());
    std::vector<unsigned long> sums(count);
    std::vector<std::thread> threads;
    for (size_t t = 1; t < count; ++t)
        threads.emplace_back([&, t] {
            unshare(CLONE_FILES);  // a descriptor table of its own, as the helper's readers take
            sums[t] = readItems(items, next);
        });
    sums[0] = readItems(items, next);
    for (std::thread& thread : threads)
        thread.join();
    unsigned long sum = 0;
    for (unsigned long one : sums)
        sum += one;
    writeDocument(argv[1]);
    return sum == 1 ? 3 : 0;  // the sum is used, so the scan is not left out
}
