/*
 * Presents EDS as a calendar source by passing calls on to the registry check and the calendar and
 * text readers. calendars() fills the UID list that texts() later reads, so it has to run first on
 * the same object.
 */
#include "platform/linux/calendar/eds/source.h"

#include "platform/linux/calendar/eds/calendars.h"
#include "platform/linux/calendar/eds/eds_registry.h"

namespace eds {

namespace {

class Eds final : public calendar::Source {
  public:
    const char* name() const override { return "eds"; }

    long accessStatus() override {
        switch (edsRegistry()) {
            case EdsRegistry::available:
                return EKAuthorizationStatusFullAccess;
            case EdsRegistry::refused:
                return EKAuthorizationStatusDenied;
            case EdsRegistry::absent:
                break;
        }
        return EKAuthorizationStatusNotDetermined;
    }

    bool asksBus() const override { return true; }

    std::vector<EKCalendar> calendars() override { return edsCalendars(*this, uids_); }

    std::vector<calendar::SourceText> texts(const std::vector<EKCalendar>& calendars,
                                            const ical::Window& window) override {
        return edsTexts(calendars, *this, uids_, window);
    }

  private:
    std::vector<std::string> uids_;  // empty for a calendar that lists nothing
};

}  // namespace

calendar::Source& source() {
    // Created at the first call and not destroyed at exit, so references and the source pointers
    // kept in calendars remain valid.
    static auto* eds = new Eds;
    return *eds;
}

}  // namespace eds
