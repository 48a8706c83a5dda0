// A remote caller's idle limit of 3 seconds, linked ahead of the library's
// own, so that a run can show the idle end without waiting 3 minutes.
#include "door/DoorConsole.h"

extern const int kIdleLimitSeconds = 3;
