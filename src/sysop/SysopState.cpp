#include "sysop/Sysop.h"

bool gReconfigDone = false;
uint16_t gActiveCallerCount = 0;

void ResetSysopState() {
  gReconfigDone = false;
  gActiveCallerCount = 0;
}
