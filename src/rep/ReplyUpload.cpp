// The caller's side of a reply packet: the upload into a folder of its own,
// the unpacking of the messages file alone, and the report of every reply.
#include <string>
#include <vector>

#include "archive/Archive.h"
#include "base/Log.h"
#include "base/Run.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "capture/PendingArchive.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "door/ProgramLine.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "prompts/Prompts.h"
#include "rep/Reply.h"

namespace {

constexpr size_t kShellBlockSize = 512;  // the unit of the POSIX shell's ulimit -f
constexpr int64_t kDrainQuietMs = 1500;
constexpr int64_t kDrainMostMs = 20000;

// This task's upload folder, in the system directory; "" when none exists.
std::string gReplyFolder;

// Runs a command line inside the upload folder, with the size of every file
// it writes held to `most` bytes; onLine: it is the receiver, relayed to the
// caller's line. True when it ran and ended with status 0.
bool RunInFolder(const std::string& program, const std::string& tail, uint32_t most, bool onLine,
                 bool& lineLost) {
  lineLost = false;
  const std::string shell = CommandProcessor();
  const std::string folder = CurrentDirectory() + "/" + gReplyFolder;
  const std::string text = Format("cd %s && ulimit -f %lu && ", ShellWord(folder).c_str(),
                                  static_cast<unsigned long>(most / kShellBlockSize + 1)) +
                           ShellWord(program) + tail;
  DoorConsoleLine(Format("Command line: %s %s\n", program.c_str(), tail.c_str()));
  // Under watch, as every transfer and packer: one that hangs is ended when
  // the caller goes (a receiver also when the caller's sender has stopped),
  // and what it writes is private to this task. The unpacker never sees the
  // line, and its standard input is the null device, so it cannot ask.
  if (onLine) {
    const LineProgramRun run = RunOnLine(shell, text, true, true);
    lineLost = run.lineLost;
    return run.result.started && run.result.exitStatus == 0 && !run.lineLost && !run.idle;
  }
  CommandResult result = RunWatchedCommand(shell, text, "", true, nullptr, lineLost);
  return result.started && result.exitStatus == 0 && !lineLost;
}

// The extract template: %a is the packet, %f the messages file to take out
// of it; a '%' before any other character stays as written.
std::string ExpandExtractTemplate(const std::string& arguments, const std::string& packet,
                                  const std::string& member) {
  std::string tail;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const char c = arguments[i];
    const char next = i + 1 < arguments.size() ? ToLowerAscii(arguments[i + 1]) : '\0';
    if (c == '%' && (next == 'a' || next == 'f')) {
      tail += ShellWord(next == 'a' ? packet : member);
      ++i;
    } else {
      tail += c;
    }
  }
  return tail;
}

const FolderEntry* EntryNamed(const std::vector<FolderEntry>& entries, const std::string& name) {
  for (const FolderEntry& entry : entries) {
    if (EqualsNoCase(entry.name, name)) return &entry;
  }
  return nullptr;
}

// Everything in the folder but the one entry named `keep` goes.
void KeepOnly(const std::vector<FolderEntry>& entries, const std::string& keep) {
  for (const FolderEntry& entry : entries) {
    if (entry.name != keep) RemoveFolderTree(gReplyFolder + "/" + entry.name);
  }
}

// A receiver that gave up (the size limit, an error) leaves the caller's
// sender transmitting, and a sender that fills the line would never read what
// the door writes next. The sender is cancelled the ZMODEM way (eight CAN, then
// backspaces over them for a terminal), and what it still sends is read and
// dropped until the line is quiet.
void CancelCallersSender() {
  for (int i = 0; i < 8; ++i) PortWriteByte(0x18);
  for (int i = 0; i < 10; ++i) PortWriteByte(0x08);
  PortFlushPending();
  PortDrainInput(kDrainQuietMs, kDrainMostMs);
}

void Refuse(const std::string& text) {
  DoorPuts("\r\n" + text + " Nothing was posted.\r\n");
  LogLine("Reply packet refused: " + text, '!');
}

// The packers that may unpack: the caller's own first, then the others in
// their order, each with an extract template.
std::vector<const PackerEntry*> Unpackers() {
  std::vector<const PackerEntry*> list;
  if (const PackerEntry* own = PackerEntryFor(CurrentCaller().packerIndex);
      own && !own->extractProgram.empty())
    list.push_back(own);
  for (const PackerEntry& packer : Site().packers) {
    if (!packer.extractProgram.empty() && (list.empty() || list[0] != &packer)) list.push_back(&packer);
  }
  return list;
}

