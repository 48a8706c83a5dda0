// The host's parameter file (Max.Prm) and its caller records: the last-user
// file of this task and the host's full caller file.
#include "config/HostFiles.h"

#include <algorithm>

#include "base/Fatal.h"
#include "base/Log.h"
#include "base/Run.h"
#include "platform/Text.h"

namespace {

// Heap offsets of the four paths in the fixed part.
constexpr size_t kSystemDirectoryOffset = 553;
constexpr size_t kUserFileOffset = 563;
constexpr size_t kAreaDataFileOffset = 731;
constexpr size_t kAreaIndexFileOffset = 733;
// Zero bytes behind the heap, so the last string is terminated whatever the
// file holds.
constexpr size_t kHeapSpare = 10;

// The record buffers hold at least this much; fields past the bytes read are 0.
constexpr size_t kHostBufferSize = 180;
constexpr size_t kHostNameWidth = 36;

FileMode SharedBinaryRead() {
  FileMode mode;
  mode.access = FileAccess::Read;
  mode.share = FileShare::DenyNone;
  return mode;
}

std::string HeapString(size_t fieldOffset) {
  const HostParameters& p = gHostParameters;
  if (!p.heapPresent || p.fixedPart.size() < kHostParameterFixedSize) return "";
  size_t offset = GetLe16(p.fixedPart.data() + fieldOffset);
  if (offset >= p.stringHeap.size()) return "";
  const uint8_t* start = p.stringHeap.data() + offset;
  const uint8_t* end = p.stringHeap.data() + p.stringHeap.size();
  const uint8_t* nul = std::find(start, end, uint8_t{0});
  return std::string(start, nul);
}

size_t RecordLengthOf(uint8_t lengthCode) { return lengthCode == 0 ? 180 : 20u * lengthCode; }

}  // namespace

int ReadHostParameters(const std::string& path) {
  const int result = LoadHostParameters(path);
  if (result == kBadHostParameters) {
    ConsoleNote("\a\a");
    FatalErrorAbout(
        3, "Bad PARM file",
        Format("%s is not a host parameter file: it must begin with 'M' and version 9 and hold at "
               "least %zu bytes",
               FullPath(path).c_str(), kHostParameterFixedSize));
  }
  return result;
}

int LoadHostParameters(const std::string& path) {
  HostParameters& p = gHostParameters;
  p.heapPresent = false;
  p.stringHeap.clear();
  File file;
  if (FileOpen(file, path, SharedBinaryRead()) != OpenResult::Ok) return -1;
  p.fixedPart.assign(kHostParameterFixedSize, 0);
  size_t got = FileReadUpTo(file, p.fixedPart.data(), kHostParameterFixedSize);
  if (got < kHostParameterFixedSize || p.fixedPart[0] != 'M' || p.fixedPart[1] != 9) {
    FileClose(file);
    return kBadHostParameters;
  }
  // The heap runs to the real end of the file, however long that is.
  constexpr size_t kChunk = 4096;
  for (;;) {
    size_t at = p.stringHeap.size();
    p.stringHeap.resize(at + kChunk);
    size_t n = FileReadUpTo(file, p.stringHeap.data() + at, kChunk);
    p.stringHeap.resize(at + n);
    if (n < kChunk) break;
  }
  p.stringHeap.resize(p.stringHeap.size() + kHeapSpare, 0);
  p.heapPresent = true;
  FileClose(file);
  return 1;
}

std::string HostSystemDirectory() { return HeapString(kSystemDirectoryOffset); }
std::string HostUserFile() { return HeapString(kUserFileOffset); }
std::string HostAreaDataFile() { return HeapString(kAreaDataFileOffset); }
std::string HostAreaIndexFile() { return HeapString(kAreaIndexFileOffset); }

int ChangeToDirectory(const std::string& path) {
  std::string directory = path;
  // Only a trailing separator goes; the root itself is kept.
  if (directory.size() > 1 && (directory.back() == '\\' || directory.back() == '/')) directory.pop_back();
  if (directory.empty()) return 1;
  return ChangeDirectory(directory) ? 0 : 1;
}

namespace {
HostUserRecord gHostUser;
}  // namespace

const HostUserRecord& HostUser() { return gHostUser; }

void SetHostUser(const HostUserRecord& record) { gHostUser = record; }

