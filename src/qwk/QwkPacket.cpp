// Writing one QWK packet's files into the folder of this task's packet.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Files.h"
#include "platform/Find.h"
#include "qwk/Qwk.h"

namespace {

const FileMode kCreateBinary{FileAccess::ReadWrite, false, true, true, FileShare::DenyNone};

// The first failure is the one the caller and the sysop are told of.
void NoteFailure(QwkPacketWriter& writer, const std::string& name, int error) {
  if (!writer.failed) {
    writer.failedFile = name;
    writer.failedError = error != 0 ? error : EIO;
  }
  writer.failed = true;
}

// Flushed before it is closed, so that the reason of a failed write (a full
// disk) is still known.
bool CloseWritten(QwkPacketWriter& writer, File& file, const std::string& name) {
  FileFlush(file);
  const int error = file.writeFailed ? file.writeError : 0;
  const bool closed = FileClose(file);
  if (error != 0 || !closed) NoteFailure(writer, name, error);
  return error == 0 && closed;
}

bool WriteWholeFile(QwkPacketWriter& writer, const std::string& name, const std::string& bytes) {
  File file;
  if (FileOpen(file, writer.folder + name, kCreateBinary) != OpenResult::Ok) {
    NoteFailure(writer, name, 0);
    return false;
  }
  FileWrite(file, bytes);
  if (!CloseWritten(writer, file, name)) return false;
  writer.files.push_back(name);
  return true;
}

void AppendIndexRecord(std::string& index, uint32_t record, uint16_t conference) {
  const auto number = EncodeMsbin(record);
  index.append(reinterpret_cast<const char*>(number.data()), number.size());
  // The index keeps only the conference number's low byte.
  index.push_back(static_cast<char>(conference & 0xFF));
}

}  // namespace

bool QwkBegin(QwkPacketWriter& writer, const std::string& folder) {
  if (FileIsOpen(writer.messages)) FileClose(writer.messages);
  writer = QwkPacketWriter();
  writer.folder = folder;
  if (writer.folder.empty() || writer.folder.back() != '/') writer.folder += '/';
  if (!MakeDirectory(writer.folder)) return false;
  // What an earlier capture of this task left is not part of this packet.
  RemoveFilesIn(writer.folder);
  if (FileOpen(writer.messages, writer.folder + "MESSAGES.DAT", kCreateBinary) != OpenResult::Ok)
    return false;
  writer.files.push_back("MESSAGES.DAT");
  if (!FileWrite(writer.messages, QwkProducerBlock()))
    NoteFailure(writer, "MESSAGES.DAT", writer.messages.writeError);
  return !writer.failed;
}

namespace {

// Gathered text is written in whole blocks once it reaches this size.
constexpr size_t kPieceBytes = 64 * 1024;

bool WritePending(QwkPacketWriter& writer, size_t bytes) {
  if (!FileWrite(writer.messages, writer.pending.data(), bytes)) {
    NoteFailure(writer, "MESSAGES.DAT", writer.messages.writeError);
    return false;
  }
  writer.pending.erase(0, bytes);
  return true;
}

}  // namespace

bool QwkBeginMessage(QwkPacketWriter& writer, const QwkMessage& message) {
  if (writer.failed || !FileIsOpen(writer.messages)) return false;
  writer.headerRecord = writer.nextRecord;
  writer.headerWritten = false;
  writer.afterReturn = false;
  writer.pending.assign(kQwkBlockSize, ' ');
  // The QWKE long fields come first; they hold no line end of their own.
  QwkMessage fields;
  fields.to = message.to;
  fields.from = message.from;
  fields.subject = message.subject;
  writer.pending += QwkMessageText(fields);
  return true;
}

bool QwkAppendText(QwkPacketWriter& writer, const char* text, size_t size) {
  if (writer.failed) return false;
  if (writer.full) return true;
  std::string& out = writer.pending;
  // One pass: LF ends a line, a CR just before it goes, 0xE3 of the text
  // is written as the stand-in.
  const size_t start = out.size();
  out.resize(start + size + 1);
  char* to = out.data() + start;
  for (size_t k = 0; k < size; ++k) {
    const char c = text[k];
    if (writer.afterReturn && c != '\n') *to++ = '\r';
    writer.afterReturn = c == '\r';
    if (c == '\r') continue;
    *to++ = c == '\n'                                ? static_cast<char>(kQwkLineEnd)
            : static_cast<uint8_t>(c) == kQwkLineEnd ? kQwkLineEndStandIn
                                                     : c;
  }
  out.resize(static_cast<size_t>(to - out.data()));
  if (out.size() < kPieceBytes) return true;
  // A long message: what is whole of it goes now, its header's place first.
  // A message that cannot fit the packet's limit goes no further.
  const uint64_t sizeSoFar = static_cast<uint64_t>(writer.nextRecord - 1) * kQwkBlockSize + out.size();
  if (writer.mostBytes != 0 && writer.messageCount > 0 && sizeSoFar > writer.mostBytes) {
    // The rest of it is not kept: the message is refused at its end.
    writer.full = true;
    out.resize(kQwkBlockSize);
    return true;
  }
  const size_t whole = out.size() / kQwkBlockSize * kQwkBlockSize;
  if (!WritePending(writer, whole)) return false;
  writer.nextRecord += static_cast<uint32_t>(whole / kQwkBlockSize);
  writer.headerWritten = true;
  return true;
}

