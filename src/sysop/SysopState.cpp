/*
 * Holds the sysop menu's single run state; a reset assigns a default-built value.
 */
#include "sysop/Sysop.h"

SysopState gSysop;

void ResetSysopState() { gSysop = SysopState{}; }
