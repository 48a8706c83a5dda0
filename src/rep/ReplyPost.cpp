// Posting one reply: the area checks, the stored message written whole
// under a number nobody else holds, the MSGID serial and the echo toss log.
#include <algorithm>
#include <set>

#include "archive/Archive.h"
#include "base/Log.h"
#include "base/Run.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "capture/PendingArchive.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Find.h"
#include "platform/Folders.h"
#include "platform/Text.h"
#include "prompts/Prompts.h"
#include "rep/Reply.h"

namespace {

// As the reader takes them: unsigned 16-bit.
constexpr uint32_t kHighestMessageNumber = 65535;
constexpr int kSerialRetryMs = 5000;
constexpr int kTossLogRetryMs = 2000;
const char* const kSerialFileName = "RkpkMsgId.dat";

// The areas whose tag this call has put into the toss log already.
std::set<std::string> gTossLogged;

bool AreaOpenToCaller(const AreaRecord& record) {
  return record.number <= static_cast<uint16_t>(gSiteConfig.maxAreaScan) && IsAreaReadable(record, true);
}

bool StoredMessageExists(const std::string& directory, uint32_t number) {
  return number != 0 && number <= 0xFFFF && PathExists(Format("%s%u.MSG", directory.c_str(), number));
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  File file;
  FileMode mode;
  mode.access = FileAccess::ReadWrite;
  mode.create = true;
  mode.truncate = true;
  if (FileOpen(file, path, mode) != OpenResult::Ok) return false;
  bool ok = FileWrite(file, bytes.data(), bytes.size());
  ok = FileClose(file) && ok;
  return ok;
}

// The area's own entry in the caller's table, if it is there.
const AreaEntry* TableEntry(uint16_t number) {
  for (const AreaEntry& entry : AreaTable()) {
    if (entry.number == number) return &entry;
  }
  return nullptr;
}

ReplyOutcome AddToSelection(uint16_t number) {
  if (TableEntry(number)) return ReplyOutcome::Added;
  const std::optional<AreaEntry> entry = LoadAreaEntry(number);
  if (!entry || number > 1023) return ReplyOutcome::NotReadable;
  InsertAreaEntry(*entry);
  SelectCallerArea(number, true);
  // The new area holds messages that a pending archive lacks.
  if (ArchivePending() && entry->startMessage < entry->highMessage) DiscardArchive();
  return ReplyOutcome::Added;
}

ReplyOutcome DropFromSelection(uint16_t number) {
  SelectCallerArea(number, false);
  const std::vector<AreaEntry>& table = AreaTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].number != number) continue;
    RemoveAreaEntry(static_cast<uint16_t>(i + 1));
    if (ArchivePending()) DiscardArchive();
    break;
  }
  return ReplyOutcome::Dropped;
}

// The extension the area's own files carry: a host on this system may keep
// them in lower case (its tools then see no other), and a new message is
// named the same way; an area without messages gets ".MSG".
std::string MessageExtension(const std::string& directory) {
  FindHandle handle;
  FindEntry entry;
  if (!FindFirst(directory + "*.MSG", handle, entry, false)) return ".MSG";
  FindClose(handle);
  return entry.name.size() >= 4 && entry.name.compare(entry.name.size() - 4, 4, ".msg") == 0 ? ".msg"
                                                                                             : ".MSG";
}

}  // namespace

uint16_t PublishStoredMessage(const std::string& directory, const std::vector<uint8_t>& bytes) {
  // Message 1 is the host's own (the high-water mark of its echo tools, and
  // never captured): a reply goes above it.
  const int32_t highest = HighestMessageNumber(directory);
  uint32_t number = std::max<uint32_t>(highest < 0 ? 0 : static_cast<uint32_t>(highest) + 1, 2);
  const std::string temporary =
      Format("%s.rkpk%03d-%u.tmp", directory.c_str(), static_cast<int>(gRunOptions.taskNumber),
             static_cast<unsigned>(CalendarTime() & 0xFFFFFF));
  if (!WriteWholeFile(temporary, bytes)) {
    RemoveFile(temporary);
    return 0;
  }
  const std::string extension = MessageExtension(directory);
  // Another line or the host may take a number between the look and the
  // claim: the next one is tried, never the same one twice.
  for (; number <= kHighestMessageNumber; ++number) {
    const std::string name =
        Format("%s%u%s", directory.c_str(), static_cast<unsigned>(number), extension.c_str());
    if (PathExists(name)) continue;
    const PublishResult result = PublishFile(temporary, name);
    if (result == PublishResult::Ok) return static_cast<uint16_t>(number);
    if (result == PublishResult::Failed) break;
  }
  RemoveFile(temporary);
  return 0;
}

