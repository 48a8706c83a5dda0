// The caller configuration file: one 412-byte record per caller, shared by
// every line of the host. Records are decoded byte by byte, never cast.
#include "callers/CallerFile.h"

#include <algorithm>
#include <cstring>

#include "base/Fatal.h"
#include "base/Log.h"
#include "base/Run.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace {

struct CallerState {
  CallerConfigRecord currentCaller;
  int16_t callerIndex = -1;
  uint16_t runConfigFlags = 0;
  bool recordLoaded = false;  // LoadCallerRecord ran in this run
  bool newInRun = false;      // LoadCallerRecord found the caller new in this run
  bool pastBanner = false;    // NoteCallerPastBanner ran in this run
  // The scan of each area, two bits per area as the scan file holds them,
  // and whether this run changed one (only then is the scan file written).
  std::array<uint8_t, 256> scans{};
  bool scansChanged = false;
};

CallerState gCaller;

constexpr size_t kNameWidth = 36;
constexpr int16_t kLastSlot = 32767;  // slot indexes are signed 16-bit

template <size_t N>
void GetBytes(const uint8_t* bytes, size_t offset, std::array<uint8_t, N>& field) {
  std::memcpy(field.data(), bytes + offset, N);
}

template <size_t N>
void PutBytes(uint8_t* bytes, size_t offset, const std::array<uint8_t, N>& field) {
  std::memcpy(bytes + offset, field.data(), N);
}

FileMode CallerFileMode(bool create, FileShare share) {
  FileMode mode;
  mode.access = FileAccess::ReadWrite;
  mode.create = create;
  mode.share = share;
  return mode;
}

int64_t SlotPosition(int index) { return static_cast<int64_t>(kCallerRecordSize) * index; }

void PutScan(std::array<uint8_t, 256>& scans, unsigned area, uint8_t mode) {
  uint8_t& byte = scans[area / 4];
  const unsigned shift = 2 * (area % 4);
  byte = static_cast<uint8_t>((byte & ~(3u << shift)) | ((mode & 3u) << shift));
}

uint8_t GetScan(const std::array<uint8_t, 256>& scans, unsigned area) {
  const uint8_t mode = (scans[area / 4] >> (2 * (area % 4))) & 3u;
  // A value no version writes reads as the whole area.
  return mode <= kScanPersonalAndAll ? mode : kScanAll;
}

// The slot's record of the scan file, when it is this caller's: a slot
// freed and taken by another caller keeps nothing of the one before.
void LoadScans() {
  gCaller.scans.fill(0);
  gCaller.scansChanged = false;
  File file;
  FileMode mode;
  mode.access = FileAccess::Read;
  if (gCaller.callerIndex < 0 ||
      FileOpenRetry(file, ScanFileName(), mode, kCallerFileRetryMs) != OpenResult::Ok)
    return;
  uint8_t bytes[kScanRecordSize];
  const bool whole = FileSeek(file, static_cast<int64_t>(kScanRecordSize) * gCaller.callerIndex) &&
                     FileReadUpTo(file, bytes, sizeof bytes) == sizeof bytes;
  FileClose(file);
  if (!whole || !EqualsNoCase(FieldText(bytes, 36), CallerName(gCaller.currentCaller))) return;
  std::copy_n(bytes + 36, gCaller.scans.size(), gCaller.scans.begin());
}

// Written denying write, as the caller file is: every line writes its own
// slot of the one file.
void SaveScans() {
  if (!gCaller.scansChanged || gCaller.callerIndex < 0) return;
  File file;
  if (FileOpenRetry(file, ScanFileName(), CallerFileMode(true, FileShare::DenyWrite), kCallerFileRetryMs) !=
      OpenResult::Ok) {
    LogLine("Error updating the scan file", '!');
    NoteFileFailure("The scan file", ScanFileName());
    return;
  }
  uint8_t bytes[kScanRecordSize] = {};
  std::copy(gCaller.currentCaller.name.begin(), gCaller.currentCaller.name.end(), bytes);
  for (unsigned area = 0; area < 1024; ++area) {
    if (!IsAreaSelected(gCaller.currentCaller, area)) PutScan(gCaller.scans, area, kScanAll);
  }
  std::copy(gCaller.scans.begin(), gCaller.scans.end(), bytes + 36);
  bool written = FileSeek(file, static_cast<int64_t>(kScanRecordSize) * gCaller.callerIndex) &&
                 FileWrite(file, bytes, sizeof bytes) && FileFlush(file);
  written = FileClose(file) && written;
  if (!written)
    LogLine("Error updating the scan file", '!');
  else
    gCaller.scansChanged = false;
}

}  // namespace

