#include "platform/linux/calendar/akonadi/source.h"
#include "platform/linux/calendar/eds/source.h"
#include "platform/linux/calendar/folders/source.h"
#include "platform/linux/calendar/source.h"
#include "platform/linux/calendar/thunderbird/source.h"

namespace calendar {

const std::vector<Source*>& sources() {
    static const std::vector<Source*> table{
        &folders::source(),
        &eds::source(),
        &thunderbird::source(),
        &akonadi::source(),
    };
    return table;
}

}  // namespace calendar