uint32_t NextMessageIdSerial() {
  // Seeded by the clock, so that a lost serial file never gives an old
  // serial again; held denying write while it is moved on, so that two
  // lines never take the same one.
  const uint32_t now = static_cast<uint32_t>(CalendarTime());
  File file;
  FileMode mode;
  mode.access = FileAccess::ReadWrite;
  mode.create = true;
  mode.share = FileShare::DenyWrite;
  if (FileOpenRetry(file, kSerialFileName, mode, kSerialRetryMs) != OpenResult::Ok) return now;
  uint8_t stored[4] = {};
  uint32_t serial = now;
  if (FileReadUpTo(file, stored, sizeof stored) == sizeof stored)
    serial = std::max(serial, GetLe32(stored) + 1);
  PutLe32(stored, serial);
  if (FileSeek(file, 0)) FileWrite(file, stored, sizeof stored);
  FileClose(file);
  return serial;
}

bool AppendEchoTossLog(const std::string& logName, const std::string& tag) {
  File file;
  FileMode mode;
  mode.access = FileAccess::Append;
  mode.text = true;
  mode.create = true;
  if (FileOpenRetry(file, logName, mode, kTossLogRetryMs) != OpenResult::Ok) return false;
  bool ok = FileWrite(file, tag + "\n");
  ok = FileClose(file) && ok;
  return ok;
}

std::vector<uint16_t> ForeignConferences(const std::vector<ReplyMessage>& replies) {
  std::vector<uint16_t> foreign;
  for (const ReplyMessage& reply : replies) {
    if (std::find(foreign.begin(), foreign.end(), reply.conference) != foreign.end()) continue;
    AreaRecord record;
    uint32_t offset = 0;
    if (!FindAreaRecord(reply.conference, record, offset)) foreign.push_back(reply.conference);
  }
  return foreign;
}

void ResetTossLogged() { gTossLogged.clear(); }

ReplyReport PostReply(const ReplyMessage& reply) {
  ReplyReport report;
  report.area = reply.conference;
  if (reply.killed) {
    report.outcome = ReplyOutcome::Killed;
    return report;
  }
  AreaRecord record;
  uint32_t offset = 0;
  if (!FindAreaRecord(reply.conference, record, offset)) {
    report.outcome = ReplyOutcome::NoSuchArea;
    return report;
  }
  if (!AreaOpenToCaller(record)) {
    report.outcome = ReplyOutcome::NotReadable;
    return report;
  }
  switch (ControlRequestOf(reply)) {
    case ControlRequest::Add:
      report.outcome = AddToSelection(record.number);
      return report;
    case ControlRequest::Drop:
      report.outcome = DropFromSelection(record.number);
      return report;
    case ControlRequest::Unknown:
      report.outcome = ReplyOutcome::UnknownControl;
      return report;
    case ControlRequest::None:
      break;
  }
  const bool echo = IsEchomailArea(record);
  if (!echo && (record.attribute & kAreaNetmail) != 0) {
    report.outcome = ReplyOutcome::NetmailArea;
    return report;
  }
  if (reply.isPrivate && (record.attribute & kAreaNoPrivate) != 0) {
    report.outcome = ReplyOutcome::NoPrivate;
    return report;
  }
  if (!reply.isPrivate && (record.attribute & kAreaNoPublic) != 0) {
    report.outcome = ReplyOutcome::NoPublic;
    return report;
  }
  EchoIdentity identity;
  if (echo) {
    if (!ParseNetAddress(gSiteConfig.netAddress, identity.address)) {
      report.outcome = ReplyOutcome::NoNetAddress;
      return report;
    }
    identity.tearLine = gSiteConfig.tearLine.empty() ? DefaultTearLine() : gSiteConfig.tearLine;
    identity.origin = !gSiteConfig.originText.empty()     ? gSiteConfig.originText
                      : !gSiteConfig.qwkBoardName.empty() ? gSiteConfig.qwkBoardName
                                                          : std::string("Ruckpak");
  }

  StoredReply stored;
  // Whatever the reader says, the sender is the caller the host logged on.
  stored.from = gHostUser.name;
  stored.to = reply.to.empty() ? std::string("All") : reply.to;
  stored.subject = reply.subject;
  stored.date = FtsDateText(ToLocalTime(CalendarTime()));
  if (StoredMessageExists(record.path, reply.replyTo)) stored.replyTo = static_cast<uint16_t>(reply.replyTo);
  stored.attribute = static_cast<uint16_t>(kMessageLocal | (reply.isPrivate ? kMessagePrivate : 0));
  const std::string clean = CleanReplyText(reply.text);
  if (echo) {
    stored.origin = identity.address;
    stored.text = EchoReplyBody(clean, identity, NextMessageIdSerial());
  } else {
    stored.text = clean;
  }
  const uint16_t number = PublishStoredMessage(record.path, EncodeStoredReply(stored));
  if (number == 0) {
    report.outcome = ReplyOutcome::WriteFailed;
    return report;
  }
  report.number = number;
  if (echo && !gSiteConfig.echoTossLog.empty()) {
    const std::string tag = record.tag.empty() ? record.name : record.tag;
    // The reply stands either way; the sysop is told that the scanner will
    // not hear of its area.
    if (gTossLogged.insert(tag).second && !AppendEchoTossLog(gSiteConfig.echoTossLog, tag)) {
      LogLine(Format("Cannot add %s to the echo toss log %s", tag.c_str(), gSiteConfig.echoTossLog.c_str()),
              '!');
    }
  }
  RaiseHighMessage(record.number, number);
  return report;
}
