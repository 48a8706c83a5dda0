// The single way out of the run: FatalError reports a condition the program
// cannot recover from, EndRun cleans up, saves the caller's record, closes
// the log, gives the caller back the time spent here and ends the process.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive/Archive.h"
#include "callers/CallerFile.h"
#include "callers/Menus.h"
#include "capture/Capture.h"
#include "config/ActivityMarker.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "driver/Driver.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace {

// The host's restart record: one block of 2182 bytes, three fields read.
constexpr size_t kRestartRecordSize = 2182;
constexpr size_t kRestartStartTime = 1;   // signed 32, seconds
constexpr size_t kRestartEndTime = 5;     // signed 32, seconds
constexpr size_t kRestartTimeLimit = 17;  // unsigned 32, minutes
// Shorter than this the three fields are not all there: the file is left alone.
constexpr size_t kRestartFieldsEnd = 21;

// minutesLeft in the host caller record.
constexpr size_t kHostMinutesLeftOffset = 110;

std::string StandardMessage(int code) {
  switch (code) {
    case 1:
      return "Error allocating memory";
    case 2:
      return "Error executing external program";
    case 3:
      return "Error opening file";
    case 4:
      return "Error creating file";
    case 5:
      return "Error writing file";
    case 6:
      gRunOptions.callMode = Detached;
      return "User dropped carrier!";
    case 7:
      gRunOptions.callMode = Detached;
      return Format("User was idle more than %d minutes!", 3);
    default:
      return "General failure";
  }
}

[[noreturn]] void ReportAndEnd(int code, const std::string& message) {
  // The captured text file belongs to the capture run; EndRun removes it by
  // name, and the process end closes whatever is still open.
  DoorPuts("\r\n");
  DoorPuts(message);
  LogLine(message, '!');
  DoorPuts("\r\n");
  EndRun(code);
}

void AdjustRestartFile(const std::string& name, int16_t minutesUsed) {
  // A buffer on the stack: it cannot fail to be had.
  std::array<uint8_t, kRestartRecordSize> block{};
  File file;
  FileMode mode;
  mode.access = FileAccess::ReadWrite;
  mode.share = FileShare::DenyWrite;
  if (FileOpen(file, name, mode) != OpenResult::Ok) return;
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

void AdjustLastUserFile(int16_t minutesUsed) {
  // Without a record read in this run there is nothing to write back but an
  // empty record over the host's file.
  if (!gHostUserLoaded || gHostUser.raw.size() < kHostMinutesLeftOffset + 2) return;
  File file;
  FileMode mode;
  mode.access = FileAccess::ReadWrite;
  mode.share = FileShare::DenyWrite;
  if (FileOpen(file, gRunOptions.lastUserFileName, mode) != OpenResult::Ok) return;
  gHostUser.minutesLeft = static_cast<uint16_t>(gHostUser.minutesLeft + minutesUsed);
  PutLe16(gHostUser.raw.data() + kHostMinutesLeftOffset, gHostUser.minutesLeft);
  size_t length = gHostRecordLength < gHostUser.raw.size() ? gHostRecordLength : gHostUser.raw.size();
  if (FileSeek(file, 0)) FileWrite(file, gHostUser.raw.data(), length);
  FileClose(file);
}

void RemoveRunFiles() {
  if (gRunOptions.deleteArchive && !gArchiveName.empty()) {
    // Only an archive this task still holds: a name given up has maybe been
    // claimed by another line since.
    RemoveFile(gArchiveName);
    gArchiveName.clear();
    ReleaseArchiveName();
  }
  if (!gRunOptions.taskFileNamesFormed) return;
  if (!gSiteConfig.textFileName.empty()) RemoveFile(gSiteConfig.textFileName);
  if (!gRunOptions.statsFileName.empty()) RemoveFile(gRunOptions.statsFileName);
}

// The empty line that closes this run's lines in the host log.
void CloseLogWithEmptyLine() {
  if (gSiteConfig.logFileName.empty()) return;
  File log;
  FileMode mode;
  mode.access = FileAccess::Append;
  mode.share = FileShare::DenyWrite;
  if (FileOpenRetry(log, gSiteConfig.logFileName, mode, 2000) != OpenResult::Ok) return;
  FileWrite(log, "\r\n", 2);
  FileClose(log);
}

ProcessEnd gProcessEnd = nullptr;
// Entries into EndRun in this run: a fatal error while the run is ending
// enters again.
int gEndPasses = 0;

[[noreturn]] void EndProcess(int code, bool atOnce) {
  if (gProcessEnd != nullptr) {
    // The harness carries on with its next run, which starts from scratch.
    gEndPasses = 0;
    gProcessEnd(code);
  }
  if (atOnce) std::_Exit(code);
  std::exit(code);
}

}  // namespace

void SetProcessEnd(ProcessEnd end) {
  gProcessEnd = end;
  gEndPasses = 0;
}

void FatalError(int code) { ReportAndEnd(code, StandardMessage(code)); }

void FatalError(int code, const std::string& text) { ReportAndEnd(code, text); }

void EndRun(int code) {
  // A fatal error while the run is ending enters here again; the second pass
  // finds the marker gone and saves nothing twice. A third means even that
  // pass cannot finish: end at once.
  if (++gEndPasses > 2) {
    DoorRelease();
    EndProcess(code, true);
  }
  if (FileIsOpen(gAreaDataFile)) CloseAreaDataFile();
  RemoveRunFiles();
  if (RemoveActivityMarker() && gCallerRecordLoaded) SaveCallerRecord();
  LogLine(Format("End, v%2.2f (%d)", kProgramVersion, MinutesUsed()), ':');
  CloseLogWithEmptyLine();
  if (gRunOptions.adjustTime) AdjustHostTime();
  if (!gRunOptions.startDirectory.empty()) ChangeToDirectory(gRunOptions.startDirectory);
  DoorRelease();
  EndProcess(code, false);
}

void AdjustHostTime() { AdjustHostTimeBy(MinutesUsed()); }

void AdjustHostTimeBy(int16_t minutesUsed) {
  std::string restartName = Format("Restar%02d.bbs", gRunOptions.taskNumber);
  if (PathExists(restartName)) {
    AdjustRestartFile(restartName, minutesUsed);
  } else {
    AdjustLastUserFile(minutesUsed);
  }
}
