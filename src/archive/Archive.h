// Packing the captured files with the sysop's archiver and sending the
// archive with the sysop's transfer program.
#pragma once

#include <cstdint>
#include <string>

#include "capture/PendingArchive.h"
#include "platform/Process.h"

// The command text run in the archive's folder.
std::string InArchiveFolder(const std::string& commandText);

// 1: the archive is made and pending. 0: nothing is pending and every
// lastread-update mark is cleared.
int PackArchive();
// 1: sent (or, without a remote caller, accepted). 0: declined or failed;
// the archive stays pending.
int SendArchive();

// The archive name from the pattern and the download count (the number rule),
// the first name from there on under which no file stands.
std::string ArchiveNameFor(const std::string& archiveFile, uint16_t downloadCount);
// Command tails, exactly as the templates are expanded.
std::string ExpandPackTemplate(const std::string& program, const std::string& arguments,
                               const std::string& archiveName, const std::string& file);
std::string ExpandListTemplate(const std::string& program, const std::string& listArguments,
                               const std::string& archiveName);
std::string ExpandTransferTemplate(const std::string& arguments, const std::string& archiveName,
                                   uint16_t lineSpeed, int portHandle);

// Runs `shell -c commandText` under watch: while it runs the line and the
// signals are looked at, and when the caller is gone or the run is told to
// end it is stopped (SIGTERM, then SIGKILL) and cutOff is set, CallerGone
// too. With `errors` its standard error is passed on to ours through a pipe
// and gathered there. privateFiles: what the program makes is mode 0600.
CommandResult RunWatchedCommand(const std::string& shell, const std::string& commandText,
                                const std::string& stdoutPath, bool privateFiles, std::string* errors,
                                bool& cutOff);

// A program path as one word for the command processor: as it is when it
// holds only plain characters, else in single quotes.
std::string ShellWord(const std::string& word);
// What the command processor runs: the tail without its leading " -c ".
std::string CommandTextOf(const std::string& tail);
