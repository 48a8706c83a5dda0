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

File gClaimFile;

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
  const std::string own = ArchiveNoteName(gRunOptions.taskNumber);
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

bool gArchivePending = false;
std::string gArchiveName;
std::string gArchiveFolder;

std::string ArchivePath() {
  return gArchiveFolder.empty() ? gArchiveName : gArchiveFolder + "/" + gArchiveName;
}

bool ClaimArchiveNames() {
  if (FileIsOpen(gClaimFile)) return true;
  FileMode mode;
  mode.access = FileAccess::ReadWrite;
  mode.create = true;
  mode.share = FileShare::DenyWrite;
  return FileOpenRetry(gClaimFile, kClaimFileName, mode, kClaimWaitMs) == OpenResult::Ok;
}

void ReleaseArchiveName() {
  if (FileIsOpen(gClaimFile)) FileClose(gClaimFile);
}

void RemoveArchive() {
  if (!gArchiveName.empty()) {
    RemoveFile(ArchivePath());
    gArchiveName.clear();
    ForgetArchiveNote();
  }
  ReleaseArchiveName();
}

void NoteArchiveName() {
  File note;
  if (FileOpen(note, ArchiveNoteName(gRunOptions.taskNumber), kNoteWrite) != OpenResult::Ok) return;
  FileWrite(note, gArchiveName);
  FileClose(note);
}

void ForgetArchiveNote() { RemoveFile(ArchiveNoteName(gRunOptions.taskNumber)); }

void RemoveLeftWorkFiles(const std::vector<std::string>& taskFiles) {
  const std::string note = ArchiveNoteName(gRunOptions.taskNumber);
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
  gArchivePending = false;
  RemoveArchive();
  for (AreaEntry& entry : gAreaTable) entry.updateLastread = 0;
}
