/*
 * One process-wide object presents Thunderbird as a calendar source, forwarding calendar and text
 * requests to free functions that share its places_.
 */
#include "platform/linux/calendar/thunderbird/source.h"

#include "platform/linux/calendar/thunderbird/calendars.h"

namespace thunderbird {

namespace {

class Thunderbird final : public calendar::Source {
  public:
    const char* name() const override { return "thunderbird"; }

    long accessStatus() override {
        return thunderbirdPresent() ? EKAuthorizationStatusFullAccess
                                    : EKAuthorizationStatusNotDetermined;
    }

    std::vector<EKCalendar> calendars() override { return thunderbirdCalendars(*this, places_); }

    std::vector<calendar::SourceText> texts(const std::vector<EKCalendar>& calendars,
                                            const ical::Window& window) override {
        return thunderbirdTexts(calendars, *this, places_, window);
    }

  private:
    // Starts empty and is touched only through calendars() and texts(), so a texts() call made
    // first hands over an empty list.
    std::vector<ThunderbirdCalendar> places_;
};

}  // namespace

calendar::Source& source() {
    // Never deleted, so the reference stays valid while other statics are destroyed at exit.
    static auto* thunderbird = new Thunderbird;
    return *thunderbird;
}

}  // namespace thunderbird
