// The sysop menu and the maintenance of all callers' records.
#pragma once

#include <cstdint>

extern bool gReconfigDone;
extern uint16_t gActiveCallerCount;
// The sysop menu's run state as at process start.
void ResetSysopState();

void SysopMenu();
void DeleteCaller();
bool ForceReconfigAll();
void ListCallers();
void KillInactiveCallers();
void ExamineCallerAreas();
