// The host's parameter file and caller records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Files.h"

constexpr size_t kHostParameterFixedSize = 807;

struct HostParameters {
  std::vector<uint8_t> fixedPart;   // the 807 bytes as read
  std::vector<uint8_t> stringHeap;  // the rest of the file, NUL-terminated
  bool heapPresent = false;
};

extern HostParameters gHostParameters;

// 1 when read, -1 when it cannot be opened; a bad header is fatal.
int ReadHostParameters(const std::string& path);
// The same reading with nothing said and nothing fatal: 1, -1, or
// kBadHostParameters for a file that is not a host parameter file.
constexpr int kBadHostParameters = -2;
int LoadHostParameters(const std::string& path);
// The four paths; an offset outside the heap gives "".
std::string HostSystemDirectory();
std::string HostUserFile();
std::string HostAreaDataFile();
std::string HostAreaIndexFile();
// 0 when the working directory changed. The trailing separator is removed.
int ChangeToDirectory(const std::string& path);

constexpr int16_t kSysopPrivilege = 10;

struct HostUserRecord {
  std::vector<uint8_t> raw;  // hostRecordLength bytes, at least 180 (zero-filled)
  std::string name;          // up to the first NUL of the 36-byte field
  uint16_t lastreadIndex = 0;
  uint16_t minutesLeft = 0;
  uint8_t keyBits = 0;
  int16_t privilege = 0;
  uint8_t lengthCode = 0;
  uint16_t lineSpeed = 0;
};

// The caller's host record is this module's own: every layer reads it
// through HostUser(); only LoadHostUserRecord, UseHostUserRecord and the /A
// write-back change it.
const HostUserRecord& HostUser();
// A record taken as the caller's, length and loaded mark untouched: for a
// harness that plays a caller of its own.
void SetHostUser(const HostUserRecord& record);
extern size_t gHostRecordLength;
extern bool gHostUserLoaded;  // LoadHostUserRecord succeeded in this run

// Every record of the configuration layer as at process start: the site
// configuration (and the log it names), the host's parameter file and caller
// record.
void ResetConfigState();

void DecodeHostUserRecord(const std::vector<uint8_t>& raw, HostUserRecord& record);
void LoadHostUserRecord(const std::string& path);
// A record read for the set-up check taken as the caller's, `length` its
// length in the file, without counting as loaded for the call.
void UseHostUserRecord(const HostUserRecord& record, size_t length);
// The /A write-back: the minutes used in the program are added to the
// caller's minutes left, and the record goes back to the last-user file,
// only the bytes that were read.
void AdjustLastUserFile(int16_t minutesUsed);
// The reading of LoadHostUserRecord with nothing fatal: 0 when the record was
// read whole into `record` (`length` its length), or one of these.
constexpr int kHostUserMissing = -1;
constexpr int kHostUserShort = -2;
int ReadHostUserRecord(const std::string& path, HostUserRecord& record, size_t& length);
// true when a record of that name exists in the open host caller file and is
// not marked deleted; a deleted record before a live one of the same name
// does not decide (the caller registered again).
bool IsActiveHostCaller(const std::string& name, File& hostCallerFile);
// What the caller's line carries per minute at the record's line speed, less
// the protocol's overhead; 0 for a local record.
uint32_t TransferBytesPerMinute();
