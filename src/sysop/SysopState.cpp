#include "sysop/Sysop.h"

bool gReconfigDone = false;
uint16_t gActiveCallerCount = 0;
