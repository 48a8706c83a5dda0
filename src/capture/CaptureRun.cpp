// The capture run: every new message of every selected area into the
// captured text file, with the progress table on the caller's screen, the
// statistics file with the personal lists and the subject summary.
#include <cstring>
#include <vector>

#include "base/Fatal.h"
#include "base/Log.h"
#include "base/Run.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "capture/CaptureState.h"
#include "capture/PendingArchive.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "qwk/Qwk.h"

namespace {

// The captured text, statistics and summary files are the run's own and are
// opened deny none.
// They hold callers' private mail: mode 0600, and never reached through a
// link that stands in their place.
const FileMode kCreateText{FileAccess::ReadWrite, true, true, true, FileShare::DenyNone, true};
const FileMode kReadText{FileAccess::Read, true, false, false, FileShare::DenyNone};
const FileMode kAppendText{FileAccess::Append, true, true, false, FileShare::DenyNone, true};
const FileMode kReadRaw{FileAccess::Read, false, false, false, FileShare::DenyNone, true};

// Copied files are read in pieces of at most this many characters.
constexpr size_t kCopyPiece = 79;
// Numbers per line of a personal list in the statistics file.
constexpr size_t kPersonalPerLine = 21;

const char* const kSpinner[] = {"\b/", "\b-", "\b\\"};

bool gSummaryWanted = false;

// A stored message that cannot be read is tried this many times in all, a
// moment apart (a tosser may be writing it), before it is passed over.
constexpr int kReadAttempts = 3;
constexpr int64_t kReadRetryMs = 50;

// The first write of the run that failed: which file, and the system's
// error number. A capture with a failed write is no capture.
struct WriteFailure {
  bool failed = false;
  std::string file;
  int error = 0;
};
WriteFailure gWriteFailure;

void CheckWritten(const File& file, const std::string& name) {
  if (!gWriteFailure.failed && file.writeFailed) gWriteFailure = WriteFailure{true, name, file.writeError};
}

// Messages passed over as unreadable, each logged once in the run.
std::vector<std::string> gUnreadableLogged;

const char* UnreadableReason(int32_t result) {
  return result == -5 ? "it cannot be opened" : "it is cut short";
}

void LogUnreadable(const std::string& path, int32_t result) {
  for (const std::string& logged : gUnreadableLogged) {
    if (logged == path) return;
  }
  gUnreadableLogged.push_back(path);
  LogLine(Format("Message %s passed over: %s", path.c_str(), UnreadableReason(result)), '!');
}

// The capture could not write what it captured: nothing is offered and no
// pointer moves.
void ReportWriteFailure(bool packet) {
  const std::string reason = SystemErrorText(gWriteFailure.error);
  DoorPuts(Format("\r\nSorry, capturing your messages failed: %s could not be written (%s).\r\n",
                  gWriteFailure.file.c_str(), reason.c_str()));
  LogLine(Format("Capture failed: %s could not be written (%s)", gWriteFailure.file.c_str(), reason.c_str()),
          '!');
  for (AreaEntry& entry : gCapture.areaTable) {
    entry.updateLastread = 0;
    entry.advance = 0;
  }
  gCapture.capturedCount = 0;
  if (packet) {
    QwkRemoveFolder(QwkFolderName());
    gCapture.qwkPacketFiles.clear();
    return;
  }
  RemoveFile(gSiteConfig.textFileName);
  if (gCapture.statsFileCreated) RemoveFile(gRunOptions.statsFileName);
  gCapture.statsFileCreated = false;
}

// A packet file that could not be written fails the capture as the text
// file's would.
void CheckPacketWritten(const QwkPacketWriter& packet) {
  if (!gWriteFailure.failed && packet.failed)
    gWriteFailure = WriteFailure{true, QwkFolderName() + "/" + packet.failedFile, packet.failedError};
}

// The message header file, line by line, up to its end; a last line with
// no line end is not copied.
void CopyMessageHeader(File& textFile) {
  File header;
  if (FileOpen(header, gSiteConfig.messageHeaderFileName, kReadText) != OpenResult::Ok) {
    LogLine("Message Header file could not be opened.", '!');
    NoteFileFailure("The message header file", gSiteConfig.messageHeaderFileName);
    return;
  }
  std::string piece;
  std::string held;
  while (FileReadLine(header, piece, kCopyPiece)) {
    held += piece;
    if (!held.empty() && held.back() == '\n') {
      FileWrite(textFile, held);
      held.clear();
    }
  }
  FileClose(header);
}

void WriteOpening(File& textFile, File& statsFile) {
  FileWrite(textFile, Format("\n Ruckpak Version %.2f Custom message archive for %s\n", kProgramVersion,
                             CallerName(CurrentCaller()).c_str()));
  FileWrite(textFile, Format(" ---> Messages were captured on %s\n", CDateText(CalendarTime()).c_str()));
  if (!gSiteConfig.messageHeaderFileName.empty()) CopyMessageHeader(textFile);
  gCapture.statsFileCreated = false;
  if (!gRunOptions.statsFileName.empty()) {
    if (FileOpen(statsFile, gRunOptions.statsFileName, kCreateText) == OpenResult::Ok) {
      gCapture.statsFileCreated = true;
    } else {
      NoteFileFailure("The statistics file", gRunOptions.statsFileName);
    }
  }
  gSummaryWanted = !gRunOptions.summaryFileName.empty();
  // A summary file left behind that cannot be removed must not be mixed
  // into this run's statistics.
  if (gSummaryWanted && PathExists(gRunOptions.summaryFileName) && !RemoveFile(gRunOptions.summaryFileName)) {
    gSummaryWanted = false;
  }
  DoorPuts("\r\n\r\n--------[ Grinding the sysop's disk now ]-----------------");
  DoorPuts("\r\n                              Start    High   New     Your");
  DoorPuts("\r\nMessage Area                    Msg     Msg   Msgs    Msgs");
  DoorPuts("\r\n----------------------------------------------------------\r\n");
  if (FileIsOpen(statsFile)) {
    FileWrite(statsFile,
              "\n----------------[ Ruckpaka Statistics ]-------------------"
              "\n                              Start    High   New     Your"
              "\nMessage Area                    Msg     Msg   Msgs    Msgs"
              "\n----------------------------------------------------------\n");
  }
}

void WritePersonalList(File& statsFile, const CaptureContext& context) {
  std::string out = Format("      You have %d personal messages in this area. See messages: \n",
                           static_cast<int>(context.personalCount));
  out += "      ";
  const std::vector<uint16_t>& numbers = context.personalNumbers;
  for (size_t k = 0; k < numbers.size(); ++k) {
    out += Format(k + 1 < numbers.size() ? "%d," : "%d", static_cast<int>(numbers[k]));
    if ((k + 1) % kPersonalPerLine == 0) out += "\n      ";
  }
  out += "\n";
  FileWrite(statsFile, out);
}

// The subject summary goes to the end of the statistics file. It is read
// back raw, not as text: a Ctrl-Z in a subject or a sender would end a text
// read there and lose the rest of the summary. It was written as text, so
// its line ends are CR LF already and it is copied as it is; a line feed
// without its return (which only another writer could have left) gets one,
// as the text stream of the statistics file would give it.
void AppendSummary(File& statsFile) {
  File summary;
  if (FileOpen(summary, gRunOptions.summaryFileName, kReadRaw) != OpenResult::Ok) return;
  static std::vector<char> chunk(64 * 1024);
  std::string out;
  bool afterReturn = false;
  for (int64_t got; (got = FileRead(summary, chunk.data(), chunk.size())) > 0;) {
    const size_t size = static_cast<size_t>(got);
    out.clear();
    for (size_t k = 0; k < size;) {
      const void* found = std::memchr(chunk.data() + k, '\n', size - k);
      const size_t lf = found ? static_cast<size_t>(static_cast<const char*>(found) - chunk.data()) : size;
      out.append(chunk.data() + k, lf - k);
      if (lf == size) break;
      const bool hasReturn = lf > k ? chunk[lf - 1] == '\r' : afterReturn;
      if (!hasReturn) out += '\r';
      out += '\n';
      k = lf + 1;
    }
    afterReturn = chunk[size - 1] == '\r';
    FileWriteThrough(statsFile, out.data(), out.size());
  }
  FileClose(summary);
}

// One line of the subject summary: the number padded to 8 characters, the
// sender padded to 36, two spaces and the subject cut to 34. Built in one
// reused line, as it is written for every message captured.
void WriteSummaryLine(File& summary, uint16_t number, const CaptureContext& context) {
  static std::string line;
  line.clear();
  line += std::to_string(number);
  if (line.size() < 8) line.append(8 - line.size(), ' ');
  line += context.fromName;
  if (context.fromName.size() < 36) line.append(36 - context.fromName.size(), ' ');
  line += "  ";
  line.append(context.subject, 0, 34);
  line += '\n';
  FileWrite(summary, line);
}

}  // namespace

