/*
 * Serves calendars from the folders below the store root, keeping between calls the list of
 * folders that ties each listed calendar to its files.
 */
#include "platform/linux/calendar/folders/source.h"

#include "platform/linux/calendar/folders/calendars.h"
#include "platform/linux/calendar/folders/folders.h"
#include "platform/linux/diagnostics.h"

namespace folders {

namespace {

class Folders final : public calendar::Source {
  public:
    const char* name() const override { return "folders"; }

    long accessStatus() override { return rootAccessStatus(storeRoot()); }

    // The only source with a consent step: the request makes the root.
    std::optional<std::string> createStore() override {
        std::string root = storeRoot();
        // A root that exists but is a plain file (restricted) or unreadable (denied) is left alone
        // too, without an error.
        if (rootAccessStatus(root) != EKAuthorizationStatusNotDetermined) return std::nullopt;
        diagnostics::note("folders: no source grants access, so the request creates " + root);
        return createRoot(root);
    }

    std::vector<EKCalendar> calendars() override { return folderCalendars(*this, folders_); }

    std::vector<calendar::SourceText> texts(const std::vector<EKCalendar>& calendars,
                                            const ical::Window&) override {
        return folderTexts(calendars, *this, folders_);
    }

  private:
    // Filled by calendars() and indexed by a calendar's location, so texts() depends on an earlier
    // calendars() call.
    std::vector<std::string> folders_;
};

}  // namespace

calendar::Source& source() {
    // Never deleted, so the reference stays valid during exit.
    static auto* folders = new Folders;
    return *folders;
}

}  // namespace folders