bool QwkEndMessage(QwkPacketWriter& writer, const QwkMessage& message, bool personal) {
  if (writer.failed || !FileIsOpen(writer.messages)) return false;
  if (writer.afterReturn) writer.pending += '\r';
  writer.afterReturn = false;
  std::string& out = writer.pending;
  // A message without text still has one text block: readers take a block
  // count of 1 as a damaged header.
  size_t blocks = (out.size() + kQwkBlockSize - 1) / kQwkBlockSize;
  if (!writer.headerWritten) blocks = std::max<size_t>(blocks, 2);
  out.resize(blocks * kQwkBlockSize, ' ');
  const uint32_t end = writer.nextRecord + static_cast<uint32_t>(blocks);
  const uint32_t blockCount = end - writer.headerRecord;
  const uint64_t size = static_cast<uint64_t>(end - 1) * kQwkBlockSize;
  if (writer.full || (writer.mostBytes != 0 && writer.messageCount > 0 && size > writer.mostBytes)) {
    // What a long message wrote already is taken back.
    if (writer.headerWritten) {
      const int64_t at = static_cast<int64_t>(writer.headerRecord - 1) * kQwkBlockSize;
      if (!FileSeek(writer.messages, at) || !FileTruncate(writer.messages, at)) {
        NoteFailure(writer, "MESSAGES.DAT", writer.messages.writeError);
        return false;
      }
      writer.nextRecord = writer.headerRecord;
    }
    out.clear();
    writer.full = true;
    return false;
  }
  const uint16_t logical = static_cast<uint16_t>(writer.messageCount + 1);
  const auto header = EncodeQwkHeader(message, blockCount, logical);
  if (!writer.headerWritten) {
    std::memcpy(out.data(), header.data(), header.size());
    if (!WritePending(writer, out.size())) return false;
  } else {
    if (!WritePending(writer, out.size())) return false;
    const int64_t at = static_cast<int64_t>(writer.headerRecord - 1) * kQwkBlockSize;
    const int64_t tail = static_cast<int64_t>(end - 1) * kQwkBlockSize;
    if (!FileSeek(writer.messages, at) || !FileWrite(writer.messages, header.data(), header.size()) ||
        !FileSeek(writer.messages, tail)) {
      NoteFailure(writer, "MESSAGES.DAT", writer.messages.writeError);
      return false;
    }
  }
  AppendIndexRecord(writer.indexes[message.conference], writer.headerRecord, message.conference);
  if (personal) AppendIndexRecord(writer.personalIndex, writer.headerRecord, message.conference);
  writer.nextRecord = end;
  ++writer.messageCount;
  return true;
}

bool QwkAddMessage(QwkPacketWriter& writer, const QwkMessage& message, bool personal) {
  return QwkBeginMessage(writer, message) &&
         QwkAppendText(writer, message.body.data(), message.body.size()) &&
         QwkEndMessage(writer, message, personal);
}

bool QwkAddFile(QwkPacketWriter& writer, const std::string& name, const std::string& bytes) {
  return !writer.failed && WriteWholeFile(writer, name, bytes);
}

bool QwkFinish(QwkPacketWriter& writer, QwkControl control) {
  if (FileIsOpen(writer.messages)) CloseWritten(writer, writer.messages, "MESSAGES.DAT");
  if (writer.failed) return false;
  bool ok = true;
  for (const auto& [conference, index] : writer.indexes) {
    ok = WriteWholeFile(writer, QwkIndexName(conference), index) && ok;
  }
  if (!writer.personalIndex.empty()) ok = WriteWholeFile(writer, "PERSONAL.NDX", writer.personalIndex) && ok;
  control.messageCount = writer.messageCount;
  ok = WriteWholeFile(writer, "CONTROL.DAT", QwkControlText(control)) && ok;
  ok = WriteWholeFile(writer, "DOOR.ID", QwkDoorIdText()) && ok;
  ok = WriteWholeFile(writer, "TOREADER.EXT", QwkToReaderText(control.conferences)) && ok;
  return ok;
}

void QwkRemoveFolder(const std::string& folder, const std::string& keep) {
  std::string path = folder;
  if (path.empty()) return;
  if (path.back() != '/') path += '/';
  RemoveFilesIn(path, keep);
  RemoveDirectory(path);
}
