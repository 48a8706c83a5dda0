// Writing one Blue Wave packet's files into the folder of this task's packet.
// FTI and DAT grow as messages come, so that a packet of any size costs the
// door only its area list; MIX and INF are written at the end.
#include <cerrno>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "bluewave/BlueWave.h"
#include "platform/Files.h"
#include "platform/Find.h"

namespace {

// The packet's files hold callers' private mail, as the captured text file
// does: mode 0600, and never reached through a link that stands in their
// place. They are of the door's own making, in a folder it has just
// emptied, so each is made under its name as given.
const FileMode kCreateBinary{FileAccess::ReadWrite, false, true, true, FileShare::DenyNone, true, true};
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

// The MIX records in the order of the area list, one for each area with
// messages or subscribed; a subscribed area without messages points where
// the next area's records start.
std::vector<BwMixRecord> MixInListOrder(const BwPacketWriter& writer, const std::vector<BwArea>& areas) {
  std::unordered_map<std::string, size_t> begun;
  for (size_t k = 0; k < writer.mix.size(); ++k) begun.emplace(writer.mix[k].areaNumber, k);
  std::vector<BwMixRecord> out;
  out.reserve(areas.size() + writer.mix.size());
  std::vector<bool> placed(writer.mix.size(), false);
  for (const BwArea& area : areas) {
    const auto found = begun.find(area.number);
    const bool hasOne = found != begun.end() && !placed[found->second];
    if (hasOne && (writer.mix[found->second].totalMessages != 0 || (area.flags & kBwScanning) != 0)) {
      out.push_back(writer.mix[found->second]);
      placed[found->second] = true;
    } else if (!hasOne && (area.flags & kBwScanning) != 0) {
      BwMixRecord empty;
      empty.areaNumber = area.number;
      empty.ftiOffset = UINT32_MAX;  // filled in below
      out.push_back(empty);
    }
  }
  for (size_t k = 0; k < writer.mix.size(); ++k) {
    if (!placed[k] && writer.mix[k].totalMessages != 0) out.push_back(writer.mix[k]);
  }
  uint32_t next = writer.ftiCount * static_cast<uint32_t>(kBwFtiSize);
  for (size_t k = out.size(); k-- > 0;) {
    if (out[k].ftiOffset == UINT32_MAX || out[k].totalMessages == 0) out[k].ftiOffset = next;
    next = out[k].ftiOffset;
  }
  return out;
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

void BwBeginMessage(BwPacketWriter& writer) {
  if (writer.mix.empty()) BwBeginArea(writer, "0");
  writer.messageStart = writer.datOffset;
  writer.textEnded = false;
  writer.lineStart = true;
  if (writer.failed || writer.full) return;
  // The leading space, which is not part of the text; readers skip it.
  writer.pending.push_back(' ');
  ++writer.datOffset;
}

void BwAppendText(BwPacketWriter& writer, std::string_view piece) {
  if (writer.failed || writer.full || writer.textEnded) return;
  const size_t nul = piece.find('\0');
  if (nul != std::string_view::npos) {
    piece = piece.substr(0, nul);
    writer.textEnded = true;
  }
  if (piece.empty()) return;
  // A message longer than the offsets of the format can say has no place
  // in the packet.
  if (writer.datOffset + 2 * static_cast<uint64_t>(piece.size()) > UINT32_MAX) {
    writer.full = true;
    return;
  }
  // As AppendBwText: a SEEN-BY line goes behind a 0x01, as a kludge. Only a
  // line's start is looked at, and the text goes across in runs between.
  const size_t before = writer.pending.size();
  std::string& out = writer.pending;
  size_t from = 0;
  for (size_t at = piece.find("SEEN-BY:"); at != std::string_view::npos;
       at = piece.find("SEEN-BY:", at + 1)) {
    const bool lineStart = at == 0
                               ? writer.lineStart
                               : (piece[at - 1] == '\r' || piece[at - 1] == '\n' || piece[at - 1] == '\x8d');
    if (!lineStart) continue;
    out.append(piece.substr(from, at - from));
    out.push_back('\x01');
    from = at;
  }
  out.append(piece.substr(from));
  const char last = piece.back();
  writer.lineStart = last == '\r' || last == '\n' || last == '\x8d';
  writer.datOffset += static_cast<uint32_t>(out.size() - before);
  if (writer.pending.size() < kGatherBytes) return;
  // A long message: what is gathered goes now, unless the message cannot
  // fit the packet's limit, when it goes no further.
  if (writer.mostBytes != 0 && writer.ftiCount > 0 && writer.datOffset > writer.mostBytes) {
    writer.full = true;
    return;
  }
  FlushText(writer);
}

bool BwEndMessage(BwPacketWriter& writer, BwFtiRecord record, bool personal) {
  if (writer.failed) return false;
  if (writer.full || (writer.mostBytes != 0 && writer.ftiCount > 0 && writer.datOffset > writer.mostBytes)) {
    // What the message gathered is taken back, and what a long one wrote.
    const uint32_t written = writer.datOffset - static_cast<uint32_t>(writer.pending.size());
    if (writer.messageStart >= written) {
      writer.pending.resize(writer.messageStart - written);
    } else {
      writer.pending.clear();
      if (!FileSeek(writer.dat, writer.messageStart) || !FileTruncate(writer.dat, writer.messageStart)) {
        NoteFailure(writer, FileNameOf(writer, "DAT"), writer.dat.writeError);
        return false;
      }
    }
    writer.datOffset = writer.messageStart;
    writer.full = true;
    return false;
  }
  record.textOffset = writer.messageStart;
  record.textLength = writer.datOffset - writer.messageStart;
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

bool BwAddMessage(BwPacketWriter& writer, BwFtiRecord record, std::string_view body, bool personal) {
  BwBeginMessage(writer);
  BwAppendText(writer, body);
  return BwEndMessage(writer, std::move(record), personal);
}

bool BwAddFile(BwPacketWriter& writer, const std::string& name, const std::string& bytes) {
  return !writer.failed && WriteWholeFile(writer, name, bytes.data(), bytes.size());
}

bool BwFinish(BwPacketWriter& writer, const BwInfo& info, const std::vector<BwArea>& areas) {
  FlushText(writer);
  CloseWritten(writer, writer.fti, FileNameOf(writer, "FTI"));
  CloseWritten(writer, writer.dat, FileNameOf(writer, "DAT"));
  if (writer.failed) return false;
  std::vector<uint8_t> mix;
  for (const BwMixRecord& record : MixInListOrder(writer, areas)) {
    const auto bytes = EncodeBwMix(record);
    mix.insert(mix.end(), bytes.begin(), bytes.end());
  }
  bool ok = WriteWholeFile(writer, FileNameOf(writer, "MIX"), mix.data(), mix.size());
  const std::vector<uint8_t> inf = EncodeBwInf(info, areas);
  ok = WriteWholeFile(writer, FileNameOf(writer, "INF"), inf.data(), inf.size()) && ok;
  return ok;
}
