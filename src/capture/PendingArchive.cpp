// The pending archive of this task and the claim on archive names.
#include "capture/PendingArchive.h"

#include "base/Run.h"
#include "capture/Capture.h"
#include "platform/Files.h"
#include "platform/Find.h"
#include "platform/Text.h"

namespace {

// One file in the system directory, shared by every line: whoever holds it
// exclusively is choosing an archive name or packing into one. It is never
// removed, so every task locks the same file.
constexpr const char* kClaimFileName = "RkpkPack.lck";
// A packer of another line may take a while over a large capture.
constexpr int kClaimWaitMs = 60000;

struct PendingArchive {
  // Held exclusively while this task chooses an archive name and packs.
  File claimFile;
  bool pending = false;
  std::string name;
  std::string folder;
  int32_t packetDay = -1;
  int packetDigit = 0;
};

PendingArchive gPending;

std::string ArchiveNoteName(int taskNumber) { return Format("RkpkArc.%03d", taskNumber); }

const FileMode kNoteWrite{FileAccess::ReadWrite, false, true, true, FileShare::DenyNone, true};
const FileMode kNoteRead{FileAccess::Read, false, false, false, FileShare::DenyNone, true};

std::string ReadNote(const std::string& name) {
  File note;
  if (FileOpen(note, name, kNoteRead) != OpenResult::Ok) return "";
  char buffer[256];
  const size_t got = FileReadUpTo(note, buffer, sizeof buffer);
  FileClose(note);
  return std::string(buffer, got);
}

// Whether a note of another task names this archive: that line holds it.
bool HeldByAnotherTask(const std::string& archive) {
  const std::string own = ArchiveNoteName(ThisRun().taskNumber);
  FindHandle handle;
  FindEntry entry;
  bool held = false;
  for (bool more = FindFirst("RkpkArc.*", handle, entry, false); more && !held;
       more = FindNext(handle, entry)) {
    if (!EqualsNoCase(entry.name, own) && EqualsNoCase(ReadNote(entry.name), archive)) held = true;
  }
  FindClose(handle);
  return held;
}

}  // namespace

bool ArchivePending() { return gPending.pending; }
const std::string& ArchiveName() { return gPending.name; }
const std::string& ArchiveFolder() { return gPending.folder; }
void SetArchivePending(bool pending) { gPending.pending = pending; }
void SetArchiveName(const std::string& name) { gPending.name = name; }
void SetArchiveFolder(const std::string& folder) { gPending.folder = folder; }
void SetArchivePacketDay(int32_t day, int digit) {
  gPending.packetDay = day;
  gPending.packetDigit = digit;
}
int32_t ArchivePacketDay() { return gPending.packetDay; }
int ArchivePacketDigit() { return gPending.packetDigit; }

void ResetPendingArchive() {
  ReleaseArchiveName();
  gPending = PendingArchive{};
}

std::string ArchivePath() {
  return gPending.folder.empty() ? gPending.name : gPending.folder + "/" + gPending.name;
}

bool ClaimArchiveNames() {
  if (FileIsOpen(gPending.claimFile)) return true;
  FileMode mode;
  mode.access = FileAccess::ReadWrite;
  mode.create = true;
  mode.share = FileShare::DenyWrite;
  return FileOpenRetry(gPending.claimFile, kClaimFileName, mode, kClaimWaitMs) == OpenResult::Ok;
}

void ReleaseArchiveName() {
  if (FileIsOpen(gPending.claimFile)) FileClose(gPending.claimFile);
}

void RemoveArchive() {
  if (!gPending.name.empty()) {
    RemoveFile(ArchivePath());
    gPending.name.clear();
    ForgetArchiveNote();
  }
  ReleaseArchiveName();
}

void NoteArchiveName() {
  File note;
  if (FileOpen(note, ArchiveNoteName(ThisRun().taskNumber), kNoteWrite) != OpenResult::Ok) return;
  FileWrite(note, gPending.name);
  FileClose(note);
}

void ForgetArchiveNote() { RemoveFile(ArchiveNoteName(ThisRun().taskNumber)); }

void RemoveLeftWorkFiles(const std::vector<std::string>& taskFiles) {
  const std::string note = ArchiveNoteName(ThisRun().taskNumber);
  const std::string left = ReadNote(note);
  // A name with a directory part is not one this program chose.
  if (!left.empty() && left.find_first_of("/\\") == std::string::npos && !HeldByAnotherTask(left)) {
    RemoveFile(left);
  }
  RemoveFile(note);
  for (const std::string& name : taskFiles) {
    if (!name.empty()) RemoveFile(name);
  }
}

void DiscardArchive() {
  gPending.pending = false;
  RemoveArchive();
  ClearLastreadMarks();
}
