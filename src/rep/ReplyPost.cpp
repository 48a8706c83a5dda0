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
#include "msgbase/MessageBase.h"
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
  return record.number <= static_cast<uint16_t>(Site().maxAreaScan) && IsAreaReadable(record, true);
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  File file;
  FileMode mode;
  mode.access = FileAccess::ReadWrite;
  mode.create = true;
  mode.truncate = true;
  mode.exactName = true;
  if (FileOpen(file, path, mode) != OpenResult::Ok) return false;
  bool ok = FileWrite(file, bytes.data(), bytes.size());
  ok = FileClose(file) && ok;
  return ok;
}

// The area's folder is read once per upload, the first time a reply goes
// into it: its highest number, the letter case of its files and the name of
// every message a reply may point to. A host on this system may keep its
// files in lower case (its tools then see no other), and a new message is
// named the same way; an area without messages gets ".msg", the case a
// tosser on this system looks for.
void LookUpNumbering(PostingArea& area) {
  if (area.next != 0) return;
  // The folder as it stands on disk, found once: every name made in it
  // afterwards is made as given.
  if (const std::string onDisk = ResolveDirectoryPath(area.record.path); !onDisk.empty())
    area.record.path = onDisk.back() == '/' ? onDisk : onDisk + "/";
  unsigned long highest = 0;
  bool upper = false;
  bool any = false;
  FindHandle handle;
  FindEntry entry;
  if (FindFirst(area.record.path + "*.MSG", handle, entry, false)) {
    do {
      // A name whose number does not fit 16 bits is no message of the host's.
      const unsigned long number = LeadingDigits(entry.name, kHighestMessageNumber + 1);
      if (number == 0 || number > kHighestMessageNumber) continue;
      if (!any) upper = entry.name.ends_with(".MSG");
      any = true;
      highest = std::max(highest, number);
      area.names.emplace(static_cast<uint32_t>(number), entry.name);
    } while (FindNext(handle, entry));
    FindClose(handle);
  }
  // Message 1 is the host's own (the high-water mark of its echo tools, and
  // never captured): a reply goes above it.
  area.next = std::max<uint32_t>(static_cast<uint32_t>(highest) + 1, 2);
  area.extension = upper ? ".MSG" : ".msg";
}

// The name of message `number` of the area, in its own letter case.
std::string MessageFileName(const PostingArea& area, uint32_t number) {
  return Format("%s%u%s", area.record.path.c_str(), static_cast<unsigned>(number), area.extension.c_str());
}

PostingArea& AreaOf(uint16_t conference, PostingCache& cache) {
  auto [it, fresh] = cache.areas.try_emplace(conference);
  if (fresh) {
    uint32_t offset = 0;
    it->second.known = FindAreaRecord(conference, it->second.record, offset);
  }
  return it->second;
}

// What a reply needs of the stored message it answers: its MSGID (the
// value a REPLY line names) and, for netmail, who sent it from where. Only
// the message's first 32 KB are looked at; control lines lead the text.
struct Original {
  bool found = false;
  std::string from;
  std::string to;
  std::string msgid;  // "" when it carries none
  bool hasOrigin = false;
  NetAddress origin;  // its sender's address: header net and node, INTL's zone, FMPT's point
};

// A control line's value: printable bytes only, and no more than a line's
// worth; another system wrote them.
std::string KludgeValue(std::string_view text, std::string_view name) {
  // Built by appending: GCC 12 warns wrongly of an overlapping copy in the
  // optimised form of strings joined with +.
  std::string wanted(1, '\x01');
  wanted.append(name);
  std::string afterReturn(1, '\r');
  afterReturn.append(wanted);
  size_t at = text.starts_with(wanted) ? 0 : text.find(afterReturn);
  if (at == std::string_view::npos) return "";
  at += (text[at] == '\r' ? 1 : 0) + wanted.size();
  size_t end = at;
  while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != '\0') ++end;
  std::string value(text.substr(at, std::min<size_t>(end - at, 120)));
  while (!value.empty() && value.back() == ' ') value.pop_back();
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return "";
  }
  return value;
}