int32_t CaptureArea(AreaEntry& entry, File* statsFile, CaptureContext& context) {
  AreaRecord record;
  ReadAreaRecordAt(entry.recordOffset, record);
  bool echomail = IsEchomailArea(record);
  const char* kind = echomail ? "Echomail" : "Local/Public";
  File& textFile = *context.textFile;
  // Each message is looked up from the area's folder, held open while the
  // area is captured, instead of from the root.
  NameFolderOpen(context.folder, entry.path.c_str());
  struct FolderCloser {
    NameFolder& folder;
    ~FolderCloser() { NameFolderClose(folder); }
  } folderCloser{context.folder};
  // A packet has no banners: the reader shows its areas by themselves.
  const bool packet = context.packet != nullptr;

  if (!packet) {
    FileWrite(textFile, "\n\n\n *************************************************************\n");
    FileWrite(
        textFile,
        PadRight(Format(" ** %s Area %s - %s ", kind, record.name.c_str(), record.description.c_str()), 60) +
            "**\n");
    FileWrite(textFile, " *************************************************************\n");
  }

  std::string description = PadRight(CutTo(record.description, 24), 24);
  DoorPuts(Format("[%03d] %s %04d    %04d   %04d     ", entry.number, description.c_str(), entry.startMessage,
                  entry.highMessage, entry.newCount));
  if (statsFile != nullptr) {
    FileWrite(*statsFile, Format("[%03d] %s %04d    %04d   %04d    ", entry.number, description.c_str(),
                                 entry.startMessage, entry.highMessage, entry.newCount));
  }

  File summary;
  if (gSummaryWanted && FileOpen(summary, gRunOptions.summaryFileName, kAppendText) == OpenResult::Ok &&
      statsFile != nullptr) {
    FileWrite(summary, "\n\n************ Message Subject Summary ************************\n");
    FileWrite(
        summary,
        PadRight(Format("** %s Area %s - %s ", kind, record.name.c_str(), record.description.c_str()), 59) +
            "**\n");
    FileWrite(summary, "*************************************************************\n");
    FileWrite(summary, "Msg#    From                                  Subject\n");
    FileWrite(summary, "-------------------------------------------------------------\n");
  }

  // Other callers' private mail stays out of local areas unless the sysop
  // captures; echomail areas are public by nature.
  int flags = (gHostUser.privilege < kSysopPrivilege && !echomail) ? kSkipOthersPrivate : 0;
  uint16_t step = entry.newCount > 40 ? 3 : 2;
  uint16_t areaCount = 0;
  size_t spinner = 0;
  int32_t result = entry.startMessage;
  context.lastPassed = entry.startMessage;
  context.scan = CallerScanMode(entry.number);
  const uint16_t maximum = static_cast<uint16_t>(gSiteConfig.maximumMessages);
  for (unsigned n = entry.startMessage + 1u; n <= entry.highMessage && gCapture.capturedCount < maximum;
       ++n) {
    context.subject.clear();
    result = CaptureMessage(static_cast<uint16_t>(n), flags, textFile, entry, context);
    for (int attempt = 1; (result == -3 || result == -5) && attempt < kReadAttempts; ++attempt) {
      SleepMs(kReadRetryMs);
      context.subject.clear();
      result = CaptureMessage(static_cast<uint16_t>(n), flags, textFile, entry, context);
    }
    if (result == -3 || result == -5) {
      // One damaged file must not hold the area back for every caller for
      // ever: it is logged and passed over like a missing number.
      LogUnreadable(entry.path + std::to_string(n) + ".MSG", result);
      result = -4;
    }
    // The packet is full: this message is the first of the next call's.
    if (result == kCapturePacketFull) break;
    if (result == -6) {
      // The captured text could not be written: the run fails as a whole
      // and says so; this row is not ended as if the area had no mail.
      CheckWritten(textFile, gSiteConfig.textFileName);
      DoorPuts("\r\n");
      if (FileIsOpen(summary)) FileClose(summary);
      return result;
    }
    if (result >= 0) {
      if (FileIsOpen(summary)) WriteSummaryLine(summary, static_cast<uint16_t>(result), context);
      ++areaCount;
      ++gCapture.capturedCount;
    } else if (result == -7) {
      ++areaCount;
    } else if (result != -4 && result != kCaptureOwnMessage && result != kCaptureNotInScan) {
      DoorPuts(" No new msgs!\r\n");
      break;
    }
    context.lastPassed = static_cast<uint16_t>(n);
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
  if (statsFile != nullptr) FileWrite(*statsFile, Format("%04d\n", areaCount));
  if (FileIsOpen(summary)) {
    FileFlush(summary);
    CheckWritten(summary, gRunOptions.summaryFileName);
    FileClose(summary);
  }
  return result;
}

bool WantsQwkPacket() { return !gSiteConfig.qwkId.empty() && CurrentCaller().mailFormat == kMailFormatQwk; }

std::string QwkFolderName() { return Format("RkpkQwk.%03d", static_cast<int>(gRunOptions.taskNumber)); }

namespace {

// A conference as the reader is to show it: named by the area's description
// (its name when it has none), with the kind and the rights the poster
// holds replies to, so that the reader refuses what the board would.
QwkConference ConferenceOf(const AreaRecord& record) {
  QwkConference c;
  c.number = record.number;
  c.name = record.description.empty() ? record.name : record.description;
  c.subscribed = IsAreaSelected(CurrentCaller(), record.number);
  const uint8_t scan = CallerScanMode(record.number);
  c.scan = scan == kScanPersonal ? 'p' : scan == kScanPersonalAndAll ? 'g' : 'a';
  const bool echo = IsEchomailArea(record);
  const bool netmail = !echo && (record.attribute & kAreaNetmailAttribute) != 0;
  c.kind = echo ? 'E' : netmail ? 'N' : 'L';
  // Echomail carries no privacy (a tosser sends a private message to every
  // system of the echo), so the poster refuses a private reply there.
  if (echo || (record.attribute & kAreaNoPrivateAttribute) != 0) {
    c.privacy = 'O';
  } else if (netmail || (record.attribute & kAreaNoPublicAttribute) != 0) {
    c.privacy = 'P';
  } else {
    c.privacy = 'X';
  }
  // Without the site's network address nothing can be sent into the
  // network.
  c.readOnly = (echo || netmail) && gSiteConfig.netAddress.empty();
  return c;
}

// The packet's conference list: every area the caller may read, so that a
// reader can offer the ones not yet selected.
QwkControl PacketControl(int64_t now) {
  QwkControl control;
  control.boardName = gSiteConfig.qwkBoardName;
  control.place = gSiteConfig.qwkPlace;
  control.phone = gSiteConfig.qwkPhone;
  control.sysopName = gSiteConfig.qwkSysopName;
  control.boardId = gSiteConfig.qwkId;
  control.callerName = gHostUser.name;
  const LocalTime t = ToLocalTime(now);
  control.year = t.year;
  control.month = t.month;
  control.day = t.day;
  control.hour = t.hour;
  control.minute = t.minute;
  control.second = t.second;
  std::vector<bool> listed(65536, false);
  for (const ReadableArea& area : ReadableAreas()) {
    control.conferences.push_back(ConferenceOf(area.record));
    listed[area.record.number] = true;
  }
  // Every conference the packet's messages name is listed, whatever the
  // index says meanwhile.
  for (const AreaEntry& entry : gCapture.areaTable) {
    if (listed[entry.number]) continue;
    AreaRecord record;
    ReadAreaRecordAt(entry.recordOffset, record);
    control.conferences.push_back(ConferenceOf(record));
    listed[entry.number] = true;
  }
  return control;
}

// The sysop's bulletins go into the packet under the names readers know
// them by, and CONTROL.DAT names them. One that cannot be read is left out
// and the sysop told; one larger than a bulletin may be is left out too.
constexpr int64_t kMostBulletinBytes = 1024 * 1024;

void AddBulletin(QwkPacketWriter& packet, const std::string& source, const char* name, std::string& listed) {
  if (source.empty()) return;
  File file;
  const int64_t size = FileOpen(file, source, FileMode{}) == OpenResult::Ok ? FileSize(file) : -1;
  if (size < 0 || size > kMostBulletinBytes) {
    if (FileIsOpen(file)) FileClose(file);
    LogLine(Format("QWK bulletin %s left out of the packet", source.c_str()), '!');
    NoteFileFailure("The QWK bulletin", source);
    return;
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  bytes.resize(FileReadUpTo(file, bytes.data(), bytes.size()));
  FileClose(file);
  if (QwkAddFile(packet, name, bytes)) listed = name;
}

void AddBulletins(QwkPacketWriter& packet, QwkControl& control) {
  AddBulletin(packet, gSiteConfig.qwkWelcomeFile, "WELCOME", control.welcomeFile);
  AddBulletin(packet, gSiteConfig.qwkNewsFile, "NEWS", control.newsFile);
  AddBulletin(packet, gSiteConfig.qwkGoodbyeFile, "GOODBYE", control.goodbyeFile);
}

// The screen's heading of the progress table, as the text capture shows it.
void ShowProgressHeading() {
  DoorPuts("\r\n\r\n--------[ Grinding the sysop's disk now ]-----------------");
  DoorPuts("\r\n                              Start    High   New     Your");
  DoorPuts("\r\nMessage Area                    Msg     Msg   Msgs    Msgs");
  DoorPuts("\r\n----------------------------------------------------------\r\n");
}

}  // namespace

void ForgetCaptureRun() { gSummaryWanted = false; }

int CaptureRun() {
  if (gCapture.areaTable.empty()) {
    LogLine("User has no message areas selected", '!');
    DoorPuts("\r\nYou have no valid message areas selected.");
    DoorPuts("\r\nSelect [C] at menu prompt and change your configuration\r\n");
    return 0;
  }
  if (ArchivePending()) return 0;
  const bool qwk = WantsQwkPacket();
  const int64_t now = CalendarTime();
  File textFile;
  QwkPacketWriter packet;
  if (qwk) {
    // A write that failed (a full disk) is reported below like any other;
    // a folder that cannot be made at all is fatal, as the text file is.
    if (!QwkBegin(packet, QwkFolderName()) && !packet.failed)
      FatalErrorAbout(4, Format("Error creating %s", QwkFolderName().c_str()),
                      Format("the packet folder %s cannot be made", FullPath(QwkFolderName()).c_str()));
  } else if (FileOpen(textFile, gSiteConfig.textFileName, kCreateText) != OpenResult::Ok) {
    FatalErrorAbout(4, Format("Error creating %s", gSiteConfig.textFileName.c_str()),
                    AboutFile("the captured text file", gSiteConfig.textFileName));
  }
  gCapture.capturedCount = 0;
  gCapture.statsFileCreated = false;
  gCapture.qwkPacketFiles.clear();
  gWriteFailure = WriteFailure{};
  if (qwk) CheckPacketWritten(packet);
  CaptureContext context;
  context.callerName = gHostUser.name;
  context.textFile = &textFile;
  if (qwk) {
    const LocalTime t = ToLocalTime(now);
    context.packet = &packet;
    packet.mostBytes = gSiteConfig.maxPacketBytes;
    context.packetDate = Format("%02d-%02d-%02d", t.month, t.day, t.year % 100);
    context.packetTime = Format("%02d:%02d", t.hour, t.minute);
  }
  File statsFile;
  const uint16_t maximum = static_cast<uint16_t>(gSiteConfig.maximumMessages);
  for (size_t k = 0; k < gCapture.areaTable.size() && !gWriteFailure.failed; ++k) {
    AreaEntry& entry = gCapture.areaTable[k];
    if (k == 0) {
      // A packet carries neither the text file's opening nor the
      // statistics: only the caller's screen is the same.
      if (qwk) {
        gSummaryWanted = false;
        ShowProgressHeading();
      } else {
        WriteOpening(textFile, statsFile);
      }
    }
    entry.advance = 0;
    if (entry.newCount != 0) {
      context.personalCount = 0;
      context.personalNumbers.clear();
      CaptureArea(entry, FileIsOpen(statsFile) ? &statsFile : nullptr, context);
      CheckWritten(textFile, gSiteConfig.textFileName);
      if (FileIsOpen(statsFile)) CheckWritten(statsFile, gRunOptions.statsFileName);
      if (qwk) CheckPacketWritten(packet);
      if (gWriteFailure.failed) break;
      // The pointer moves over what was delivered or passed over, never to
      // a result code: an unreadable message stays new.
      if (gRunOptions.updateLastreadPointers) {
        entry.updateLastread = 1;
        entry.advance = static_cast<uint16_t>(context.lastPassed - entry.startMessage);
      }
      if ((FileIsOpen(statsFile) || qwk) && context.personalCount != 0) {
        DoorPuts(Format("      You have %d personal messages in this area.\r\n",
                        static_cast<int>(context.personalCount)));
        if (FileIsOpen(statsFile)) WritePersonalList(statsFile, context);
      }
    }
    if (qwk && packet.full) {
      DoorPuts(
          Format("\r\nYour packet has reached its size limit (%lu KB); the rest waits for your next call\r\n",
                 static_cast<unsigned long>(gSiteConfig.maxPacketBytes / 1024)));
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
  if (qwk) {
    // A packet that cannot be written whole is not offered to the caller,
    // and nothing it holds counts as delivered.
    if (!gWriteFailure.failed) {
      QwkControl control = PacketControl(now);
      AddBulletins(packet, control);
      QwkFinish(packet, control);
    }
    CheckPacketWritten(packet);
    if (gWriteFailure.failed) {
      if (FileIsOpen(packet.messages)) FileClose(packet.messages);
      ReportWriteFailure(true);
      return 0;
    }
    gCapture.qwkPacketFiles = packet.files;
    return 1;
  }
  if (!gWriteFailure.failed) {
    FileWrite(textFile, Format(" \n\n ---> %d Total messages were captured <---\n",
                               static_cast<int>(gCapture.capturedCount)));
  }
  FileFlush(textFile);
  CheckWritten(textFile, gSiteConfig.textFileName);
  FileClose(textFile);
  if (FileIsOpen(statsFile)) {
    if (gSummaryWanted && !gWriteFailure.failed) AppendSummary(statsFile);
    FileFlush(statsFile);
    CheckWritten(statsFile, gRunOptions.statsFileName);
    FileClose(statsFile);
  }
  if (!gRunOptions.summaryFileName.empty()) RemoveFile(gRunOptions.summaryFileName);
  if (gWriteFailure.failed) {
    ReportWriteFailure(false);
    return 0;
  }
  return 1;
}
