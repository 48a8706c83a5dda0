// Writing one QWK packet's files into the folder of this task's packet.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Files.h"
#include "platform/Find.h"
#include "qwk/Qwk.h"

namespace {

// The packet's files hold callers' private mail, as the captured text file
// does: mode 0600, and never reached through a link that stands in their
// place. They are of the door's own making, in a folder it has just
// emptied: each is made under its name as given, with no search of the
// folder for the name in another letter case (which, file after file, read
// the folder once per conference index).
const FileMode kCreateBinary{FileAccess::ReadWrite, false, true, true, FileShare::DenyNone, true, true};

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
  // The name is free in a folder the packet has just emptied, and a file
  // made new needs no lock: three system calls, not eight, for each of the
  // conference indexes. A name taken meanwhile is opened as any other.
  int error = 0;
  if (WriteNewFileOnce(writer.folder + name, bytes.data(), bytes.size(), error)) {
    writer.files.push_back(name);
    return true;
  }
  if (error != EEXIST) {
    NoteFailure(writer, name, error);
    return false;
  }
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

// A record is five bytes: record 2 in conference 300 becomes 00 00 00 82, then 2C, the low byte of
// 0x12C.
void AppendIndexRecord(std::string& index, uint32_t record, uint16_t conference) {
  const auto number = EncodeMsbin(record);
  index.append(reinterpret_cast<const char*>(number.data()), number.size());
  // The index keeps only the conference number's low byte.
  index.push_back(static_cast<char>(conference & 0xFF));
}

}  // namespace

bool QwkBegin(QwkPacketWriter& writer, const std::string& folder) {
  if (FileIsOpen(writer.messages)) FileClose(writer.messages);
  // The buffer outlives the packet, made once for every packet of the run.
  std::vector<char> buffer = std::move(writer.buffer);
  writer = QwkPacketWriter();
  writer.buffer = std::move(buffer);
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

// Whole messages gathered in the buffer are written once they reach this
// size, in one write; so is what is whole of a message that alone reaches it.
constexpr size_t kPieceBytes = 64 * 1024;

// The first `bytes` of the buffer (whole blocks) go to the file's end; the
// rest moves to the front.
bool WriteBuffered(QwkPacketWriter& writer, size_t bytes) {
  if (!FileWriteThrough(writer.messages, writer.buffer.data(), bytes)) {
    NoteFailure(writer, "MESSAGES.DAT", writer.messages.writeError);
    return false;
  }
  writer.recordsWritten += static_cast<uint32_t>(bytes / kQwkBlockSize);
  std::memmove(writer.buffer.data(), writer.buffer.data() + bytes, writer.used - bytes);
  writer.used -= bytes;
  return true;
}

// The buffer holds `bytes` more after what is used.
char* Room(QwkPacketWriter& writer, size_t bytes) {
  // A block of padding beyond, so that the end of a message never grows it.
  const size_t need = writer.used + bytes + kQwkBlockSize;
  if (writer.buffer.size() < need) writer.buffer.resize(std::max(need, 3 * kPieceBytes));
  return writer.buffer.data() + writer.used;
}

bool OverLimit(const QwkPacketWriter& writer, uint64_t bytes) {
  return writer.mostBytes != 0 && writer.messageCount > 0 && bytes > writer.mostBytes;
}

}  // namespace

bool QwkStartMessage(QwkPacketWriter& writer, std::string_view to, std::string_view from,
                     std::string_view subject) {
  if (writer.failed || !FileIsOpen(writer.messages)) return false;
  char* at = Room(writer, kQwkBlockSize + QwkLongFieldsRoom(to, from, subject));
  writer.headerAt = writer.used;
  writer.headerRecord = writer.recordsWritten + static_cast<uint32_t>(writer.used / kQwkBlockSize) + 1;
  writer.headerWritten = false;
  // The header block is filled in at the end, when its block count is known.
  writer.used += kQwkBlockSize + PutQwkLongFields(at + kQwkBlockSize, to, from, subject);
  return true;
}

char* QwkTextRoom(QwkPacketWriter& writer, size_t bytes) { return Room(writer, bytes); }

bool QwkTextWritten(QwkPacketWriter& writer, size_t bytes) {
  if (writer.failed) return false;
  if (writer.full) return true;
  writer.used += bytes;
  const size_t message = writer.used - (writer.headerWritten ? 0 : writer.headerAt);
  if (message < kPieceBytes) return true;
  // A long message: what is whole of it goes now, with the whole messages
  // before it and its header's place. A message that cannot fit the
  // packet's limit goes no further.
  const uint64_t sizeSoFar = static_cast<uint64_t>(writer.recordsWritten) * kQwkBlockSize + writer.used;
  if (OverLimit(writer, sizeSoFar)) {
    // The rest of it is not kept: the message is refused at its end.
    writer.full = true;
    writer.used = writer.headerWritten ? 0 : writer.headerAt;
    return true;
  }
  if (!writer.headerWritten) {
    // The header's place goes out blank; the end writes the header there.
    std::memset(writer.buffer.data() + writer.headerAt, ' ', kQwkBlockSize);
    writer.headerWritten = true;
  }
  return WriteBuffered(writer, writer.used / kQwkBlockSize * kQwkBlockSize);
}

