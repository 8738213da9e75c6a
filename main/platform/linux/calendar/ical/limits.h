// Every cap of the calendar engine, each beside the README sentence it implements: every file is
// untrusted, and a few kilobytes can ask for unbounded work. Caps count work, never time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ical {

// Documents.

// "A content line of an `.ics` file (with the lines folded into it) longer than 1 MiB, or with
// more than 64 parameters, is left out, and its item is read without that property".
constexpr size_t contentLineCap = 1 << 20;
constexpr unsigned parameterCap = 64;

// "An item of more than 65,536 content lines is left out; the items around it are listed": the
// work of one item stays small.
constexpr size_t itemLineCap = 65536;

// "A document is read up to its first 262,144 content lines of those the store reads (BEGIN and
// END lines and the properties above, each value of a list counting as one line); an item that
// this cuts short is left out, the items before it are listed": what a document's items hold
// stays within a few tens of MiB.
constexpr size_t documentLineCap = 262144;

// Series.

// "A series is expanded from where the window's instances can begin, so its age costs nothing
// (with COUNT it is counted from its first instance): at most 100,000 instances of it are looked
// at"; "its rules together walk at most 100,000 (a second rule gets what the first left)", which
// rulePeriodCap below counts.
constexpr unsigned seriesInstanceCap = 100000;

// "each of its rules takes at most 100,000 steps from where its walk starts (a period, a month of
// days looked through, or a jump over periods its parts exclude), and gives at most 100,000
// instances": a rule that can never produce, or hardly ever, ends there.
constexpr uint64_t rulePeriodCap = 100000;
constexpr uint64_t ruleInstanceCap = 100000;

// "an INTERVAL above 32,767 makes its rule unusable", as it is for libical, which keeps it in 16
// bits: walking 100,000 such periods still stays far inside 64-bit seconds.
constexpr int64_t ruleIntervalCap = 32767;

// Zones.

// "Of a file's VTIMEZONEs the first 100 distinct ones that its items use count".
constexpr unsigned fileZoneCap = 100;

// "a VTIMEZONE with more than 1,000 observances, with a rule more frequent than monthly, with more
// than 25 rules without end, or whose onsets and the rule periods walked to find them add up to
// more than 20,000 is read as if absent": a rule without end costs each conversion past the
// onsets its zone lists the few changes it makes around that time.
constexpr unsigned observanceCap = 1000;
constexpr size_t yearlyRuleCap = 25;
constexpr uint64_t zoneWorkCap = 20000;

// The memory of compiled VTIMEZONEs, which no README sentence lists: definitions that files share
// are compiled once while the zones kept take less than this; later ones are compiled per file.
constexpr size_t compiledZoneBytesCap = 16 << 20;

// The zone database's files, which no README sentence lists: real TZif files are a few KiB, and
// one larger than this is no zone.
constexpr size_t zoneFileCap = 1 << 20;

// The zone database's memory of names, which no README sentence lists: names longer than this are
// no zone's, and of the names the database lacks only so many are remembered (each further one
// is looked for again when met).
constexpr size_t longestZoneName = 255;
constexpr size_t rememberedNameCap = 4096;

}  // namespace ical
