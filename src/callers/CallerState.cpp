/*
 * Keeps the current caller's state in globals, which one reset returns to their starting values.
 */
#include "callers/CallerFile.h"

CallerConfigRecord gCurrentCaller;
// Negative means no slot, so RereadCallerRecord returns before opening the file.
int16_t gCallerIndex = -1;
uint16_t gRunConfigFlags = 0;
bool gCallerRecordLoaded = false;
bool gCallerNewInRun = false;
bool gCallerPastBanner = false;

void ResetCallerState() {
  gCurrentCaller = CallerConfigRecord{};
  gCallerIndex = -1;
  gRunConfigFlags = 0;
  gCallerRecordLoaded = false;
  gCallerNewInRun = false;
  gCallerPastBanner = false;
}
