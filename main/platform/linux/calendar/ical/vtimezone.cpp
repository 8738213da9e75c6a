/*
 * Gives a null pointer, no zone, whatever observances it is passed.
 */
#include "platform/linux/calendar/ical/zone.h"

std::shared_ptr<const Zone> compileVtimezone(const std::vector<Observance>&) {
    return nullptr;
}
