// A source's texts for a window, fetched on a thread of its own, so that a source that waits on a
// service or reads a database does not hold up reading the files of the sources before it.
#pragma once

#include <optional>
#include <thread>
#include <vector>

#include "platform/linux/calendar/source.h"

namespace calendar {

class Fetch {
  public:
    // Starts at once on a thread of its own when overThread and a thread can be had; otherwise
    // the texts are fetched by take(), on the caller's thread.
    Fetch(Source& source, const std::vector<EKCalendar>& calendars, const ical::Window& window,
          bool overThread);
    Fetch(const Fetch&) = delete;
    Fetch& operator=(const Fetch&) = delete;
    ~Fetch();

    // The texts, once fetched.
    std::vector<SourceText> take();

  private:
    void run();

    Source& source_;
    const std::vector<EKCalendar>& calendars_;
    const ical::Window& window_;
    std::optional<std::vector<SourceText>> texts_;
    std::thread thread_;
};

}  // namespace calendar
