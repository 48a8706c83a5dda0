// Blue Wave packets: whether the site offers them and the caller takes one,
// the name of the caller's next packet, and the capture's writer of the
// packet's files, behind the seam every mail format shares.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Fatal.h"
#include "base/Log.h"
#include "bluewave/BlueWave.h"
#include "callers/CallerFile.h"
#include "capture/BlueWaveAreas.h"
#include "capture/Capture.h"
#include "capture/CaptureWriter.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "msgbase/MessageBase.h"
#include "platform/CharacterSet.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Text.h"

namespace {

// Days since 1 January 1970 of a date of the proleptic Gregorian calendar.
int32_t DaysSince1970(int year, int month, int day) {
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The address at the start of a kludge's value; what follows it is not
// looked at.
bool ReadAddress(std::string_view text, NetAddress& address) { return ReadNetAddress(text, address); }

// The stored text is converted to code page 437 as it is read, whatever
// set its CHRS kludge names; the packet keeps kludges for the reader, so
// that line is made to say what the text now is.
std::string WithCp437Kludge(std::string_view text) {
  std::string out(text);
  for (size_t at = out.find('\x01'); at != std::string::npos; at = out.find('\x01', at + 1)) {
    const std::string_view rest = std::string_view(out).substr(at + 1);
    if (!EqualsNoCase(rest.substr(0, 5), "CHRS:") && !EqualsNoCase(rest.substr(0, 8), "CHARSET:")) continue;
    const size_t end = out.find_first_of("\r\n\x8d", at);
    out.replace(at + 1, (end == std::string::npos ? out.size() : end) - at - 1, "CHRS: CP437 2");
    break;
  }
  return out;
}

// The zone a netmail message comes from, by its kludge lines: the origin of
// ^AINTL, else the address of ^AMSGID; 0 when neither says.
uint16_t OriginZone(std::string_view text) {
  auto kludge = [&](std::string_view name) -> std::string_view {
    for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
      if (at > 0 && text[at - 1] != '\x01') continue;
      std::string_view rest = text.substr(at + name.size());
      return rest.substr(0, rest.find_first_of("\r\n\x8d"));
    }
    return {};
  };
  NetAddress a;
  std::string_view intl = kludge("INTL ");
  if (!intl.empty()) {
    const size_t space = intl.find(' ');
    if (space != std::string_view::npos && ReadAddress(intl.substr(space + 1), a)) return a.zone;
  }
  std::string_view msgid = kludge("MSGID: ");
  if (!msgid.empty() && ReadAddress(msgid, a)) return a.zone;
  return 0;
}

class BlueWaveCaptureWriter final : public CaptureWriter {
 public:
  ~BlueWaveCaptureWriter() override { CloseFiles(); }

  void BeginRun(int64_t) override {
    // A write that failed (a full disk) is reported like any other; a
    // folder that cannot be made at all is fatal, as the text file is.
    if (!BwBegin(packet_, QwkFolderName(), Site().qwkId) && !packet_.failed)
      FatalErrorAbout(4, Format("Error creating %s", QwkFolderName().c_str()),
                      Format("the packet folder %s cannot be made", FullPath(QwkFolderName()).c_str()));
    packet_.mostBytes = Site().maxPacketBytes;
    areas_ = BlueWaveAreaList();
    listed_.assign(65536, false);
    for (const BlueWaveArea& a : areas_) listed_[a.number] = true;
    NetAddress board;
    if (ReadAddress(Site().netAddress, board)) board_ = board;
    CheckWritten();
  }

  void BeginArea(const AreaEntry& entry, const AreaRecord& record) override {
    // Every area the packet's messages name is listed, whatever the index
    // says meanwhile.
    if (!listed_[entry.number]) AddArea(entry, record);
    netmail_ = !IsEchomailArea(record) && (record.attribute & kAreaNetmailAttribute) != 0;
    BwBeginArea(packet_, std::to_string(entry.number));
  }

  CaptureResult TakeMessage(const CapturedMessage& m) override {
    BwFtiRecord record;
    record.from.assign(m.header.from);
    record.to.assign(m.header.to);
    record.subject.assign(m.header.subject);
    record.date.assign(m.header.date);
    record.number = m.number;
    record.replyTo = m.header.replyTo;
    record.replyAt = m.header.nextReply;
    record.flags = m.header.attributes & kBwFtiAttributeMask;
    BwBeginMessage(packet_);
    bool first = true;
    std::string relabelled;
    for (bool last = false; !last;) {
      const size_t length = m.text.Next(last);
      std::string_view piece(reinterpret_cast<const char*>(m.text.Bytes()), length);
      // The kludges come first in a text, the CHRS line among them.
      if (first && CharacterSetOfText(m.text.Bytes(), length) != CharacterSet::Cp437) {
        relabelled = WithCp437Kludge(piece);
        piece = relabelled;
      }
      // The origin's zone is in the kludges at the start of the text.
      if (first && netmail_) {
        record.originZone = OriginZone(piece);
        if (record.originZone == 0) record.originZone = board_.zone;
        record.originNet = m.header.originNet;
        record.originNode = m.header.originNode;
      }
      first = false;
      BwAppendText(packet_, piece);
      m.text.Done(length);
      if (packet_.textEnded || packet_.full || packet_.failed) break;
    }
    if (!BwEndMessage(packet_, record, m.personal)) {
      CheckWritten();
      return packet_.full && !packet_.failed ? CaptureResult::PacketFull : CaptureResult::WriteFailed;
    }
    return CaptureResult::Captured;
  }

