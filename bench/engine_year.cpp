// The engine alone over a store's files, on one thread: reads the paths given on standard input,
// then finds the occurrences of 2027 in every file, a number of rounds (the first argument, 3
// unless given), and prints each round's time and what it found.
//   find /tmp/yr -name '*.ics' | sort | build/bench/engine_year
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/calendar/ical/occurrences.h"
#include "texts_named.h"

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    std::vector<std::string> texts = textsNamedOnStandardInput();
    const ical::Window year{1798761600000.0, 1830297600000.0};
    using Clock = std::chrono::steady_clock;
    for (int round = 0; round < rounds; ++round) {
        size_t events = 0, occurrences = 0, textBytes = 0;
        auto start = Clock::now();
        for (const std::string& text : texts) {
            ical::Occurrences read = ical::occurrencesIn(text, year);
            events += read.events.size();
            occurrences += read.list.size();
            for (const ical::Event& event : read.events)
                textBytes += event.identifier.value_or("").size() +
                             event.title.value_or("").size() + event.notes.value_or("").size();
        }
        std::chrono::duration<double, std::milli> took = Clock::now() - start;
        std::printf("%zu files: %zu events, %zu occurrences, %zu bytes of text in %.1f ms\n",
                    texts.size(), events, occurrences, textBytes, took.count());
    }
}
