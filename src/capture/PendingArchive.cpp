// The pending archive of this task and the claim on archive names.
#include "capture/PendingArchive.h"

#include "capture/Capture.h"
#include "platform/Files.h"

namespace {

// One file in the system directory, shared by every line: whoever holds it
// exclusively is choosing an archive name or packing into one. It is never
// removed, so every task locks the same file.
constexpr const char* kClaimFileName = "RkpkPack.lck";
// A packer of another line may take a while over a large capture.
constexpr int kClaimWaitMs = 60000;

File gClaimFile;

}  // namespace

bool gArchivePending = false;
std::string gArchiveName;
std::string gArchiveFolder;

std::string ArchivePath() { return gArchiveFolder.empty() ? gArchiveName : gArchiveFolder + "/" + gArchiveName; }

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
  }
  ReleaseArchiveName();
}

void DiscardArchive() {
  gArchivePending = false;
  RemoveArchive();
  for (AreaEntry& entry : gAreaTable) entry.updateLastread = 0;
}
