// The engine's own reader against libical's parser over the same files: reads the paths given
// on standard input, then parses every file with each, three rounds, on one thread.
//   g++ -O2 -std=c++20 -I main bench/parse_year.cpp \
//     build/main/platform/linux/calendar/ical/libquorvel_ical.a \
//     $(pkg-config --cflags --libs libical) -o build/parse_year
#include <libical/ical.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/linux/calendar/ical/document.h"
#include "texts_named.h"

using namespace ical;

int main() {
    std::vector<std::string> texts = textsNamedOnStandardInput();
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    size_t items = 0;
    Document document;  // its memory used again, as a reader thread's is
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        for (const std::string& text : texts) {
            parseDocument(text, document);
            for (const Calendar& calendar : document.calendars)
                items += calendar.events.size();
        }
        auto ours = Clock::now();
        for (const std::string& text : texts) {
            icalcomponent* top = icalparser_parse_string(text.c_str());
            items += top != nullptr;
            icalcomponent_free(top);
        }
        auto theirs = Clock::now();
        std::printf("%zu files: the engine's reader %.1f ms, libical's parser %.1f ms\n",
                    texts.size(), ms(ours - start), ms(theirs - ours));
    }
    return items == 0;
}
