#include "capture/Capture.h"
#include "capture/PendingArchive.h"

std::vector<AreaEntry> gAreaTable;
File gAreaDataFile;
uint16_t gAreaRecordLength = 0;
std::vector<uint8_t> gMessageTextBuffer;
uint16_t gCapturedCount = 0;
bool gStatsFileCreated = false;

void ResetCaptureState() {
  gAreaTable.clear();
  CloseAreaDataFile();
  gAreaDataFile = File{};
  gAreaRecordLength = 0;
  gMessageTextBuffer.clear();
  gCapturedCount = 0;
  gStatsFileCreated = false;
  ForgetCaptureRun();
  gQwkPacketFiles.clear();
  ReleaseArchiveName();
  gArchivePending = false;
  gArchiveName.clear();
}
