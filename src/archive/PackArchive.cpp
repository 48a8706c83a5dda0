// Packing the captured text and statistics files into one archive with the
// caller's archiver, run through the command processor.
#include <string>
#include <vector>

#include "archive/Archive.h"
#include "base/Fatal.h"
#include "base/Log.h"
#include "base/Run.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "capture/PendingArchive.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "prompts/Prompts.h"

namespace {

constexpr int kErrorNoEntry = 2;  // the system's "no such file" error number

// The pieces of a packing template: split at '%' the way strtok does, so a
// '%' at the very start (or two together) yields no empty piece. A piece
// the template lacks is absent, and reads as empty.
struct PackPieces {
  std::string piece[3];
  bool present[3] = {false, false, false};
};

PackPieces SplitPackTemplate(const std::string& text) {
  PackPieces pieces;
  size_t position = 0;
  for (int i = 0; i < 3; ++i) {
    while (position < text.size() && text[position] == '%') ++position;
    if (position >= text.size()) break;
    size_t end = text.find('%', position);
    if (end == std::string::npos) end = text.size();
    pieces.piece[i] = text.substr(position, end - position);
    pieces.present[i] = true;
    position = end;
  }
  return pieces;
}

bool NamesArchive(const std::string& piece) { return !piece.empty() && (piece[0] == 'a' || piece[0] == 'A'); }

// The stem and the extension (with its dot) of a pattern, any drive or
// directory part dropped.
void SplitPattern(const std::string& pattern, std::string& stem, std::string& extension) {
  std::string name = pattern;
  size_t cut = name.find_last_of("/\\:");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    stem = name;
    extension.clear();
  } else {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
}

// The packer could not be started at all: the run ends. `concerns` names
// the program for the sysop.
[[noreturn]] void PackerDidNotStart(int errorNumber, const std::string& concerns) {
  DoorPuts("\r\nOh Oh! Packer had some kind of error\r\n");
  DoorPuts("Shipping you back to Maximus!\r\n\r\n");
  LogLine(Format("Packer program error code: %d", errorNumber), '!');
  FatalErrorAbout(2, "Error executing packer program", concerns);
}

// A packer ended because the caller left (or the run was told to end) has
// failed, whatever it would have said.
constexpr int kPackerCutOff = -1;

// Runs one packing command under watch; returns the packer's exit status.
// The archive it makes holds private mail: mode 0600.
int RunPackCommand(const std::string& shell, const std::string& tail) {
  DoorConsoleLine(Format("Command line: %s %s\n", shell.c_str(), tail.c_str()));
  bool cutOff = false;
  CommandResult result =
      RunWatchedCommand(shell, InArchiveFolder(CommandTextOf(tail)), "", true, nullptr, cutOff);
  if (!result.started) {
    PackerDidNotStart(result.errorNumber, Format("the command processor %s could not be started: %s",
                                                 shell.c_str(), SystemErrorText(result.errorNumber).c_str()));
  }
  if (cutOff) return kPackerCutOff;
  return result.exitStatus;
}

// The packing went wrong after the packer ran: nothing half-made is kept
// or offered, and no pointer moves for messages that were never packed.
int PackingFailed(int status) {
  DoorPuts("\r\nSorry, packing your messages failed. Nothing was packed.\r\n");
  LogLine(Format("Packer program error code: %d", status), '!');
  // Only once the partial archive is gone may another line take the name.
  RemoveArchive();
  ClearLastreadMarks();
  return 0;
}

int NothingPacked() {
  ClearLastreadMarks();
  return 0;
}

// The listing: to the caller through a file on a remote call, straight to
// the local console otherwise.
void ShowListing(const std::string& shell, const PackerEntry& packer, const std::string& program) {
  std::string tail = ExpandListTemplate(ShellWord(program), packer.listArguments, ArchiveName());
  DoorConsoleLine(Format("Command line: %s %s\n", shell.c_str(), tail.c_str()));
  std::string listing = Format("tmprck%02d", static_cast<int>(ThisRun().taskNumber));
  File file;
  FileMode mode;
  mode.access = FileAccess::ReadWrite;
  mode.create = true;
  mode.truncate = true;
  mode.privateFile = true;
  if (FileOpen(file, listing, mode) != OpenResult::Ok) {
    NoteFileFailure("The listing file", listing);
    return;
  }
  FileClose(file);
  const bool remote = ThisRun().callMode == Remote;
  // The listing's outcome does not matter: the archive is made.
  bool cutOff = false;
  RunWatchedCommand(shell, InArchiveFolder(CommandTextOf(tail)), remote ? listing : std::string(), true,
                    nullptr, cutOff);
  if (remote) ShowTextFile(listing);
  RemoveFile(listing);
}

}  // namespace

