/*
 * Holds the capture layer's shared state in one global, with the message text buffer beside it,
 * and gives the menus their edits of the area table. Edits keep each changed entry's new count
 * equal to its high message minus its start.
 */
#include "capture/CaptureState.h"

#include "capture/Capture.h"
#include "capture/PendingArchive.h"

CaptureState gCapture;
std::vector<uint8_t> gMessageTextBuffer;

const std::vector<AreaEntry>& AreaTable() { return gCapture.areaTable; }

void InsertAreaEntry(const AreaEntry& entry) {
  auto at = gCapture.areaTable.begin();
  while (at != gCapture.areaTable.end() && at->number < entry.number) ++at;
  gCapture.areaTable.insert(at, entry);
}

// A position of 0 or past the end leaves the table as it is.
void RemoveAreaEntry(uint16_t position) {
  if (position == 0 || position > gCapture.areaTable.size()) return;
  gCapture.areaTable.erase(gCapture.areaTable.begin() + (position - 1));
}

void ChangeStartMessage(uint16_t number, uint16_t start, bool markForUpdate) {
  for (AreaEntry& entry : gCapture.areaTable) {
    if (entry.number != number) continue;
    entry.startMessage = start;
    // The caller must keep `start` at or below the high message, or the unsigned count wraps: high
    // 5 and start 6 give 65535.
    entry.newCount = static_cast<uint16_t>(entry.highMessage - start);
    // An advance is counted from the start message, so one measured from the old start no longer
    // holds.
    entry.advance = 0;
    if (markForUpdate) entry.updateLastread = 1;
    return;
  }
}

void RaiseHighMessage(uint16_t area, uint16_t number) {
  for (AreaEntry& entry : gCapture.areaTable) {
    if (entry.number != area) continue;
    if (number > entry.highMessage) {
      entry.highMessage = number;
      if (entry.startMessage == 0) entry.startMessage = 1;
      entry.newCount = static_cast<uint16_t>(entry.highMessage - entry.startMessage);
    }
    return;
  }
}

void ClearLastreadMarks() {
  for (AreaEntry& entry : gCapture.areaTable) entry.updateLastread = 0;
}

bool AreaDataFileOpen() { return FileIsOpen(gCapture.areaDataFile); }
uint16_t AreaRecordLength() { return gCapture.areaRecordLength; }
uint16_t CapturedCount() { return gCapture.capturedCount; }
bool StatsFileCreated() { return gCapture.statsFileCreated; }
const std::vector<std::string>& QwkPacketFiles() { return gCapture.qwkPacketFiles; }

void ResetCaptureState() {
  // Must come before the state is replaced, which overwrites the open file's handle.
  CloseAreaDataFile();
  gCapture = CaptureState{};
  gMessageTextBuffer.clear();
  ResetPendingArchive();
}