// Unpacks the messages file alone; its name in the folder, or "".
std::string Unpack(const std::string& packetName, const std::string& memberName) {
  for (const PackerEntry* packer : Unpackers()) {
    const std::string program = FindProgram(packer->extractProgram);
    if (program.empty()) continue;
    bool lineLost = false;
    const bool ran =
        RunInFolder(program, ExpandExtractTemplate(packer->extractArguments, packetName, memberName),
                    Site().maxReplyUnpackedBytes, false, lineLost);
    std::vector<FolderEntry> entries;
    ListFolder(gReplyFolder, entries);
    const FolderEntry* member = EntryNamed(entries, memberName);
    if (ran && member && member->isFile) return member->name;
    // What a failed unpacker left is not looked at.
    KeepOnly(entries, packetName);
  }
  return "";
}

void PostPacket(const std::vector<uint8_t>& bytes) {
  std::vector<ReplyMessage> replies;
  const ReplyPacketFault fault = ParseReplyPacket(bytes.data(), bytes.size(), Site().qwkId, replies);
  if (fault != ReplyPacketFault::None) {
    Refuse(ReplyPacketFaultText(fault));
    return;
  }
  PostRepliesAndTell(replies);
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes, uint32_t most) {
  File file;
  if (FileOpen(file, path, FileMode{}) != OpenResult::Ok) return false;
  const int64_t size = FileSize(file);
  if (size < 0 || size > static_cast<int64_t>(most)) {
    FileClose(file);
    return false;
  }
  bytes.resize(static_cast<size_t>(size));
  const size_t got = FileReadUpTo(file, bytes.data(), bytes.size());
  FileClose(file);
  return got == bytes.size();
}

// A Blue Wave reply packet: its members unpacked one by one as the reply
// file names them, the replies posted, then the offline configuration.
void PostBlueWavePacket(const std::string& packet) {
  bool tooBig = false;
  const PacketMemberReader member = [&](const std::string& name, std::string& bytes) {
    const std::string unpacked = Unpack(packet, name);
    if (unpacked.empty()) return false;
    std::vector<uint8_t> raw;
    if (!ReadWhole(gReplyFolder + "/" + unpacked, raw, Site().maxReplyUnpackedBytes)) {
      tooBig = true;
      return false;
    }
    bytes.assign(raw.begin(), raw.end());
    return true;
  };
  std::vector<ReplyMessage> replies;
  std::string why;
  size_t named = 0;
  const bool read = ReadBlueWaveReplies(member, replies, named, why);
  if (tooBig) {
    Refuse("The reply packet unpacks to more than this system takes.");
    return;
  }
  if (read) PostRepliesAndTell(replies, named);
  const bool configured = CarryOutBlueWaveConfig(member);
  if (!read && !configured) {
    Refuse("The reply packet is damaged or holds no replies. " + why);
  } else if (!read) {
    DoorPuts("\r\n" + why + " No reply was posted.\r\n");
    LogLine("Reply packet without replies: " + why, '!');
  }
}