void DecodeCallerConfigRecord(const uint8_t* bytes, CallerConfigRecord& record) {
  GetBytes(bytes, 0, record.name);
  record.inUse = bytes[36];
  GetBytes(bytes, 37, record.selectedAreas);
  GetBytes(bytes, 165, record.reserved165);
  GetBytes(bytes, 178, record.secondAreaSet);
  GetBytes(bytes, 242, record.reserved242);
  record.lastCallTime = static_cast<int32_t>(GetLe32(bytes + 338));
  record.downloadCount = GetLe16(bytes + 342);
  record.protocolIndex = bytes[344];
  record.packerIndex = bytes[345];
  record.flags = GetLe16(bytes + 346);
  record.callCount = GetLe16(bytes + 348);
  record.reserved350 = GetLe16(bytes + 350);
  record.availableAreaCount = GetLe16(bytes + 352);
  record.mailFormat = bytes[354];
  record.charset = bytes[355];
  record.blueWaveDay = GetLe32(bytes + 356);
  record.blueWaveDigit = bytes[360];
  GetBytes(bytes, 361, record.reserved361);
}

void EncodeCallerConfigRecord(const CallerConfigRecord& record, uint8_t* bytes) {
  PutBytes(bytes, 0, record.name);
  bytes[36] = record.inUse;
  PutBytes(bytes, 37, record.selectedAreas);
  PutBytes(bytes, 165, record.reserved165);
  PutBytes(bytes, 178, record.secondAreaSet);
  PutBytes(bytes, 242, record.reserved242);
  PutLe32(bytes + 338, static_cast<uint32_t>(record.lastCallTime));
  PutLe16(bytes + 342, record.downloadCount);
  bytes[344] = record.protocolIndex;
  bytes[345] = record.packerIndex;
  PutLe16(bytes + 346, record.flags);
  PutLe16(bytes + 348, record.callCount);
  PutLe16(bytes + 350, record.reserved350);
  PutLe16(bytes + 352, record.availableAreaCount);
  bytes[354] = record.mailFormat;
  bytes[355] = record.charset;
  PutLe32(bytes + 356, record.blueWaveDay);
  bytes[360] = record.blueWaveDigit;
  PutBytes(bytes, 361, record.reserved361);
}

std::string CallerName(const CallerConfigRecord& record) { return FieldText(record.name.data(), kNameWidth); }

bool IsAreaSelected(const CallerConfigRecord& record, unsigned area) {
  if (area > 1023) return false;
  uint16_t word = GetLe16(record.selectedAreas.data() + 2 * (area / 16));
  return (word >> (area % 16)) & 1;
}

void SetAreaSelected(CallerConfigRecord& record, unsigned area, bool selected) {
  if (area > 1023) return;
  uint8_t* p = record.selectedAreas.data() + 2 * (area / 16);
  uint16_t word = GetLe16(p);
  uint16_t bit = static_cast<uint16_t>(1u << (area % 16));
  PutLe16(p, selected ? static_cast<uint16_t>(word | bit) : static_cast<uint16_t>(word & ~bit));
}

void FreeCallerSlot(CallerConfigRecord& record) {
  record.inUse = 0;
  record.name.fill(0);
}

bool ReadCallerRecordAt(File& file, int index, CallerConfigRecord& record) {
  if (index < 0 || !FileSeek(file, SlotPosition(index))) return false;
  uint8_t bytes[kCallerRecordSize];
  // A trailing piece shorter than a record is not a record.
  if (FileReadUpTo(file, bytes, kCallerRecordSize) < kCallerRecordSize) return false;
  DecodeCallerConfigRecord(bytes, record);
  return true;
}

bool WriteCallerRecordAt(File& file, int index, const CallerConfigRecord& record) {
  if (index < 0 || !FileSeek(file, SlotPosition(index))) return false;
  uint8_t bytes[kCallerRecordSize];
  EncodeCallerConfigRecord(record, bytes);
  return FileWrite(file, bytes, kCallerRecordSize) && FileFlush(file);
}

