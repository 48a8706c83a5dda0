// The capture run: every new message of every selected area chosen once, by
// the same rules for every mail format, and handed to the writer of the
// caller's format, with the progress table on the caller's screen.
#include <cstring>
#include <memory>
#include <vector>

#include "base/Fatal.h"
#include "base/Log.h"
#include "base/Run.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "capture/CaptureState.h"
#include "capture/CaptureWriter.h"
#include "capture/PendingArchive.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace {

const char* const kSpinner[] = {"\b/", "\b-", "\b\\"};

// A stored message that cannot be read is tried this many times in all, a
// moment apart (a tosser may be writing it), before it is passed over.
constexpr int kReadAttempts = 3;
constexpr int64_t kReadRetryMs = 50;

bool MayBeReadLater(CaptureResult result) {
  return result == CaptureResult::CutShort || result == CaptureResult::Unopenable;
}

// Messages passed over as unreadable, each logged once in the run.
std::vector<std::string> gUnreadableLogged;

void LogUnreadable(const std::string& path, CaptureResult result) {
  for (const std::string& logged : gUnreadableLogged) {
    if (logged == path) return;
  }
  gUnreadableLogged.push_back(path);
  const char* reason = result == CaptureResult::Unopenable ? "it cannot be opened" : "it is cut short";
  LogLine(Format("Message %s passed over: %s", path.c_str(), reason), '!');
}

// The capture could not write what it captured: nothing is offered and no
// pointer moves.
void ReportWriteFailure(CaptureWriter& writer) {
  const CaptureWriteFailure& failure = writer.Failure();
  const std::string reason = SystemErrorText(failure.error);
  DoorPuts(Format("\r\nSorry, capturing your messages failed: %s could not be written (%s).\r\n",
                  failure.file.c_str(), reason.c_str()));
  LogLine(Format("Capture failed: %s could not be written (%s)", failure.file.c_str(), reason.c_str()), '!');
  for (AreaEntry& entry : gCapture.areaTable) {
    entry.updateLastread = 0;
    entry.advance = 0;
  }
  gCapture.capturedCount = 0;
  writer.Discard();
}

void ShowProgressHeading() {
  DoorPuts("\r\n\r\n--------[ Grinding the sysop's disk now ]-----------------");
  DoorPuts("\r\n                              Start    High   New     Your");
  DoorPuts("\r\nMessage Area                    Msg     Msg   Msgs    Msgs");
  DoorPuts("\r\n----------------------------------------------------------\r\n");
}

// How one area's capture ended.
enum class AreaEnd { Done, WriteFailed, PacketFull };

// The new messages of one area to the writer, with the area's row of the
// progress table.
AreaEnd CaptureArea(AreaEntry& entry, CaptureWriter& writer, CaptureContext& context) {
  AreaRecord record;
  ReadAreaRecordAt(entry.recordOffset, record);
  const bool echomail = IsEchomailArea(record);
  // Each message is looked up from the area's folder, held open while the
  // area is captured, instead of from the root.
  NameFolderOpen(context.folder, entry.path.c_str());
  struct FolderCloser {
    NameFolder& folder;
    ~FolderCloser() { NameFolderClose(folder); }
  } folderCloser{context.folder};

  writer.BeginArea(entry, record);
  const std::string description = PadRight(CutTo(record.description, 24), 24);
  DoorPuts(Format("[%03d] %s %04d    %04d   %04d     ", entry.number, description.c_str(), entry.startMessage,
                  entry.highMessage, entry.newCount));

  // Other callers' private mail stays out of local areas unless the sysop
  // captures; echomail areas are public by nature.
  const int flags = (HostUser().privilege < kSysopPrivilege && !echomail) ? kSkipOthersPrivate : 0;
  const uint16_t step = entry.newCount > 40 ? 3 : 2;
  uint16_t areaCount = 0;
  size_t spinner = 0;
  AreaEnd end = AreaEnd::Done;
  context.lastPassed = entry.startMessage;
  context.scan = CallerScanMode(entry.number);
  const uint16_t maximum = static_cast<uint16_t>(Site().maximumMessages);
  for (unsigned n = entry.startMessage + 1u; n <= entry.highMessage && gCapture.capturedCount < maximum;
       ++n) {
    const auto number = static_cast<uint16_t>(n);
    CaptureResult result = CaptureMessage(number, flags, writer, entry, context);
    for (int attempt = 1; MayBeReadLater(result) && attempt < kReadAttempts; ++attempt) {
      SleepMs(kReadRetryMs);
      result = CaptureMessage(number, flags, writer, entry, context);
    }
    if (MayBeReadLater(result)) {
      // One damaged file must not hold the area back for every caller for
      // ever: it is logged and passed over like a missing number.
      LogUnreadable(entry.path + std::to_string(n) + ".MSG", result);
      result = CaptureResult::Missing;
    }
    // The packet is full: this message is the first of the next call's.
    if (result == CaptureResult::PacketFull) {
      end = AreaEnd::PacketFull;
      break;
    }
    if (result == CaptureResult::WriteFailed) {
      // The run fails as a whole and says so; this row is not ended as if
      // the area had no mail.
      DoorPuts("\r\n");
      return AreaEnd::WriteFailed;
    }
    if (result == CaptureResult::Captured) {
      ++areaCount;
      ++gCapture.capturedCount;
    } else if (result == CaptureResult::OthersPrivate) {
      ++areaCount;
    } else if (result != CaptureResult::Missing && result != CaptureResult::OwnMessage &&
               result != CaptureResult::NotInScan) {
      DoorPuts(" No new msgs!\r\n");
      break;
    }
    context.lastPassed = number;
    if (areaCount % step == 0) {
      DoorPuts(kSpinner[spinner]);
      spinner = (spinner + 1) % 3;
    }
  }

  if (areaCount == 0) {
    DoorPuts("  No new msgs!\r\n");
  } else {
    if (areaCount >= 3) DoorPuts("\b ");
    DoorPuts(Format("\b%04d\r\n", areaCount));
  }
  writer.EndArea(entry, areaCount, context.personalNumbers);
  return end;
}