void ReceiveAndPost(const ProtocolEntry& protocol) {
  const bool blueWave = WantsBlueWavePacket();
  const std::string packetName = Site().qwkId + (blueWave ? ".NEW" : ".REP");
  const std::string memberName = Site().qwkId + ".MSG";
  const std::string program = FindProgram(protocol.receiveProgram);
  if (program.empty()) {
    DoorPuts("\r\nSorry, the upload program cannot be found on this system.\r\n");
    LogLine(Format("Upload program not found: %s", protocol.receiveProgram.c_str()), '!');
    return;
  }
  const std::string tail = ExpandTransferTemplate(protocol.receiveArguments, packetName, HostUser().lineSpeed,
                                                  ChildLineDescriptor(Door().portHandle));
  DoorPuts(Format("\r\nStart the upload of %s using %s now.\r\n", packetName.c_str(), protocol.name.c_str()));
  LogLine(Format("Receive %s using %s", packetName.c_str(), protocol.name.c_str()), '=');
  bool lineLost = false;
  const bool received = RunInFolder(program, tail, Site().maxReplyPacketBytes, true, lineLost);
  if (Door().CallerGone || lineLost) {
    LogLine("Upload of the reply packet ended by a hang-up; nothing posted", '!');
    return;
  }
  if (!received) {
    CancelCallersSender();
    if (Door().CallerGone) return;
    Refuse("The upload did not complete.");
    return;
  }
  // The unpacking and the posting may take a while: the caller is told.
  DoorPuts("\r\nChecking and unpacking your reply packet...\r\n");
  std::vector<FolderEntry> entries;
  ListFolder(gReplyFolder, entries);
  const FolderEntry* packet = EntryNamed(entries, packetName);
  for (const FolderEntry& entry : entries) {
    if (entry.isFolder) {
      Refuse("The upload held names with paths.");
      return;
    }
  }
  if (!packet || !packet->isFile) {
    Refuse(Format("No file named %s arrived.", packetName.c_str()));
    return;
  }
  if (packet->size > static_cast<int64_t>(Site().maxReplyPacketBytes)) {
    Refuse("The reply packet is larger than this system takes.");
    return;
  }
  const std::string keep = packet->name;
  KeepOnly(entries, keep);
  if (blueWave) {
    PostBlueWavePacket(keep);
    return;
  }
  const std::string unpacked = Unpack(keep, memberName);
  std::vector<uint8_t> bytes;
  if (!unpacked.empty() && !ReadWhole(gReplyFolder + "/" + unpacked, bytes, Site().maxReplyUnpackedBytes)) {
    Refuse("The reply packet unpacks to more than this system takes.");
    return;
  }
  // A QWKE reader sends its area changes beside the replies, or alone.
  const std::string toDoorName = Unpack(keep, "TODOOR.EXT");
  std::vector<uint8_t> toDoor;
  if (!toDoorName.empty() &&
      !ReadWhole(gReplyFolder + "/" + toDoorName, toDoor, Site().maxReplyUnpackedBytes)) {
    Refuse("The reply packet unpacks to more than this system takes.");
    return;
  }
  if (unpacked.empty() && toDoorName.empty()) {
    Refuse(Format("The reply packet is damaged or holds no %s.", memberName.c_str()));
    return;
  }
  if (!toDoorName.empty()) {
    DoorPuts("\r\n");
    CarryOutToDoor(std::string_view(reinterpret_cast<const char*>(toDoor.data()), toDoor.size()));
  }
  if (!unpacked.empty()) PostPacket(bytes);
}

}  // namespace

void RemoveReplyFolder() {
  if (gReplyFolder.empty()) return;
  RemoveFolderTree(gReplyFolder);
  gReplyFolder.clear();
}

std::string ReplyFolderName() { return Format("RkpkRep.%03d", static_cast<int>(ThisRun().taskNumber)); }

void ResetReplyState() {
  gReplyFolder.clear();
  ResetTossLogged();
}

void PostReplies() {
  if (Site().qwkId.empty()) return;
  if (ThisRun().callMode != Remote) {
    DoorPuts("\r\nReply packets are uploaded over the caller's line only.\r\n");
    return;
  }
  const uint8_t storedIndex = CurrentCaller().protocolIndex;
  if (Site().protocols.empty()) {
    DoorPuts("\r\nSorry, no transfer method is set up on this system.\r\n");
    return;
  }
  if (storedIndex == 0) {
    ChooseProtocol(false);
    if (CurrentCaller().protocolIndex == 0 || Door().CallerGone) {
      SetCallerProtocolIndex(0);
      return;
    }
  }
  const ProtocolEntry* protocol = ProtocolEntryFor(CurrentCaller().protocolIndex);
  SetCallerProtocolIndex(storedIndex);
  if (!protocol) return;
  if (protocol->receiveProgram.empty()) {
    DoorPuts(Format("\r\nSorry, %s cannot receive files on this system.\r\n", protocol->name.c_str()));
    return;
  }
  // A folder of this task's own: what arrives never meets the system
  // directory's files, and one line never sees another's upload.
  gReplyFolder = ReplyFolderName();
  RemoveFolderTree(gReplyFolder);
  if (!MakeFolder(gReplyFolder)) {
    gReplyFolder.clear();
    DoorPuts("\r\nSorry, the upload cannot be taken now.\r\n");
    LogLine("Cannot make the folder for a reply packet", '!');
    return;
  }
  ReceiveAndPost(*protocol);
  RemoveReplyFolder();
}
