// The capture layer's record, for the capture layer's own modules only:
// every other layer reads it through the operations of Capture.h and changes
// it only through them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/Capture.h"
#include "platform/Files.h"

struct CaptureState {
  // The caller's readable selected areas, in order.
  std::vector<AreaEntry> areaTable;
  // AREA.DAT, open for the whole run, and the length of its records.
  File areaDataFile;
  uint16_t areaRecordLength = 0;
  // Messages captured by the last capture run.
  uint16_t capturedCount = 0;
  // The statistics file was created by this run (only then is it packed).
  bool statsFileCreated = false;
  // The files of the packet the last capture run wrote, by name in the folder.
  std::vector<std::string> qwkPacketFiles;
};

extern CaptureState gCapture;
