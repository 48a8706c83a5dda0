// The local year for the date check, alone in its file so that a test build
// can put a clock of another year in its place.
#include "platform/Clock.h"

int CurrentYear() { return ToLocalTime(CalendarTime()).year; }
