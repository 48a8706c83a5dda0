// The run driver: the command line, the run sequence with its start-up and
// end of the call, and the end-of-run work it hands down to the fatal path.
#pragma once

#include <cstdint>
#include <string>

#include "base/Fatal.h"
#include "base/Log.h"
#include "base/Run.h"

// Initial values of the run (everything the entry point sets before the
// command line is read).
void SetRunDefaults(const char* argv0);
// Reads the switches. Returns false when /? asked for the usage text.
bool ParseCommandLine(int argc, char** argv);
std::string UsageText();

// Hands the end-of-run work of the layers above the fatal path down to it:
// the fatal message to the caller, console lines, the work files, the area
// file and the caller's record, the host's time, the line.
void InstallRunEndSteps();
// Forms the per-task text and statistics file names once, at start-up.
void FormTaskFileNames();
void AdjustHostTime();
// AdjustHostTime with the minutes spent in the program given, so that the
// restart-file and last-user arithmetic can be driven without a clock.
void AdjustHostTimeBy(int16_t minutesUsed);

void LoadRunSettings();
// The message limit that the caller's remaining time allows at the line's
// speed (500 characters counted per message); a local record (lineSpeed 0)
// keeps the configured limit.
int16_t LineSpeedMessageLimit(uint32_t bytesPerMinute, uint16_t minutesLeft, uint16_t lineSpeed,
                              int16_t configuredLimit);
// Start-up from the door layer's start on, the main menu and the end of the
// call. Never returns.
[[noreturn]] void RunSequence();
void ShowNewCallerHelp();
void WaitSeconds(uint16_t seconds);

// The program's entry point, called from main().
int RuckpakMain(int argc, char** argv);