Original ReadOriginal(const PostingArea& area, uint32_t number) {
  Original original;
  const auto found = area.names.find(number);
  if (found == area.names.end()) return original;
  std::string bytes(kMessageFileBufferSize, '\0');
  size_t got = 0;
  if (FileReadOnce(area.record.path + found->second, bytes.data(), bytes.size(), got) != OpenResult::Ok ||
      got < kStoredMessageHeaderSize)
    return original;
  bytes.resize(got);
  const StoredHeader header = DecodeStoredHeader(reinterpret_cast<const uint8_t*>(bytes.data()));
  original.found = true;
  original.from = header.from;
  original.to = header.to;
  const std::string_view text = std::string_view(bytes).substr(kStoredMessageHeaderSize);
  original.msgid = KludgeValue(text, "MSGID: ");
  // "INTL <destination> <origin>": the sender's zone; without one the
  // sender is in this board's own zone.
  NetAddress own;
  ParseNetAddress(Site().netAddress, own);
  original.origin.zone = own.zone;
  original.origin.net = header.originNet;
  original.origin.node = header.originNode;
  const std::string intl = KludgeValue(text, "INTL ");
  NetAddress intlOrigin;
  if (const size_t space = intl.find(' ');
      space != std::string::npos && ParseNetAddress(intl.substr(space + 1), intlOrigin))
    original.origin.zone = intlOrigin.zone;
  const std::string fmpt = KludgeValue(text, "FMPT ");
  original.origin.point = static_cast<uint16_t>(LeadingDigits(fmpt, 65535));
  original.hasOrigin = original.origin.zone != 0;
  return original;
}

// The host's netmail area: the first AREA.DAT record marked netmail that
// names a folder, looked for once per upload.
PostingArea* NetmailArea(PostingCache& cache) {
  if (!cache.netmailLooked) {
    cache.netmailLooked = true;
    const uint32_t length = AreaRecordLength();
    AreaRecord record;
    for (uint32_t offset = 0; length != 0 && ReadAreaRecordAt(offset, record); offset += length) {
      if ((record.attribute & kAreaNetmailAttribute) != 0 && !record.path.empty() && record.number != 0) {
        cache.netmailArea = record.number;
        break;
      }
    }
  }
  return cache.netmailArea == 0 ? nullptr : LookUpPostingArea(cache.netmailArea, cache);
}

// Whether this caller may send netmail: the sysop's least privilege, or
// else the netmail area's own rule.
bool MaySendNetmail(const AreaRecord& netmail) {
  if (Site().netmailPrivilege >= 0) return HostUser().privilege >= Site().netmailPrivilege;
  return IsAreaReadable(netmail, false);
}

bool HasEightBit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The written time of a reply, or the upload's when it has none that can be
// believed: not before 1980, and not more than a day ahead of this system's
// clock (a reader in another time zone is a few hours off at most).
std::string WrittenDate(const ReplyMessage& reply) {
  const int64_t now = CalendarTime();
  LocalTime written;
  if (!ReplyWrittenTime(reply.date, reply.time, ToLocalTime(now + 24 * 60 * 60), written))
    written = ToLocalTime(now);
  return FtsDateText(written);
}

}  // namespace

PostingArea* LookUpPostingArea(uint16_t conference, PostingCache& cache) {
  PostingArea& area = AreaOf(conference, cache);
  if (!area.known) return nullptr;
  LookUpNumbering(area);
  return &area;
}

