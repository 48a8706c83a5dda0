// Writing one QWK packet's files into the folder of this task's packet.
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

void RemoveFilesIn(const std::string& folder, const std::string& keep = "") {
  FindHandle handle;
  FindEntry entry;
  std::vector<std::string> names;
  if (FindFirst(folder + "*", handle, entry, false)) {
    do {
      names.push_back(entry.name);
    } while (FindNext(handle, entry));
    FindClose(handle);
  }
  for (const std::string& name : names) {
    if (name != keep) RemoveFile(folder + name);
  }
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

bool QwkAddMessage(QwkPacketWriter& writer, const QwkMessage& message, bool personal) {
  if (writer.failed || !FileIsOpen(writer.messages)) return false;
  const uint16_t logical = static_cast<uint16_t>(writer.messageCount + 1);
  const std::string blocks = EncodeQwkMessage(message, logical);
  const uint64_t size = static_cast<uint64_t>(writer.nextRecord - 1) * kQwkBlockSize + blocks.size();
  if (writer.mostBytes != 0 && writer.messageCount > 0 && size > writer.mostBytes) {
    writer.full = true;
    return false;
  }
  if (!FileWrite(writer.messages, blocks)) {
    NoteFailure(writer, "MESSAGES.DAT", writer.messages.writeError);
    return false;
  }
  AppendIndexRecord(writer.indexes[message.conference], writer.nextRecord, message.conference);
  if (personal) AppendIndexRecord(writer.personalIndex, writer.nextRecord, message.conference);
  writer.nextRecord += static_cast<uint32_t>(blocks.size() / kQwkBlockSize);
  ++writer.messageCount;
  return true;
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
