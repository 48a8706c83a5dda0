// The sysop menu and the maintenance of all callers' records.
#pragma once

#include <cstdint>

// The sysop menu's record for the run, changed by the sysop layer alone.
struct SysopState {
  // [F] flagged every caller for the dialog in this run: a second [F] is
  // refused until [D] or [E] has looked a name up.
  bool reconfigDone = false;
  // Callers the last walk of the caller file found in use.
  uint16_t activeCallerCount = 0;
};

extern SysopState gSysop;
// The sysop menu's run state as at process start.
void ResetSysopState();

void SysopMenu();
void DeleteCaller();
bool ForceReconfigAll();
void ListCallers();
void KillInactiveCallers();
void ExamineCallerAreas();