std::string ShellWord(const std::string& word) {
  static const std::string kPlain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._+-=,:@";
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) return word;
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string InArchiveFolder(const std::string& commandText) {
  if (ArchiveFolder().empty()) return commandText;
  return "cd " + ShellWord(ArchiveFolder()) + " && " + commandText;
}

std::string CommandTextOf(const std::string& tail) {
  static const std::string kSwitch = " -c ";
  if (tail.compare(0, kSwitch.size(), kSwitch) == 0) return tail.substr(kSwitch.size());
  return tail;
}

std::string ArchiveNameFor(const std::string& archiveFile, uint16_t downloadCount) {
  std::string stem, extension;
  SplitPattern(archiveFile, stem, extension);
  stem = CutTo(stem, 6);
  unsigned n = downloadCount;
  while (n > 99) n -= 100;
  for (;;) {
    std::string name = stem + Format("%02u", n) + extension;
    // The file system ignores letter case for these names (mail07.zip
    // stands under MAIL07.ZIP too).
    if (ResolveExistingPath(name).empty()) return name;
    ++n;
  }
}

std::string ExpandPackTemplate(const std::string& program, const std::string& arguments,
                               const std::string& archiveName, const std::string& file) {
  PackPieces t = SplitPackTemplate(arguments);
  std::string tail = " -c " + program + t.piece[0] + " ";
  if (t.present[1]) {
    tail += NamesArchive(t.piece[1]) ? archiveName : file;
    // The separator after the letter is dropped: "%a %f" gives "A F".
    if (t.piece[1].size() > 2) tail += t.piece[1].substr(2);
  }
  tail += " ";
  if (t.present[2]) tail += NamesArchive(t.piece[2]) ? archiveName : file;
  return tail;
}

std::string ExpandListTemplate(const std::string& program, const std::string& listArguments,
                               const std::string& archiveName) {
  PackPieces t = SplitPackTemplate(listArguments);
  std::string tail = " -c " + program + t.piece[0] + " ";
  if (t.present[1] && NamesArchive(t.piece[1])) tail += archiveName;
  tail += " ";
  if (t.present[2]) tail += t.piece[2];
  return tail;
}

namespace {

// A ZIP archive begins with a local file header, or with the end record
// when it holds nothing.
bool IsZipArchive(const std::string& path) {
  File file;
  if (FileOpen(file, path, FileMode{}) != OpenResult::Ok) return false;
  uint8_t magic[4] = {};
  const size_t got = FileReadUpTo(file, magic, sizeof magic);
  FileClose(file);
  return got == 4 && magic[0] == 'P' && magic[1] == 'K' &&
         ((magic[2] == 3 && magic[3] == 4) || (magic[2] == 5 && magic[3] == 6));
}

}  // namespace