bool QwkEndMessage(QwkPacketWriter& writer, const QwkHeaderFields& fields, bool personal) {
  if (writer.failed || !FileIsOpen(writer.messages)) return false;
  const size_t start = writer.headerWritten ? 0 : writer.headerAt;
  // A message without text still has one text block: readers take a block
  // count of 1 as a damaged header.
  size_t bytes = (writer.used - start + kQwkBlockSize - 1) / kQwkBlockSize * kQwkBlockSize;
  if (!writer.headerWritten) bytes = std::max<size_t>(bytes, 2 * kQwkBlockSize);
  Room(writer, start + bytes - writer.used);
  std::memset(writer.buffer.data() + writer.used, ' ', start + bytes - writer.used);
  const uint32_t end = writer.recordsWritten + static_cast<uint32_t>((start + bytes) / kQwkBlockSize) + 1;
  const uint32_t blockCount = end - writer.headerRecord;
  if (writer.full || OverLimit(writer, static_cast<uint64_t>(end - 1) * kQwkBlockSize)) {
    // What a long message wrote already is taken back.
    if (writer.headerWritten) {
      const int64_t at = static_cast<int64_t>(writer.headerRecord - 1) * kQwkBlockSize;
      if (!FileSeek(writer.messages, at) || !FileTruncate(writer.messages, at)) {
        NoteFailure(writer, "MESSAGES.DAT", writer.messages.writeError);
        return false;
      }
      writer.recordsWritten = writer.headerRecord - 1;
    }
    writer.used = start;
    writer.full = true;
    return false;
  }
  const uint16_t logical = static_cast<uint16_t>(writer.messageCount + 1);
  writer.used = start + bytes;
  if (!writer.headerWritten) {
    EncodeQwkHeaderInto(reinterpret_cast<uint8_t*>(writer.buffer.data() + writer.headerAt), fields,
                        blockCount, logical);
  } else {
    uint8_t header[kQwkBlockSize];
    EncodeQwkHeaderInto(header, fields, blockCount, logical);
    const int64_t at = static_cast<int64_t>(writer.headerRecord - 1) * kQwkBlockSize;
    const int64_t tail = static_cast<int64_t>(writer.recordsWritten) * kQwkBlockSize;
    if (!FileSeek(writer.messages, at) || !FileWriteThrough(writer.messages, header, sizeof header) ||
        !FileSeek(writer.messages, tail)) {
      NoteFailure(writer, "MESSAGES.DAT", writer.messages.writeError);
      return false;
    }
  }
  if (writer.index == nullptr || writer.indexConference != fields.conference) {
    writer.index = &writer.indexes[fields.conference];
    writer.indexConference = fields.conference;
  }
  AppendIndexRecord(*writer.index, writer.headerRecord, fields.conference);
  if (personal) AppendIndexRecord(writer.personalIndex, writer.headerRecord, fields.conference);
  ++writer.messageCount;
  writer.headerWritten = false;
  if (writer.used >= kPieceBytes) return WriteBuffered(writer, writer.used);
  return true;
}

bool QwkAddMessage(QwkPacketWriter& writer, const QwkMessage& message, bool personal) {
  if (!QwkStartMessage(writer, message.to, message.from, message.subject)) return false;
  // 0xE3 is a character of the board's code page too (pi), but in the text
  // it would end the line there: it is written as kQwkLineEndStandIn.
  char* to = QwkTextRoom(writer, message.body.size());
  for (const char c : message.body) {
    *to++ = c == '\n'                                ? static_cast<char>(kQwkLineEnd)
            : static_cast<uint8_t>(c) == kQwkLineEnd ? kQwkLineEndStandIn
                                                     : c;
  }
  return QwkTextWritten(writer, message.body.size()) &&
         QwkEndMessage(writer, QwkHeaderFieldsOf(message), personal);
}

bool QwkAddFile(QwkPacketWriter& writer, const std::string& name, const std::string& bytes) {
  return !writer.failed && WriteWholeFile(writer, name, bytes);
}

bool QwkFinish(QwkPacketWriter& writer, QwkControl control) {
  if (FileIsOpen(writer.messages)) {
    if (!writer.failed && writer.used > 0) WriteBuffered(writer, writer.used);
    CloseWritten(writer, writer.messages, "MESSAGES.DAT");
  }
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
  // Without this return an empty path would become "/" and the files there would be removed.
  if (path.empty()) return;
  if (path.back() != '/') path += '/';
  RemoveFilesIn(path, keep);
  RemoveDirectory(path);
}