  void EndArea(const AreaEntry&, uint16_t, const std::vector<uint16_t>&) override { CheckWritten(); }

  void FinishRun(uint16_t) override {
    // A packet that cannot be written whole is not offered to the caller,
    // and nothing it holds counts as delivered.
    if (!failure_.failed) {
      BwInfo info = Info();
      AddBulletin(Site().qwkWelcomeFile, "WELCOME", info);
      AddBulletin(Site().qwkNewsFile, "NEWS", info);
      AddBulletin(Site().qwkGoodbyeFile, "GOODBYE", info);
      std::vector<BwArea> list;
      list.reserve(areas_.size());
      for (const BlueWaveArea& a : areas_) list.push_back(a.area);
      BwFinish(packet_, info, list);
    }
    CloseFiles();
    CheckWritten();
  }

  void Discard() override {
    CloseFiles();
    RemoveFolderTree(QwkFolderName());
  }

  const CaptureWriteFailure& Failure() const override { return failure_; }
  bool CallerKeepsOwnMessages() const override { return true; }
  bool TellsPersonalCount() const override { return true; }
  std::vector<std::string> PacketFiles() const override { return packet_.files; }

 private:
  void CloseFiles() {
    if (FileIsOpen(packet_.fti)) FileClose(packet_.fti);
    if (FileIsOpen(packet_.dat)) FileClose(packet_.dat);
  }

  // The sysop's bulletins go into the packet under the names readers know
  // them by (a reader shows WELCOME on opening the packet and GOODBYE on
  // closing it), and the INF names them.
  void AddBulletin(const std::string& source, const char* name, BwInfo& info) {
    std::string bytes;
    if (ReadPacketBulletin(source, "Blue Wave", bytes) && BwAddFile(packet_, name, bytes))
      info.readerFiles.push_back(name);
  }

  void CheckWritten() {
    if (!failure_.failed && packet_.failed)
      failure_ = CaptureWriteFailure{true, QwkFolderName() + "/" + packet_.failedFile, packet_.failedError};
  }

  void AddArea(const AreaEntry& entry, const AreaRecord& record) {
    BwTagSet tags;
    for (const BlueWaveArea& a : areas_) {
      std::string folded = a.area.echoTag;
      for (char& c : folded) c = ToUpperAscii(c);
      tags.insert(std::move(folded));
    }
    BlueWaveArea a;
    a.number = entry.number;
    a.offset = entry.recordOffset;
    a.area.number = std::to_string(entry.number);
    a.area.echoTag = BwUniqueEchoTag(record.tag.empty() ? record.name : record.tag, entry.number, tags);
    a.area.title = record.description.empty() ? record.name : record.description;
    a.area.flags = kBwScanning;
    a.subscribed = true;
    areas_.push_back(std::move(a));
    listed_[entry.number] = true;
  }

  BwInfo Info() const {
    BwInfo info;
    info.loginName = HostUser().name;
    info.sysopName = Site().qwkSysopName;
    info.systemName = Site().qwkBoardName;
    info.zone = board_.zone;
    info.net = board_.net;
    info.node = board_.node;
    info.point = board_.point;
    info.packetId = Site().qwkId;
    // The caller's own messages stay out of the packet, as the reader is
    // told; no file requests are taken.
    info.userFlags = kBwNotMyMail;
    info.controlFlags = kBwNoFileRequests;
    return info;
  }

  BwPacketWriter packet_;
  std::vector<BlueWaveArea> areas_;
  std::vector<bool> listed_;  // by area number: in areas_
  NetAddress board_;
  bool netmail_ = false;
  CaptureWriteFailure failure_;
};

}  // namespace

bool BlueWaveOffered() { return Site().qwkId.size() >= 2; }

bool WantsBlueWavePacket() { return BlueWaveOffered() && CurrentCaller().mailFormat == kMailFormatBlueWave; }

BlueWavePacketName NextBlueWavePacketName(int64_t now) {
  const LocalTime t = ToLocalTime(now);
  BlueWavePacketName next;
  next.day = DaysSince1970(t.year, t.month, t.day);
  next.digit = BwPacketDigit(next.day, CallerBlueWaveDay(), CurrentCaller().blueWaveDigit);
  next.name = BwPacketName(Site().qwkId, t.weekday, next.digit);
  return next;
}

std::unique_ptr<CaptureWriter> MakeBlueWaveCaptureWriter() {
  return std::make_unique<BlueWaveCaptureWriter>();
}