uint16_t PublishStoredMessage(PostingArea& area, const std::vector<uint8_t>& bytes) {
  LookUpNumbering(area);
  const std::string& directory = area.record.path;
  const std::string temporary =
      Format("%s.rkpk%03d-%u.tmp", directory.c_str(), static_cast<int>(ThisRun().taskNumber),
             static_cast<unsigned>(CalendarTime() & 0xFFFFFF));
  if (!WriteWholeFile(temporary, bytes)) {
    RemoveFile(temporary);
    return 0;
  }
  // Another line or the host may take a number between the look and the
  // claim: the next one is tried, never the same one twice.
  // The claim itself tells a taken name: the folder is not searched again
  // for each reply.
  for (uint32_t number = area.next; number <= kHighestMessageNumber; ++number) {
    const std::string name = MessageFileName(area, number);
    const PublishResult result = PublishFile(temporary, name);
    if (result == PublishResult::Ok) {
      area.next = number + 1;
      area.names[number] = name.substr(area.record.path.size());
      return static_cast<uint16_t>(number);
    }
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

void ResetTossLogged() { gTossLogged.clear(); }

namespace {

// Netmail to one person at one address, posted into the host's netmail
// area for its tosser to route: the addresses in the header and the INTL,
// FMPT and TOPT lines, private and local, no Origin line. `answers` when the
// reply is to a message of the netmail area itself.
ReplyReport& PrepareNetmail(const ReplyMessage& reply, const NetAddress& destination,
                            const std::string& person, bool answers, PostingCache& cache,
                            ReplyReport& report) {
  PostingArea* netmail = NetmailArea(cache);
  if (!netmail) {
    report.outcome = ReplyOutcome::NoNetmailArea;
    return report;
  }
  if (!MaySendNetmail(netmail->record)) {
    report.outcome = ReplyOutcome::NetmailRefused;
    return report;
  }
  ReplyBodyForm form;
  if (!ParseNetAddress(Site().netAddress, form.address)) {
    report.outcome = ReplyOutcome::NoNetAddress;
    return report;
  }
  form.netmail = true;
  form.destination = destination;
  form.msgid = true;
  form.serial = NextMessageIdSerial();
  form.program = DefaultTearLine();
  StoredReply stored;
  stored.from = HostUser().name;
  stored.to = StorableFieldText(person.empty() ? std::string("Sysop") : person);
  // By the subject method the subject is the address; the message has no
  // other.
  ReplyMessage subjectOnly;
  subjectOnly.subject = reply.subject;
  NetAddress unused;
  std::string nobody;
  stored.subject = ReplyNetmailTarget(subjectOnly, unused, nobody) != NetmailTarget::None
                       ? std::string()
                       : StorableFieldText(reply.subject);
  stored.date = WrittenDate(reply);
  if (answers) {
    if (netmail->names.count(reply.replyTo) != 0) stored.replyTo = static_cast<uint16_t>(reply.replyTo);
    form.replyId = ReadOriginal(*netmail, reply.replyTo).msgid;
  }
  stored.attribute = kStoredLocalAttribute | kStoredPrivateAttribute;
  stored.origin = form.address;
  stored.destination = destination;
  form.eightBitHeader = HasEightBit(stored.to) || HasEightBit(stored.subject);
  stored.text = ComposeReplyBody(CleanReplyText(reply.text), form);
  report.area = netmail->record.number;
  report.to = stored.to;
  report.subject = stored.subject;
  report.netmailTo = NetAddressText(destination);
  report.stored = EncodeStoredReply(stored);
  report.firstTried = netmail->next;
  return report;
}

}  // namespace

ReplyReport PrepareReply(const ReplyMessage& reply, PostingCache& cache) {
  ReplyReport report;
  report.area = reply.conference;
  report.to = StorableFieldText(reply.to.empty() ? std::string("All") : reply.to);
  report.subject = StorableFieldText(reply.subject);
  if (reply.killed) {
    report.outcome = ReplyOutcome::Killed;
    return report;
  }
  NetAddress destination;
  std::string person;
  const NetmailTarget target = ReplyNetmailTarget(reply, destination, person);
  if (target == NetmailTarget::Bad) {
    report.outcome = ReplyOutcome::BadNetAddress;
    return report;
  }
  // Netmail goes into the netmail area whatever conference the reader put
  // it in: never into an echo, where every system of the echo would read it.
  if (target == NetmailTarget::Ok) return PrepareNetmail(reply, destination, person, false, cache, report);
  PostingArea& area = AreaOf(reply.conference, cache);
  if (!area.known) {
    report.outcome = ReplyOutcome::NoSuchArea;
    return report;
  }
  const AreaRecord& record = area.record;
  if (!AreaOpenToCaller(record)) {
    report.outcome = ReplyOutcome::NotReadable;
    return report;
  }
  uint32_t resetCount = 0;
  bool resetCounted = false;
  switch (ControlRequestOf(reply, &resetCount, &resetCounted)) {
    case ControlRequest::Add:
      report.outcome = OfflineAddArea(record.number, CallerScanMode(record.number));
      return report;
    case ControlRequest::Drop:
      report.outcome = OfflineDropArea(record.number);
      return report;
    case ControlRequest::Reset:
      report.outcome = OfflineResetArea(record.number, resetCounted, resetCount, report.number);
      if (report.outcome == ReplyOutcome::Reset) UpdateLastread();
      return report;
    case ControlRequest::Unknown:
      report.outcome = ReplyOutcome::UnknownControl;
      return report;
    case ControlRequest::None:
      break;
  }
  const bool echo = IsEchomailArea(record);
  if (!echo && (record.attribute & kAreaNetmailAttribute) != 0) {
    // A reply to a netmail message to this caller goes back to its sender.
    LookUpNumbering(area);
    const Original original = ReadOriginal(area, reply.replyTo);
    if (!original.found || !original.hasOrigin || !EqualsNoCase(original.to, HostUser().name)) {
      report.outcome = ReplyOutcome::NetmailArea;
      return report;
    }
    return PrepareNetmail(reply, original.origin, original.from, true, cache, report);
  }
  // A tosser sends an echo message to every system of the echo, whatever
  // its private bit says.
  if (echo && reply.isPrivate) {
    report.outcome = ReplyOutcome::PrivateEcho;
    return report;
  }
  if (reply.isPrivate && (record.attribute & kAreaNoPrivateAttribute) != 0) {
    report.outcome = ReplyOutcome::NoPrivate;
    return report;
  }
  if (!reply.isPrivate && (record.attribute & kAreaNoPublicAttribute) != 0) {
    report.outcome = ReplyOutcome::NoPublic;
    return report;
  }
  ReplyBodyForm form;
  form.program = DefaultTearLine();
  if (echo) {
    if (!ParseNetAddress(Site().netAddress, form.address)) {
      report.outcome = ReplyOutcome::NoNetAddress;
      return report;
    }
    form.msgid = true;
    form.serial = NextMessageIdSerial();
    form.echo = true;
    form.tearLine = Site().tearLine.empty() ? DefaultTearLine() : Site().tearLine;
    form.origin = !Site().originText.empty()     ? Site().originText
                  : !Site().qwkBoardName.empty() ? Site().qwkBoardName
                                                 : std::string("Ruckpak");
  } else if (ParseNetAddress(Site().netAddress, form.address)) {
    // A local message gets its own MSGID too where the board has an
    // address: readers thread by MSGID and REPLY in every area.
    form.msgid = true;
    form.serial = NextMessageIdSerial();
  }

  StoredReply stored;
  // Whatever the reader says, the sender is the caller the host logged on.
  stored.from = HostUser().name;
  stored.to = report.to;
  stored.subject = report.subject;
  stored.date = WrittenDate(reply);
  LookUpNumbering(area);
  if (area.names.count(reply.replyTo) != 0) stored.replyTo = static_cast<uint16_t>(reply.replyTo);
  form.replyId = ReadOriginal(area, reply.replyTo).msgid;
  stored.attribute =
      static_cast<uint16_t>(kStoredLocalAttribute | (reply.isPrivate ? kStoredPrivateAttribute : 0));
  if (echo) stored.origin = form.address;
  form.eightBitHeader = HasEightBit(stored.to) || HasEightBit(stored.subject);
  stored.text = ComposeReplyBody(CleanReplyText(reply.text), form);
  report.stored = EncodeStoredReply(stored);
  report.firstTried = area.next;
  return report;
}

void PublishReply(ReplyReport& report, PostingCache& cache) {
  PostingArea& area = AreaOf(report.area, cache);
  const uint16_t number = PublishStoredMessage(area, report.stored);
  if (number == 0) {
    report.outcome = ReplyOutcome::WriteFailed;
    return;
  }
  report.number = number;
  const AreaRecord& record = area.record;
  if (IsEchomailArea(record) && !Site().echoTossLog.empty()) {
    const std::string tag = record.tag.empty() ? record.name : record.tag;
    // The reply stands either way; the sysop is told that the scanner will
    // not hear of its area.
    if (gTossLogged.insert(tag).second && !AppendEchoTossLog(Site().echoTossLog, tag)) {
      LogLine(Format("Cannot add %s to the echo toss log %s", tag.c_str(), Site().echoTossLog.c_str()), '!');
    }
  }
  RaiseHighMessage(record.number, number);
}

ReplyReport PostReply(const ReplyMessage& reply) {
  PostingCache cache;
  ReplyReport report = PrepareReply(reply, cache);
  if (report.outcome == ReplyOutcome::Posted) PublishReply(report, cache);
  return report;
}
