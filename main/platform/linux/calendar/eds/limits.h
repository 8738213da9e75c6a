// The EDS source's deadlines and caps, each beside the README sentence it implements. Deadlines
// bound how long a stuck service can hold a read; EDS's answers themselves are bounded by counts.
#pragma once

#include <chrono>
#include <cstddef>

namespace eds {

// "a read spends 20 seconds on EDS at most": every wait for EDS ends by then.
constexpr auto edsTime = std::chrono::seconds(20);

// Which no README sentence lists: long enough for the bus to start a service and for a registry
// just started to answer, short enough that a stuck bus costs little.
constexpr auto answerTime = std::chrono::seconds(5);

// "The registry gets 5 seconds to list the calendars": EDS answers from memory, so this is only
// reached when it is stuck.
constexpr auto listingTime = std::chrono::seconds(5);

// "a calendar that EDS does not serve within 5 seconds (it can stall loading one) reads as empty,
// and the others are still read": EDS answers from its own copies.
constexpr auto calendarTime = std::chrono::seconds(5);

// Which no README sentence lists: a calendar with more zones than this is not one a person keeps,
// and its items are read without the zones past it.
constexpr size_t calendarZoneCap = 256;

// Documents of about this many content lines: few enough that the engine's caps never cut one,
// many enough that a large calendar keeps the reader threads busy.
constexpr size_t linesPerDocument = 1024;

}  // namespace eds
