// The pending archive: the packed capture of this task that waits for its
// transfer, and the lock that lets one line at a time choose an archive name.
// Every removal goes through here, so no line removes or sends an archive
// that another line has claimed since.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An archive has been packed and not yet sent.
bool ArchivePending();
const std::string& ArchiveName();  // "" when this task holds no archive
// The folder the archive stands in: "" for the text file's archive in the
// system directory, this task's packet folder for a QWK packet (whose name
// is the same on every line, so each line packs and sends in its own).
const std::string& ArchiveFolder();
// Packing sets them; the menu clears ArchivePending once the archive was
// delivered.
void SetArchivePending(bool pending);
void SetArchiveName(const std::string& name);
void SetArchiveFolder(const std::string& folder);
// A Blue Wave packet's local day and digit, which its name carries and the
// caller's record keeps once it is delivered; day -1 for any other archive.
void SetArchivePacketDay(int32_t day, int digit);
int32_t ArchivePacketDay();
int ArchivePacketDigit();
// No archive, none pending, no claim held: as at process start.
void ResetPendingArchive();
// The archive's path from the system directory.
std::string ArchivePath();

// Takes the lock that lets one line at a time choose an archive name and pack
// into it (waiting for another line's packer). False when it cannot be had.
bool ClaimArchiveNames();
// Gives up this task's claim on the archive name (after removal).
void ReleaseArchiveName();
// Removes this task's archive file, if it holds one, and only then gives up
// the claim, so no other line takes the name while the file still stands.
void RemoveArchive();
// The archive name this task has chosen, noted in a file named by the task
// number, so that a copy killed with the archive on disk (the caller's
// private mail) is cleaned up after by the next run on the line.
void NoteArchiveName();
// The note goes, the archive stays (/N keeps it on purpose).
void ForgetArchiveNote();
// Start-up, before any archive name is claimed: the work files of this
// task number left by a copy that was killed (its archive, captured text,
// statistics, summary and listing) are removed.
void RemoveLeftWorkFiles(const std::vector<std::string>& taskFiles);
// The caller will not have this archive: removed, nothing pending, and no
// pointer may move for messages the caller never received.
void DiscardArchive();