void DecodeHostUserRecord(const std::vector<uint8_t>& raw, HostUserRecord& record) {
  record.raw = raw;
  if (record.raw.size() < kHostBufferSize) record.raw.resize(kHostBufferSize, 0);
  const uint8_t* r = record.raw.data();
  record.name = FieldText(r, kHostNameWidth);
  record.lastreadIndex = GetLe16(r + 108);
  record.minutesLeft = GetLe16(r + 110);
  record.keyBits = r[139];
  record.privilege = static_cast<int16_t>(GetLe16(r + 140));
  record.lengthCode = r[161];
  record.lineSpeed = GetLe16(r + 164);
}

void LoadHostUserRecord(const std::string& path) {
  HostUserRecord record;
  size_t length = 0;
  const int result = ReadHostUserRecord(path, record, length);
  if (result == kHostUserMissing)
    FatalErrorAbout(3, "Missing Lastuse file", AboutFile("the last-user file", path));
  if (result == kHostUserShort) {
    FatalErrorAbout(3, "Error reading LastUse file",
                    Format("the last-user file %s holds fewer than the %zu bytes its byte 161 announces",
                           FullPath(path).c_str(), length));
  }
  gHostUser = record;
  gHostRecordLength = length;
  gHostUserLoaded = true;
}

void UseHostUserRecord(const HostUserRecord& record, size_t length) {
  gHostUser = record;
  gHostRecordLength = length;
}

// minutesLeft in the host caller record.
constexpr size_t kHostMinutesLeftOffset = 110;

void AdjustLastUserFile(int16_t minutesUsed) {
  // Without a record read in this run there is nothing to write back but an
  // empty record over the host's file.
  if (!gHostUserLoaded || gHostUser.raw.size() < kHostMinutesLeftOffset + 2) return;
  File file;
  FileMode mode;
  mode.access = FileAccess::ReadWrite;
  mode.share = FileShare::DenyWrite;
  if (FileOpen(file, ThisRun().lastUserFileName, mode) != OpenResult::Ok) {
    NoteFileFailure("The last-user file", ThisRun().lastUserFileName);
    return;
  }
  gHostUser.minutesLeft = static_cast<uint16_t>(gHostUser.minutesLeft + minutesUsed);
  PutLe16(gHostUser.raw.data() + kHostMinutesLeftOffset, gHostUser.minutesLeft);
  size_t length = gHostRecordLength < gHostUser.raw.size() ? gHostRecordLength : gHostUser.raw.size();
  if (FileSeek(file, 0)) FileWrite(file, gHostUser.raw.data(), length);
  FileClose(file);
}

int ReadHostUserRecord(const std::string& path, HostUserRecord& record, size_t& length) {
  File file;
  if (FileOpen(file, path, SharedBinaryRead()) != OpenResult::Ok) return kHostUserMissing;
  std::vector<uint8_t> raw(kHostBufferSize, 0);
  FileReadUpTo(file, raw.data(), kHostBufferSize);
  length = RecordLengthOf(raw[161]);
  // A record longer than the usual buffer is held whole: it is written back
  // whole under /A.
  raw.assign(std::max(length, kHostBufferSize), 0);
  if (!FileSeek(file, 0) || FileReadUpTo(file, raw.data(), length) < length) {
    FileClose(file);
    return kHostUserShort;
  }
  FileClose(file);
  DecodeHostUserRecord(raw, record);
  return 0;
}

bool IsActiveHostCaller(const std::string& name, File& hostCallerFile) {
  size_t length = gHostRecordLength == 0 ? kHostBufferSize : gHostRecordLength;
  if (!FileSeek(hostCallerFile, 0)) return false;
  std::vector<uint8_t> record(std::max(length, kHostBufferSize));
  for (;;) {
    // Zeroed each time: a record shorter than 165 bytes has no delete flag.
    std::fill(record.begin(), record.end(), uint8_t{0});
    if (FileReadUpTo(hostCallerFile, record.data(), length) < length) return false;
    // A caller who registered again has a deleted record and a live one: the
    // live one anywhere in the file keeps the caller.
    if (EqualsNoCase(FieldText(record.data(), kHostNameWidth), name) && (record[164] & 1) == 0) return true;
  }
}

uint32_t TransferBytesPerMinute() {
  const uint16_t speed = gHostUser.lineSpeed;
  const unsigned characters = speed / 10u;  // ten bits per character
  // The share of the line lost to protocol overhead, by connect speed.
  float loss = 0.28f;
  switch (speed) {
    case 300:
      loss = 0.08f;
      break;
    case 1200:
      loss = 0.18f;
      break;
    case 2400:
      loss = 0.22f;
      break;
    case 4800:
      loss = 0.25f;
      break;
    default:
      break;
  }
  const float c = static_cast<float>(characters);
  const auto perSecond = static_cast<uint32_t>(c - c * loss);
  return perSecond * 60u;
}
