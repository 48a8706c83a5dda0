// The text capture: every message into one readable text file with a header
// block per message and a banner per area, the statistics file with the
// personal lists, and the subject summary at its end.
#include <cerrno>
#include <charconv>
#include <cstring>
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

// The message header file, line by line, up to its end; a last line with
// no line end is not copied.
void CopyMessageHeader(File& textFile) {
  File header;
  if (FileOpen(header, Site().messageHeaderFileName, kReadText) != OpenResult::Ok) {
    LogLine("Message Header file could not be opened.", '!');
    NoteFileFailure("The message header file", Site().messageHeaderFileName);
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

void WritePersonalList(File& statsFile, const std::vector<uint16_t>& numbers) {
  std::string out = Format("      You have %d personal messages in this area. See messages: \n",
                           static_cast<int>(numbers.size()));
  out += "      ";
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
  if (FileOpen(summary, ThisRun().summaryFileName, kReadRaw) != OpenResult::Ok) return;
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
void WriteSummaryLine(File& summary, uint16_t number, std::string_view from, std::string_view subject) {
  static std::string line;
  line.clear();
  line += std::to_string(number);
  if (line.size() < 8) line.append(8 - line.size(), ' ');
  line += from;
  if (from.size() < 36) line.append(36 - from.size(), ' ');
  line += "  ";
  line += subject.substr(0, 34);
  line += '\n';
  FileWrite(summary, line);
}

// The header block: every line but the last ends in CR LF, and a line feed
// stored in a field is written as one too. The longest block fits
// kHeaderRoom.
struct BlockWriter {
  char* at;
  void Put(const char* s, size_t n) {
    std::memcpy(at, s, n);
    at += n;
  }
  template <size_t N>
  void Put(const char (&s)[N]) {
    Put(s, N - 1);
  }
  void Number(unsigned value) { at = std::to_chars(at, at + 16, value).ptr; }
  void Field(std::string_view field) {
    for (size_t nl; (nl = field.find('\n')) != std::string_view::npos; field.remove_prefix(nl + 1)) {
      Put(field.data(), nl);
      Put("\r\n");
    }
    Put(field.data(), field.size());
  }
};

constexpr size_t kHeaderRoom = 1024;
constexpr size_t kBlockSize = kHeaderRoom + MessageBodyRoom(kMessageTextBufferSize);

class TextCaptureWriter final : public CaptureWriter {
 public:
  explicit TextCaptureWriter(File* messagesOnly) : messagesOnly_(messagesOnly) {}
  ~TextCaptureWriter() override {
    WriteGathered();
    if (FileIsOpen(summary_)) FileClose(summary_);
    if (FileIsOpen(stats_)) FileClose(stats_);
    if (FileIsOpen(text_)) FileClose(text_);
  }

  void BeginRun(int64_t now) override {
    if (FileOpen(text_, Site().textFileName, kCreateText) != OpenResult::Ok) {
      FatalErrorAbout(4, Format("Error creating %s", Site().textFileName.c_str()),
                      AboutFile("the captured text file", Site().textFileName));
    }
    FileWrite(text_, Format("\n Ruckpak Version %.2f Custom message archive for %s\n", kProgramVersion,
                            CallerName(CurrentCaller()).c_str()));
    FileWrite(text_, Format(" ---> Messages were captured on %s\n", CDateText(now).c_str()));
    if (!Site().messageHeaderFileName.empty()) CopyMessageHeader(text_);
    gCapture.statsFileCreated = false;
    if (!ThisRun().statsFileName.empty()) {
      if (FileOpen(stats_, ThisRun().statsFileName, kCreateText) == OpenResult::Ok) {
        gCapture.statsFileCreated = true;
      } else {
        NoteFileFailure("The statistics file", ThisRun().statsFileName);
      }
    }
    // The summary goes only to the end of the statistics file. One left
    // behind that cannot be removed must not be mixed into this run's.
    summaryWanted_ = FileIsOpen(stats_) && !ThisRun().summaryFileName.empty();
    if (summaryWanted_ && PathExists(ThisRun().summaryFileName) && !RemoveFile(ThisRun().summaryFileName)) {
      summaryWanted_ = false;
    }
    if (FileIsOpen(stats_)) {
      FileWrite(stats_,
                "\n----------------[ Ruckpaka Statistics ]-------------------"
                "\n                              Start    High   New     Your"
                "\nMessage Area                    Msg     Msg   Msgs    Msgs"
                "\n----------------------------------------------------------\n");
    }
  }

  void BeginArea(const AreaEntry& entry, const AreaRecord& record) override {
    const char* kind = IsEchomailArea(record) ? "Echomail" : "Local/Public";
    FileWrite(text_, "\n\n\n *************************************************************\n");
    FileWrite(
        text_,
        PadRight(Format(" ** %s Area %s - %s ", kind, record.name.c_str(), record.description.c_str()), 60) +
            "**\n");
    FileWrite(text_, " *************************************************************\n");
    if (FileIsOpen(stats_)) {
      const std::string description = PadRight(CutTo(record.description, 24), 24);
      FileWrite(stats_, Format("[%03d] %s %04d    %04d   %04d    ", entry.number, description.c_str(),
                               entry.startMessage, entry.highMessage, entry.newCount));
    }
    // Opened once for the run: an open and a close per area cost more than
    // the area's lines.
    if (summaryWanted_ && (FileIsOpen(summary_) ||
                           FileOpen(summary_, ThisRun().summaryFileName, kAppendText) == OpenResult::Ok)) {
      FileWrite(summary_, "\n\n************ Message Subject Summary ************************\n");
      FileWrite(
          summary_,
          PadRight(Format("** %s Area %s - %s ", kind, record.name.c_str(), record.description.c_str()), 59) +
              "**\n");
      FileWrite(summary_, "*************************************************************\n");
      FileWrite(summary_, "Msg#    From                                  Subject\n");
      FileWrite(summary_, "-------------------------------------------------------------\n");
    }
  }

  CaptureResult TakeMessage(const CapturedMessage& m) override {
    if (block_.size() < kGatherAt + kBlockSize) block_.resize(kGatherAt + kBlockSize);
    char* const block = block_.data() + gathered_;
    const StoredHeader& header = m.header;
    BlockWriter head{block};
    head.Put("\r\n\r\nMESSAGE #:   ");
    head.Number(m.number);
    head.Put("  of ");
    head.Number(m.entry.highMessage);
    if (header.nextReply != 0) {
      head.Put("  (replies: #");
      head.Number(header.nextReply);
      head.Put(")");
    }
    head.Put("\r\nFROM:        ");
    head.Field(header.from);
    if (m.isPrivate) head.Put("     (PRIVATE)");
    if (header.replyTo != 0) {
      head.Put(" (reply to #");
      head.Number(header.replyTo);
      head.Put(")");
    }
    head.Put("\r\nTO:          ");
    head.Field(header.to);
    if (m.personal) {
      head.Put("       <<PERSONAL MESSAGE>>\r\n");
    } else {
      head.Put("\r\n");
    }
    head.Put("Subject:     ");
    head.Field(header.subject);
    head.Put("\r\nDate:        ");
    head.Field(header.date);
    head.Put("\r\n\r\n");
    // The block has its CR LF line ends already, so it goes out as it is,
    // gathered with the messages before it: a piece of a long text that
    // would leave too little room for the next is written first.
    gathered_ += static_cast<size_t>(head.at - block);
    for (bool last = false, seenBy = false; !last && !seenBy;) {
      const size_t piece = m.text.Next(last);
      gathered_ += RenderMessageBody(m.text.Bytes(), piece, block_.data() + gathered_,
                                     block_.size() - gathered_, &seenBy);
      if (gathered_ >= kGatherAt && !WriteGathered()) return CaptureResult::WriteFailed;
      m.text.Done(piece);
    }
    if (FileIsOpen(summary_)) WriteSummaryLine(summary_, m.number, header.from, header.subject);
    return CaptureResult::Captured;
  }

  void EndArea(const AreaEntry&, uint16_t count, const std::vector<uint16_t>& personal) override {
    // An area's messages are in the file before its row is ended, so that
    // a write that fails stops the run at the area it belongs to.
    WriteGathered();
    if (FileIsOpen(stats_)) FileWrite(stats_, Format("%04d\n", count));
    if (FileIsOpen(summary_)) NoteWritten(summary_, ThisRun().summaryFileName);
    NoteWritten(text_, Site().textFileName);
    if (FileIsOpen(stats_)) NoteWritten(stats_, ThisRun().statsFileName);
    if (FileIsOpen(stats_) && !personal.empty() && !failure_.failed) WritePersonalList(stats_, personal);
  }

  void FinishRun(uint16_t captured) override {
    WriteGathered();
    if (FileIsOpen(summary_)) {
      FileFlush(summary_);
      NoteWritten(summary_, ThisRun().summaryFileName);
      FileClose(summary_);
    }
    if (!failure_.failed) {
      FileWrite(text_,
                Format(" \n\n ---> %d Total messages were captured <---\n", static_cast<int>(captured)));
    }
    FileFlush(text_);
    NoteWritten(text_, Site().textFileName);
    FileClose(text_);
    if (FileIsOpen(stats_)) {
      if (summaryWanted_ && !failure_.failed) AppendSummary(stats_);
      FileFlush(stats_);
      NoteWritten(stats_, ThisRun().statsFileName);
      FileClose(stats_);
    }
    if (!ThisRun().summaryFileName.empty()) RemoveFile(ThisRun().summaryFileName);
  }

  void Discard() override {
    gathered_ = 0;
    RemoveFile(Site().textFileName);
    if (gCapture.statsFileCreated) RemoveFile(ThisRun().statsFileName);
    gCapture.statsFileCreated = false;
  }

  const CaptureWriteFailure& Failure() const override { return failure_; }
  bool CallerKeepsOwnMessages() const override { return false; }
  // The count goes with the list in the statistics file: without it the
  // screen does not tell it either.
  bool TellsPersonalCount() const override { return FileIsOpen(stats_); }
  std::vector<std::string> PacketFiles() const override { return {}; }

 private:
  // The messages gathered since the last write, written out; false when
  // they could not be, and the run fails with it.
  bool WriteGathered() {
    if (gathered_ == 0) return !failure_.failed;
    File& out = messagesOnly_ != nullptr ? *messagesOnly_ : text_;
    const bool ok = FileWriteThrough(out, block_.data(), gathered_);
    gathered_ = 0;
    if (!ok && !failure_.failed) {
      failure_ = CaptureWriteFailure{true, Site().textFileName, out.writeFailed ? out.writeError : EIO};
    }
    return ok;
  }

  void NoteWritten(const File& file, const std::string& name) {
    if (!failure_.failed && file.writeFailed) failure_ = CaptureWriteFailure{true, name, file.writeError};
  }

  File* messagesOnly_;
  File text_;
  File stats_;
  File summary_;
  bool summaryWanted_ = false;
  // Messages are gathered into pieces of about this size before they are
  // written: one write per message costs the kernel more than the rest of
  // the capture's own work.
  static constexpr size_t kGatherAt = 64 * 1024;
  std::vector<char> block_;
  size_t gathered_ = 0;
  CaptureWriteFailure failure_;
};

}  // namespace

std::unique_ptr<CaptureWriter> MakeTextCaptureWriter(File* messagesOnly) {
  return std::make_unique<TextCaptureWriter>(messagesOnly);
}
