// The QWK capture: every message into this task's packet folder as
// MESSAGES.DAT with its indexes, the conference list of every area the caller
// may read, and the sysop's bulletins.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Fatal.h"
#include "base/Log.h"
#include "base/Run.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "capture/CaptureState.h"
#include "capture/CaptureWriter.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "msgbase/MessageBase.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "qwk/Qwk.h"

bool WantsQwkPacket() { return !Site().qwkId.empty() && CurrentCaller().mailFormat == kMailFormatQwk; }

std::string QwkFolderName() { return Format("RkpkQwk.%03d", static_cast<int>(ThisRun().taskNumber)); }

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
  c.readOnly = (echo || netmail) && Site().netAddress.empty();
  return c;
}

// The packet's conference list: every area the caller may read, so that a
// reader can offer the ones not yet selected.
QwkControl PacketControl(int64_t now) {
  QwkControl control;
  control.boardName = Site().qwkBoardName;
  control.place = Site().qwkPlace;
  control.phone = Site().qwkPhone;
  control.sysopName = Site().qwkSysopName;
  control.boardId = Site().qwkId;
  control.callerName = HostUser().name;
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
// them by, and CONTROL.DAT names them.
void AddBulletin(QwkPacketWriter& packet, const std::string& source, const char* name, std::string& listed) {
  std::string bytes;
  if (ReadPacketBulletin(source, "QWK", bytes) && QwkAddFile(packet, name, bytes)) listed = name;
}

void AddBulletins(QwkPacketWriter& packet, QwkControl& control) {
  AddBulletin(packet, Site().qwkWelcomeFile, "WELCOME", control.welcomeFile);
  AddBulletin(packet, Site().qwkNewsFile, "NEWS", control.newsFile);
  AddBulletin(packet, Site().qwkGoodbyeFile, "GOODBYE", control.goodbyeFile);
}

class QwkCaptureWriter final : public CaptureWriter {
 public:
  ~QwkCaptureWriter() override {
    if (FileIsOpen(packet_.messages)) FileClose(packet_.messages);
  }

  void BeginRun(int64_t now) override {
    now_ = now;
    // A write that failed (a full disk) is reported like any other; a
    // folder that cannot be made at all is fatal, as the text file is.
    if (!QwkBegin(packet_, QwkFolderName()) && !packet_.failed)
      FatalErrorAbout(4, Format("Error creating %s", QwkFolderName().c_str()),
                      Format("the packet folder %s cannot be made", FullPath(QwkFolderName()).c_str()));
    packet_.mostBytes = Site().maxPacketBytes;
    // A message whose date text is in neither stored style is dated with
    // the capture's own date and time.
    const LocalTime t = ToLocalTime(now);
    date_ = Format("%02d-%02d-%02d", t.month, t.day, t.year % 100);
    time_ = Format("%02d:%02d", t.hour, t.minute);
    NotePacketWritten();
  }

  // A packet has no banners: the reader shows its areas by themselves.
  void BeginArea(const AreaEntry&, const AreaRecord&) override {}

  // The message is built once, in place in the packet's buffer: the header
  // block filled in from the stored header's own bytes, the body rendered
  // from the stored text straight into the packet's form.
  CaptureResult TakeMessage(const CapturedMessage& m) override {
    const StoredHeader& header = m.header;
    if (!QwkStartMessage(packet_, header.to, header.from, header.subject)) return Failed();
    for (bool last = false, seenBy = false; !last && !seenBy;) {
      const size_t piece = m.text.Next(last);
      const size_t room = MessageBodyRoom(piece);
      const size_t size =
          RenderQwkMessageBody(m.text.Bytes(), piece, QwkTextRoom(packet_, room), room, &seenBy);
      if (!QwkTextWritten(packet_, size)) return Failed();
      m.text.Done(piece);
    }
    char date[kQwkDateSize];
    char time[kQwkTimeSize];
    QwkHeaderFields fields;
    fields.conference = m.entry.number;
    fields.number = m.number;
    fields.isPrivate = m.isPrivate;
    fields.to = header.to;
    fields.from = header.from;
    fields.subject = header.subject;
    fields.replyTo = header.replyTo;
    if (QwkDateFromStored(header.date, date, time)) {
      fields.date = std::string_view(date, sizeof date);
      fields.time = std::string_view(time, sizeof time);
    } else {
      fields.date = date_;
      fields.time = time_;
    }
    if (!QwkEndMessage(packet_, fields, m.personal))
      return packet_.full ? CaptureResult::PacketFull : Failed();
    return CaptureResult::Captured;
  }

  void EndArea(const AreaEntry&, uint16_t, const std::vector<uint16_t>&) override { NotePacketWritten(); }

  void FinishRun(uint16_t) override {
    // A packet that cannot be written whole is not offered to the caller,
    // and nothing it holds counts as delivered.
    if (!failure_.failed) {
      QwkControl control = PacketControl(now_);
      AddBulletins(packet_, control);
      QwkFinish(packet_, control);
    }
    NotePacketWritten();
    if (FileIsOpen(packet_.messages)) FileClose(packet_.messages);
  }

  void Discard() override { QwkRemoveFolder(QwkFolderName()); }

  const CaptureWriteFailure& Failure() const override { return failure_; }
  bool CallerKeepsOwnMessages() const override { return true; }
  bool TellsPersonalCount() const override { return true; }
  std::vector<std::string> PacketFiles() const override { return packet_.files; }

 private:
  // A packet file that could not be written fails the capture as the text
  // file's would.
  void NotePacketWritten() {
    if (!failure_.failed && packet_.failed)
      failure_ = CaptureWriteFailure{true, QwkFolderName() + "/" + packet_.failedFile, packet_.failedError};
  }
  CaptureResult Failed() {
    NotePacketWritten();
    return CaptureResult::WriteFailed;
  }

  QwkPacketWriter packet_;
  int64_t now_ = 0;
  std::string date_;  // "MM-DD-YY"
  std::string time_;  // "HH:MM"
  CaptureWriteFailure failure_;
};

}  // namespace

std::unique_ptr<CaptureWriter> MakeQwkCaptureWriter() { return std::make_unique<QwkCaptureWriter>(); }
