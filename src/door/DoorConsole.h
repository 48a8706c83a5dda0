// The console side of the door layer, as its own modules share it: the idle
// limit of a remote caller and the watch that key waits and output run.
#pragma once

// Seconds a remote caller may leave a key wait unanswered before the run
// ends with fatal code 7. Defined alone in IdleLimit.cpp so that a test
// build can link a shorter limit in its place.
extern const int kIdleLimitSeconds;

// A hang-up signal ends the call; with the carrier watched, the carrier is
// read (DoorCheckCarrier).
void DoorWatchLine();