// The writer of the caller's mail format: chosen once per run, and the only
// place that asks which format it is.
std::unique_ptr<CaptureWriter> WriterForCaller() {
  if (WantsQwkPacket()) return MakeQwkCaptureWriter();
  if (WantsBlueWavePacket()) return MakeBlueWaveCaptureWriter();
  return MakeTextCaptureWriter();
}

}  // namespace

int CaptureRun() {
  if (gCapture.areaTable.empty()) {
    LogLine("User has no message areas selected", '!');
    DoorPuts("\r\nYou have no valid message areas selected.");
    DoorPuts("\r\nSelect [C] at menu prompt and change your configuration\r\n");
    return 0;
  }
  if (ArchivePending()) return 0;
  gCapture.capturedCount = 0;
  gCapture.statsFileCreated = false;
  gCapture.qwkPacketFiles.clear();
  const std::unique_ptr<CaptureWriter> writer = WriterForCaller();
  writer->BeginRun(CalendarTime());
  CaptureContext context;
  context.callerName = HostUser().name;
  if (!writer->Failure().failed) ShowProgressHeading();
  const uint16_t maximum = static_cast<uint16_t>(Site().maximumMessages);
  for (size_t k = 0; k < gCapture.areaTable.size() && !writer->Failure().failed; ++k) {
    AreaEntry& entry = gCapture.areaTable[k];
    entry.advance = 0;
    AreaEnd end = AreaEnd::Done;
    if (entry.newCount != 0) {
      context.personalCount = 0;
      context.personalNumbers.clear();
      end = CaptureArea(entry, *writer, context);
      if (end == AreaEnd::WriteFailed || writer->Failure().failed) break;
      // The pointer moves over what was delivered or passed over, never to
      // a result code: an unreadable message stays new.
      if (ThisRun().updateLastreadPointers) {
        entry.updateLastread = 1;
        entry.advance = static_cast<uint16_t>(context.lastPassed - entry.startMessage);
      }
      if (writer->TellsPersonalCount() && context.personalCount != 0) {
        DoorPuts(Format("      You have %d personal messages in this area.\r\n",
                        static_cast<int>(context.personalCount)));
      }
    }
    if (end == AreaEnd::PacketFull) {
      DoorPuts(
          Format("\r\nYour packet has reached its size limit (%lu KB); the rest waits for your next call\r\n",
                 static_cast<unsigned long>(Site().maxPacketBytes / 1024)));
      LogLine("User's packet has reached the size limit for this run", '#');
      break;
    }
    if (gCapture.capturedCount >= maximum) {
      DoorPuts(Format("\r\nPoof! You've gobbled up the maximum # of messages (%d) for this run\r\n",
                      static_cast<int>(gCapture.capturedCount)));
      LogLine("User has used up maximum messages for this run", '#');
      break;
    }
  }
  writer->FinishRun(gCapture.capturedCount);
  if (writer->Failure().failed) {
    ReportWriteFailure(*writer);
    return 0;
  }
  gCapture.qwkPacketFiles = writer->PacketFiles();
  return 1;
}
