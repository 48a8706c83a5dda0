#include "capture/Capture.h"

std::vector<AreaEntry> gAreaTable;
File gAreaDataFile;
uint16_t gAreaRecordLength = 0;
std::vector<uint8_t> gMessageTextBuffer;
uint16_t gCapturedCount = 0;
bool gStatsFileCreated = false;
