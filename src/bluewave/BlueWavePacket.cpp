// Writing one Blue Wave packet's files into the folder of this task's packet.
// FTI and DAT grow as messages come, so that a packet of any size costs the
// door only its area list; MIX and INF are written at the end.
#include <cerrno>
#include <vector>

#include "bluewave/BlueWave.h"
#include "platform/Files.h"
#include "platform/Find.h"

namespace {

const FileMode kCreateBinary{FileAccess::ReadWrite, false, true, true, FileShare::DenyNone};
// DAT text is gathered up to this much before it is written.
constexpr size_t kGatherBytes = 64 * 1024;

void NoteFailure(BwPacketWriter& writer, const std::string& name, int error) {
  if (!writer.failed) {
    writer.failedFile = name;
    writer.failedError = error != 0 ? error : EIO;
  }
  writer.failed = true;
}

std::string FileNameOf(const BwPacketWriter& writer, const char* extension) {
  return writer.packetId + "." + extension;
}

bool CloseWritten(BwPacketWriter& writer, File& file, const std::string& name) {
  if (!FileIsOpen(file)) return !writer.failed;
  FileFlush(file);
  const int error = file.writeFailed ? file.writeError : 0;
  const bool closed = FileClose(file);
  if (error != 0 || !closed) NoteFailure(writer, name, error);
  return error == 0 && closed;
}

bool WriteWholeFile(BwPacketWriter& writer, const std::string& name, const void* data, size_t size) {
  File file;
  if (FileOpen(file, writer.folder + name, kCreateBinary) != OpenResult::Ok) {
    NoteFailure(writer, name, 0);
    return false;
  }
  if (size != 0) FileWrite(file, data, size);
  if (!CloseWritten(writer, file, name)) return false;
  writer.files.push_back(name);
  return true;
}

void FlushText(BwPacketWriter& writer) {
  if (writer.pending.empty()) return;
  if (!FileWrite(writer.dat, writer.pending))
    NoteFailure(writer, FileNameOf(writer, "DAT"), writer.dat.writeError);
  writer.pending.clear();
}

}  // namespace

bool BwBegin(BwPacketWriter& writer, const std::string& folder, const std::string& packetId) {
  if (FileIsOpen(writer.fti)) FileClose(writer.fti);
  if (FileIsOpen(writer.dat)) FileClose(writer.dat);
  writer = BwPacketWriter();
  writer.folder = folder;
  if (writer.folder.empty() || writer.folder.back() != '/') writer.folder += '/';
  writer.packetId = packetId;
  if (!MakeDirectory(writer.folder)) return false;
  // What an earlier capture of this task left is not part of this packet.
  RemoveFilesIn(writer.folder);
  const std::string fti = FileNameOf(writer, "FTI");
  const std::string dat = FileNameOf(writer, "DAT");
  if (FileOpen(writer.fti, writer.folder + fti, kCreateBinary) != OpenResult::Ok ||
      FileOpen(writer.dat, writer.folder + dat, kCreateBinary) != OpenResult::Ok) {
    NoteFailure(writer, FileIsOpen(writer.fti) ? dat : fti, 0);
    return false;
  }
  writer.files.push_back(fti);
  writer.files.push_back(dat);
  writer.pending.reserve(kGatherBytes + 1024);
  return true;
}

void BwBeginArea(BwPacketWriter& writer, const std::string& areaNumber) {
  BwMixRecord record;
  record.areaNumber = areaNumber;
  record.ftiOffset = writer.ftiCount * static_cast<uint32_t>(kBwFtiSize);
  writer.mix.push_back(record);
}

bool BwAddMessage(BwPacketWriter& writer, BwFtiRecord record, std::string_view body, bool personal) {
  if (writer.failed) return false;
  if (writer.mix.empty()) BwBeginArea(writer, "0");
  const size_t before = writer.pending.size();
  AppendBwText(writer.pending, body);
  const size_t length = writer.pending.size() - before;
  record.textOffset = writer.datOffset;
  record.textLength = static_cast<uint32_t>(length);
  writer.datOffset += static_cast<uint32_t>(length);
  const auto fti = EncodeBwFti(record);
  if (!FileWrite(writer.fti, fti.data(), fti.size()))
    NoteFailure(writer, FileNameOf(writer, "FTI"), writer.fti.writeError);
  ++writer.ftiCount;
  BwMixRecord& mix = writer.mix.back();
  if (mix.totalMessages < 0xFFFF) ++mix.totalMessages;
  if (personal && mix.personalMessages < 0xFFFF) ++mix.personalMessages;
  if (writer.pending.size() >= kGatherBytes) FlushText(writer);
  return !writer.failed;
}

bool BwFinish(BwPacketWriter& writer, const BwInfo& info, const std::vector<BwArea>& areas) {
  FlushText(writer);
  CloseWritten(writer, writer.fti, FileNameOf(writer, "FTI"));
  CloseWritten(writer, writer.dat, FileNameOf(writer, "DAT"));
  if (writer.failed) return false;
  std::vector<uint8_t> mix;
  mix.reserve(writer.mix.size() * kBwMixSize);
  for (const BwMixRecord& record : writer.mix) {
    const auto bytes = EncodeBwMix(record);
    mix.insert(mix.end(), bytes.begin(), bytes.end());
  }
  bool ok = WriteWholeFile(writer, FileNameOf(writer, "MIX"), mix.data(), mix.size());
  const std::vector<uint8_t> inf = EncodeBwInf(info, areas);
  ok = WriteWholeFile(writer, FileNameOf(writer, "INF"), inf.data(), inf.size()) && ok;
  return ok;
}