int16_t FindCallerRecord(File& file, const std::string& name, CallerConfigRecord& record) {
  CallerConfigRecord candidate;
  for (int index = 0; index <= kLastSlot && ReadCallerRecordAt(file, index, candidate); ++index) {
    if (EqualsNoCase(CallerName(candidate), name)) {
      record = candidate;
      return static_cast<int16_t>(index);
    }
  }
  return -1;
}

int16_t FindFreeCallerSlot(File& file) {
  CallerConfigRecord candidate;
  for (int index = 0; index <= kLastSlot && ReadCallerRecordAt(file, index, candidate); ++index) {
    if (candidate.inUse == 0) return static_cast<int16_t>(index);
  }
  return -1;
}

int16_t CountCallerRecords(File& file) {
  int64_t size = FileSize(file);
  if (size <= 0) return 0;
  int64_t count = size / static_cast<int64_t>(kCallerRecordSize);
  return static_cast<int16_t>(std::min<int64_t>(count, kLastSlot));
}

bool WriteCallerRecord(File& file) {
  return WriteCallerRecordAt(file, gCaller.callerIndex, gCaller.currentCaller);
}

bool LoadCallerRecord(const std::string& hostCallerName) {
  // Deny write while the slot is chosen and claimed: two lines that start new
  // callers at the same moment must never pick the same free slot or the same
  // append position.
  File file;
  if (FileOpenRetry(file, Site().callerFileName, CallerFileMode(true, FileShare::DenyWrite),
                    kCallerFileRetryMs) != OpenResult::Ok) {
    FatalErrorAbout(3, "Error opening/creating User config file",
                    AboutFile("the caller file", Site().callerFileName));
  }
  int16_t index = FindCallerRecord(file, hostCallerName, gCaller.currentCaller);
  // A record that has never counted a call is a claim left by a call that
  // ended at the banner or the new-caller help: its caller is still new.
  const bool isNew =
      index < 0 || (gCaller.currentCaller.callCount == 0 && gCaller.currentCaller.downloadCount == 0);
  if (index < 0) {
    gCaller.currentCaller = CallerConfigRecord();
    gCaller.currentCaller.flags = NeedsConfig;
    gCaller.currentCaller.inUse = 1;
    if (HostUser().raw.size() >= kNameWidth && EqualsNoCase(HostUser().name, hostCallerName)) {
      std::copy_n(HostUser().raw.begin(), kNameWidth, gCaller.currentCaller.name.begin());
    } else {
      PutFieldText(gCaller.currentCaller.name.data(), kNameWidth, hostCallerName);
    }
    index = FindFreeCallerSlot(file);
    if (index < 0) index = CountCallerRecords(file);
    // The claim; a failure here leaves the save at the end to try again.
    WriteCallerRecordAt(file, index, gCaller.currentCaller);
  }
  FileClose(file);
  gCaller.callerIndex = index;
  gCaller.recordLoaded = true;
  gCaller.newInRun = isNew;
  // A new caller's slot may still hold the scans of a caller deleted from
  // it, even one of the same name: they are written over, not taken.
  if (isNew) {
    gCaller.scans.fill(0);
    gCaller.scansChanged = PathExists(ScanFileName());
  } else {
    LoadScans();
  }
  gCaller.runConfigFlags |= gCaller.currentCaller.flags;
  return isNew;
}

void NoteCallerPastBanner() { gCaller.pastBanner = true; }

void ValidateCallerChoices() {
  if (gCaller.runConfigFlags & NeedsConfig) return;
  if (gCaller.currentCaller.protocolIndex > Site().protocols.size() ||
      gCaller.currentCaller.packerIndex > Site().packers.size()) {
    gCaller.runConfigFlags |= AreasChanged;
  }
}

void SaveCallerRecord() {
  if (!gCaller.recordLoaded || gCaller.callerIndex < 0) return;
  File file;
  if (FileOpenRetry(file, Site().callerFileName, CallerFileMode(false, FileShare::DenyWrite),
                    kCallerFileRetryMs) != OpenResult::Ok) {
    LogLine("Error updating User Config file", '!');
    NoteFileFailure("The caller file", Site().callerFileName);
    return;
  }
  gCaller.currentCaller.lastCallTime = static_cast<int32_t>(CalendarTime());
  gCaller.currentCaller.inUse = 1;
  // A new caller who left at the banner or the help has not had a call yet.
  const bool counted = gCaller.pastBanner || !gCaller.newInRun;
  if (counted && gCaller.currentCaller.callCount < 0xFFFF) ++gCaller.currentCaller.callCount;
  if (gCaller.currentCaller.callCount < gCaller.currentCaller.downloadCount) {
    gCaller.currentCaller.callCount = gCaller.currentCaller.downloadCount;
  }
  bool written = WriteCallerRecord(file);
  if (!FileClose(file)) written = false;
  // A write that did not reach the file is reported like a failed open, not
  // passed over as if the record were saved.
  if (!written) LogLine("Error updating User Config file", '!');
  SaveScans();
}

