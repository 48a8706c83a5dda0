// The console side of the door layer, as its own modules share it: the idle
// limit of a remote caller and the watch that key waits and output run.
#pragma once

#include <cstdint>

// Seconds a remote caller may leave a key wait unanswered before the run
// ends with fatal code 7. Defined alone in IdleLimit.cpp so that a test
// build can link a shorter limit in its place.
extern const int kIdleLimitSeconds;

// A hang-up signal ends the call; with the carrier watched, the carrier is
// read (DoorCheckCarrier).
void DoorWatchLine();
// DoorWatchLine once the line's output has been gathered for a few
// milliseconds, or at once after a hang-up signal: for output that comes in
// bursts of short strings.
void DoorWatchLineWhenDue();

// True when k is the CR, LF or CR LF that closes the one-key answer before
// it (DoorAnswerKey): the caller's ENTER, not a key of its own.
bool IsAnswerTail(uint8_t k);
