#include "platform/linux/calendar/akonadi/source.h"

#include "platform/linux/calendar/akonadi/calendars.h"

namespace akonadi {

namespace {

class Akonadi final : public calendar::Source {
  public:
    const char* name() const override { return "akonadi"; }

    long accessStatus() override {
        return akonadiPresent() ? EKAuthorizationStatusFullAccess
                                : EKAuthorizationStatusNotDetermined;
    }

    std::vector<EKCalendar> calendars() override { return akonadiCalendars(*this, places_); }

    std::vector<calendar::SourceText> texts(const std::vector<EKCalendar>& calendars,
                                            const ical::Window&) override {
        return akonadiTexts(calendars, *this, places_);
    }

  private:
    std::vector<Payloads> places_;
};

}  // namespace

calendar::Source& source() {
    static auto* akonadi = new Akonadi;
    return *akonadi;
}

}  // namespace akonadi
