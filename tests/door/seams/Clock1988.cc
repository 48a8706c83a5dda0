// A machine whose clock was never set: the local year is 1988.
#include "platform/Clock.h"

int CurrentYear() { return 1988; }
