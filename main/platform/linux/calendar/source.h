// A source of calendars (the folders, EDS, Thunderbird): what the store asks each of them. A new
// source is a folder implementing this, one line in the table of sources() and its build entries.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/calendar/ical/window.h"
#include "platform/linux/calendar/source_text.h"
#include "platform/linux/calendar/store_objects.h"

namespace calendar {

class Source {
  public:
    // For the diagnostics.
    virtual const char* name() const = 0;
    // An EKAuthorizationStatus value: full access when its calendars can be read.
    virtual long accessStatus() = 0;
    // Whether asking its access status goes over the session bus, which may start a service:
    // such a source is asked only after those that read the user's files.
    virtual bool asksBus() const { return false; }
    // Creates what access needs, when the request finds no source granting it; on failure, the
    // description of why. Sources without a consent step create nothing.
    virtual std::optional<std::string> createStore() { return std::nullopt; }
    // Its calendars in its own order, each with its account, this source and its location here.
    virtual std::vector<EKCalendar> calendars() = 0;
    // The texts of those of the calendars that are its own, for the window's occurrences.
    virtual std::vector<SourceText> texts(const std::vector<EKCalendar>& calendars,
                                          const ical::Window& window) = 0;

  protected:
    ~Source() = default;
};

// In the store's order, which is that of calendars, accounts and events of equal times.
const std::vector<Source*>& sources();

}  // namespace calendar
