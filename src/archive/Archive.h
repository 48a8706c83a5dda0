// Packing the captured files with the sysop's archiver and sending the
// archive with the sysop's transfer program.
#pragma once

#include <cstdint>
#include <string>

extern bool gArchivePending;
extern std::string gArchiveName;  // "" when this task holds no archive

int PackArchive();
int SendArchive();

// The archive name from the pattern and the download count (the number rule).
std::string ArchiveNameFor(const std::string& archiveFile, uint16_t downloadCount);
// Command tails, exactly as the templates are expanded.
std::string ExpandPackTemplate(const std::string& program, const std::string& arguments,
                               const std::string& archiveName, const std::string& file);
std::string ExpandListTemplate(const std::string& program, const std::string& listArguments,
                               const std::string& archiveName);
std::string ExpandTransferTemplate(const std::string& arguments, const std::string& archiveName,
                                   uint16_t lineSpeed, int portHandle);
// Gives up this task's claim on the archive name (after removal).
void ReleaseArchiveName();