int PackArchive() {
  SetArchivePending(false);
  // An archive of this task that was neither sent nor discarded is stale now.
  RemoveArchive();
  SetArchiveFolder("");
  if (Site().packers.empty()) {
    DoorPuts("\r\nSorry, no packing method is set up on this system.\r\n");
    return NothingPacked();
  }
  // A QWK or Blue Wave packet is a ZIP archive, whatever the caller packs
  // text files with: readers open nothing else.
  const bool blueWave = WantsBlueWavePacket();
  const bool packet = WantsQwkPacket() || blueWave;
  const char* const kind = blueWave ? "Blue Wave" : "QWK";
  SetArchivePacketDay(-1, 0);
  const PackerEntry* entry = nullptr;
  if (packet) {
    entry = QwkPackerEntry();
    if (!entry) {
      DoorPuts(Format("\r\nSorry, %s packets cannot be packed on this system.\r\n", kind));
      LogLine(Format("No packer for %s packets: name a Zip packer with QwkPacker", kind), '!');
      return NothingPacked();
    }
  } else {
    const uint8_t storedIndex = CurrentCaller().packerIndex;
    if (storedIndex == 0) {
      ChoosePacker(false);
      if (CurrentCaller().packerIndex == 0 || Door().CallerGone) {
        SetCallerPackerIndex(0);
        return NothingPacked();
      }
    }
    entry = PackerEntryFor(CurrentCaller().packerIndex);
    SetCallerPackerIndex(storedIndex);
  }
  if (!entry) {
    DoorPuts("\r\nSorry, no packing method is set up on this system.\r\n");
    return NothingPacked();
  }
  const PackerEntry packer = *entry;

  const std::string shell = CommandProcessor();
  if (shell.empty()) {
    FatalErrorAbout(2, "Error executing external program", "the command processor /bin/sh is missing");
  }
  // A packet has the name the readers expect, ID.QWK or ID.SU0 .. ID.SA9,
  // and is packed in this task's packet folder, which no other line uses.
  if (packet) {
    SetArchiveFolder(QwkFolderName());
    if (blueWave) {
      const BlueWavePacketName name = NextBlueWavePacketName(CalendarTime());
      SetArchiveName(name.name);
      SetArchivePacketDay(name.day, name.digit);
    } else {
      SetArchiveName(Site().qwkId + ".QWK");
    }
  } else {
    // From the choice of the name until the packer has ended no other line
    // may choose: both would see the name free and pack into one archive.
    if (!ClaimArchiveNames()) {
      DoorPuts("\r\nSorry, the packer is busy on another line. Nothing was packed.\r\n");
      LogLine("Could not claim an archive name", '!');
      NoteFileFailure("The claim file", "RkpkPack.lck");
      return NothingPacked();
    }
    SetArchiveName(ArchiveNameFor(packer.archiveFile, CurrentCaller().downloadCount));
    NoteArchiveName();
  }

  DoorPuts(Format("\r\n\r\nNow packing up %d messages using %s \r\n", static_cast<int>(CapturedCount()),
                  packer.name.c_str()));
  DoorPuts("Please wait while I call the packer program.....\r\n");
  // A packer that is not there is one that cannot be started.
  const std::string program = FindProgram(packer.program);
  if (program.empty()) {
    PackerDidNotStart(kErrorNoEntry,
                      Format("the packer program %s of Packer %s is not on the PATH (%s) nor in "
                             "the system directory",
                             packer.program.c_str(), packer.name.c_str(), ProgramSearchPath().c_str()));
  }
  const std::string word = ShellWord(program);
  // One packer run for every file: the names go into the template's %f
  // as one list, in the order the files were made.
  std::string files;
  if (packet) {
    for (const std::string& file : QwkPacketFiles()) files += (files.empty() ? "" : " ") + file;
  } else {
    files = Site().textFileName;
    if (StatsFileCreated() && !ThisRun().statsFileName.empty()) files += " " + ThisRun().statsFileName;
  }
  const int status = RunPackCommand(shell, ExpandPackTemplate(word, packer.arguments, ArchiveName(), files));
  // An archiver that makes nothing, or an empty file, has not packed.
  const int64_t size = PathFileSize(ArchivePath());
  if (status != 0 || size <= 0) return PackingFailed(status);
  // A reader opens a packet as a ZIP archive and nothing else: one the
  // packer made in another form is never offered.
  if (packet && !IsZipArchive(ArchivePath())) {
    LogLine(Format("Packer %s made no ZIP archive of the %s packet", packer.name.c_str(), kind), '!');
    return PackingFailed(status);
  }
  ReleaseArchiveName();

  if (!packer.listArguments.empty()) ShowListing(shell, packer, program);
  LogLine(
      Format("Packing up %d messages using %s", static_cast<int>(CapturedCount()), packer.program.c_str()),
      '#');
  LogLine(Format("Packed filesize is %lu bytes", static_cast<unsigned long>(size)), '#');
  SetArchivePending(true);
  return 1;
}
