// The end of the run as the layers above the fatal path do it, handed down
// at start-up: the work files, the area file and the caller's record before
// the End line, the caller's time given back to the host after it, and the
// line put back last.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/Fatal.h"
#include "base/Run.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "capture/PendingArchive.h"
#include "config/ActivityMarker.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "driver/Driver.h"
#include "platform/Files.h"
#include "platform/Line.h"
#include "platform/Text.h"
#include "qwk/Qwk.h"
#include "rep/Reply.h"

namespace {

// The host's restart record: one block of 2182 bytes, three fields read.
constexpr size_t kRestartRecordSize = 2182;
constexpr size_t kRestartStartTime = 1;   // signed 32, seconds
constexpr size_t kRestartEndTime = 5;     // signed 32, seconds
constexpr size_t kRestartTimeLimit = 17;  // unsigned 32, minutes
// Shorter than this the three fields are not all there: the file is left alone.
constexpr size_t kRestartFieldsEnd = 21;

void AdjustRestartFile(const std::string& name, int16_t minutesUsed) {
  // A buffer on the stack: it cannot fail to be had.
  std::array<uint8_t, kRestartRecordSize> block{};
  File file;
  FileMode mode;
  mode.access = FileAccess::ReadWrite;
  mode.share = FileShare::DenyWrite;
  if (FileOpen(file, name, mode) != OpenResult::Ok) {
    NoteFileFailure("The restart file", name);
    return;
  }
  int64_t got = static_cast<int64_t>(FileReadUpTo(file, block.data(), block.size()));
  if (got < static_cast<int64_t>(kRestartFieldsEnd)) {
    FileClose(file);
    return;
  }
  // The host's arithmetic is 32-bit: differences and sums wrap.
  uint32_t start = GetLe32(block.data() + kRestartStartTime);
  uint32_t end = GetLe32(block.data() + kRestartEndTime);
  uint32_t limit = GetLe32(block.data() + kRestartTimeLimit);
  int32_t allowed = static_cast<int32_t>(end - start) / 60;
  // The sum is compared as an unsigned number, so a negative allowance never
  // earns more time.
  uint32_t total = static_cast<uint32_t>(allowed) + static_cast<uint32_t>(static_cast<int32_t>(minutesUsed));
  if (total <= limit) {
    end += static_cast<uint32_t>(static_cast<int32_t>(minutesUsed)) * 60u;
    PutLe32(block.data() + kRestartEndTime, end);
  }
  // Only the bytes that were read go back.
  if (FileSeek(file, 0)) FileWrite(file, block.data(), static_cast<size_t>(got));
  FileClose(file);
}

void RemoveRunFiles() {
  RemoveReplyFolder();
  // Only an archive this task still holds: a name given up has maybe been
  // claimed by another line since.
  if (ThisRun().deleteArchive) {
    RemoveArchive();
  } else if (!ArchiveName().empty()) {
    ForgetArchiveNote();
  }
  if (!ThisRun().taskFileNamesFormed) return;
  if (!Site().textFileName.empty()) RemoveFile(Site().textFileName);
  if (!ThisRun().statsFileName.empty()) RemoveFile(ThisRun().statsFileName);
  // The packet's work files go; a packet kept under /N stays in its folder.
  QwkRemoveFolder(QwkFolderName(), ArchiveFolder().empty() ? std::string() : ArchiveName());
}

void SaveWork() {
  if (AreaDataFileOpen()) CloseAreaDataFile();
  RemoveRunFiles();
  if (RemoveActivityMarker() && CallerRecordLoaded()) SaveCallerRecord();
}

// The connection's end is the door's to make: a process a transfer program
// left behind must not keep the caller on.
void ReleaseLine() {
  if (Door().remoteOutput) PortFlushPending();
  LineEndConnection(2000);
  DoorRelease();
}

void HandBack() {
  if (ThisRun().adjustTime) AdjustHostTime();
  if (!ThisRun().startDirectory.empty()) ChangeToDirectory(ThisRun().startDirectory);
}

}  // namespace

void InstallRunEndSteps() {
  RunEndSteps steps;
  steps.showCaller = DoorPuts;
  steps.consoleLine = DoorConsoleLine;
  steps.saveWork = SaveWork;
  steps.handBack = HandBack;
  steps.release = ReleaseLine;
  SetRunEndSteps(steps);
}

void AdjustHostTime() { AdjustHostTimeBy(MinutesUsed()); }

void AdjustHostTimeBy(int16_t minutesUsed) {
  std::string restartName = Format("Restar%02d.bbs", ThisRun().taskNumber);
  if (PathExists(restartName)) {
    AdjustRestartFile(restartName, minutesUsed);
  } else {
    AdjustLastUserFile(minutesUsed);
  }
}