std::string ScanFileName() {
  const std::string& name = Site().callerFileName;
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? name.substr(0, dot) : name) + ".scn";
}

uint8_t CallerScanMode(unsigned area) {
  if (area > 1023 || !IsAreaSelected(gCaller.currentCaller, area)) return kScanAll;
  return GetScan(gCaller.scans, area);
}

void SetCallerScanMode(unsigned area, uint8_t mode) {
  if (area > 1023 || GetScan(gCaller.scans, area) == mode) return;
  PutScan(gCaller.scans, area, mode);
  gCaller.scansChanged = true;
}

const CallerConfigRecord& CurrentCaller() { return gCaller.currentCaller; }
int16_t CallerIndex() { return gCaller.callerIndex; }
uint16_t RunConfigFlags() { return gCaller.runConfigFlags; }
bool CallerRecordLoaded() { return gCaller.recordLoaded; }

void ResetCallerState() { gCaller = CallerState{}; }

void SetCurrentCaller(const CallerConfigRecord& record, int16_t index) {
  gCaller.currentCaller = record;
  gCaller.callerIndex = index;
}

void SelectCallerArea(unsigned area, bool selected) {
  SetAreaSelected(gCaller.currentCaller, area, selected);
  if (!selected) SetCallerScanMode(area, kScanAll);
}

void ClearCallerAreas(bool secondSetToo) {
  gCaller.currentCaller.selectedAreas.fill(0);
  if (secondSetToo) gCaller.currentCaller.secondAreaSet.fill(0);
}

void SetCallerPackerIndex(uint8_t index) { gCaller.currentCaller.packerIndex = index; }
void SetCallerProtocolIndex(uint8_t index) { gCaller.currentCaller.protocolIndex = index; }
void SetCallerMailFormat(uint8_t format) { gCaller.currentCaller.mailFormat = format; }
void SetCallerCharset(uint8_t charset) { gCaller.currentCaller.charset = charset; }
void SetAvailableAreaCount(uint16_t count) { gCaller.currentCaller.availableAreaCount = count; }
void CountCallerDownload() { ++gCaller.currentCaller.downloadCount; }

int32_t CallerBlueWaveDay() {
  const uint32_t stored = gCaller.currentCaller.blueWaveDay;
  return stored == 0 || stored > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(stored - 1);
}

void NoteBlueWavePacketDelivered(int32_t day, int digit) {
  if (day < 0) return;
  gCaller.currentCaller.blueWaveDay = static_cast<uint32_t>(day) + 1;
  gCaller.currentCaller.blueWaveDigit = static_cast<uint8_t>(digit % 10);
}
void AddCallerFlags(uint16_t flags) { gCaller.currentCaller.flags |= flags; }
void ClearCallerFlags(uint16_t flags) { gCaller.currentCaller.flags &= static_cast<uint16_t>(~flags); }
void AddRunConfigFlags(uint16_t flags) { gCaller.runConfigFlags |= flags; }
void ClearRunConfigFlags(uint16_t flags) { gCaller.runConfigFlags &= static_cast<uint16_t>(~flags); }

void RereadCallerRecord() {
  // A caller new in this run has only the empty record that claimed the slot
  // in the file: what was chosen in this run is in memory alone.
  if (gCaller.callerIndex < 0 || gCaller.newInRun) return;
  File file;
  FileMode mode;
  mode.access = FileAccess::ReadWrite;
  mode.create = true;
  mode.share = FileShare::DenyNone;
  if (FileOpenRetry(file, Site().callerFileName, mode, kCallerFileRetryMs) != OpenResult::Ok) {
    NoteFileFailure("The caller file", Site().callerFileName);
    return;
  }
  CallerConfigRecord stored;
  const bool whole = ReadCallerRecordAt(file, gCaller.callerIndex, stored);
  FileClose(file);
  if (whole && EqualsNoCase(CallerName(stored), CallerName(gCaller.currentCaller)))
    gCaller.currentCaller = stored;
}
