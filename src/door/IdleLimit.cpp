// The idle limit of a remote caller. Nothing else may live in this file: a
// test build links its own definition first and this object is then left out.
#include "door/DoorConsole.h"

extern const int kIdleLimitSeconds = 180;
