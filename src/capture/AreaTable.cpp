// The caller's table of selected and readable message areas, built from the
// host's AREA.DAT and its index, with the highest message and the lastread
// pointer of each area.
#include <algorithm>

#include "base/Fatal.h"
#include "base/Log.h"
#include "base/Run.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "capture/CaptureState.h"
#include "capture/PendingArchive.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "msgbase/MessageBase.h"
#include "platform/Files.h"
#include "platform/Find.h"
#include "platform/Text.h"

namespace {

constexpr unsigned long kHighestMessageNumber = 65535;

const FileMode kReadShared{FileAccess::Read, false, false, false, FileShare::DenyNone};

// The caller's pointer in one area: 1 unless the lastread file holds a word
// at the caller's slot.
uint16_t ReadLastreadPointer(const std::string& directory) {
  uint16_t value = 1;
  File f;
  if (FileOpen(f, LastreadFileName(directory, HostUser().lastreadIndex), kReadShared) != OpenResult::Ok) {
    return value;
  }
  if (FileSeek(f, LastreadSlotOffset(HostUser().lastreadIndex))) {
    uint8_t word[2];
    if (FileRead(f, word, sizeof word) == 2) value = GetLe16(word);
  }
  FileClose(f);
  return value;
}

AreaEntry MakeAreaEntry(const AreaRecord& record, uint32_t recordOffset) {
  AreaEntry entry;
  entry.number = record.number;
  entry.path = record.path;
  entry.recordOffset = recordOffset;
  int32_t high = HighestMessageNumber(entry.path);
  entry.highMessage = high < 0 ? 0 : static_cast<uint16_t>(high);
  if (entry.highMessage == 0) return entry;
  entry.startMessage = ReadLastreadPointer(entry.path);
  // A pointer above the highest message (messages were removed) leaves no
  // new messages; a pointer of 0 means never read, and message 1 is the
  // host's own, never captured.
  if (entry.startMessage > entry.highMessage) entry.startMessage = entry.highMessage;
  if (entry.startMessage == 0) entry.startMessage = 1;
  entry.newCount = static_cast<uint16_t>(entry.highMessage - entry.startMessage);
  return entry;
}

bool ListedForCaller(const AreaRecord& record) {
  return record.number <= static_cast<uint16_t>(Site().maxAreaScan) && IsAreaReadable(record, true);
}

}  // namespace

void OpenAreaDataFile() {
  const int opened = TryOpenAreaDataFile();
  if (opened == kAreaDataMissing) {
    FatalErrorAbout(3, "Missing AREA.DAT file", AboutFile("the area file", HostAreaDataFile()));
  }
  if (opened != 0) {
    FatalErrorAbout(
        3, "Missing AREA.DAT file",
        Format("the area file %s gives no record length at offset 4", FullPath(HostAreaDataFile()).c_str()));
  }
}

int TryOpenAreaDataFile() {
  if (FileIsOpen(gCapture.areaDataFile)) FileClose(gCapture.areaDataFile);
  gCapture.areaRecordLength = 0;
  if (FileOpen(gCapture.areaDataFile, HostAreaDataFile(), kReadShared) != OpenResult::Ok)
    return kAreaDataMissing;
  uint8_t first[kAreaRecordBufferSize] = {};
  int64_t got = FileRead(gCapture.areaDataFile, first, sizeof first);
  // Every record is as long as the word at offset 4 of the first says; a
  // file too short to hold it, or a length of 0, cannot be walked.
  uint16_t length = AreaRecordLengthOf(first, got < 0 ? 0 : static_cast<size_t>(got));
  if (length == 0) {
    FileClose(gCapture.areaDataFile);
    return kAreaDataUnusable;
  }
  gCapture.areaRecordLength = length;
  return 0;
}

void CloseAreaDataFile() {
  if (FileIsOpen(gCapture.areaDataFile)) FileClose(gCapture.areaDataFile);
}

bool ReadAreaRecordAt(uint32_t offset, AreaRecord& record) {
  record = AreaRecord{};
  if (!FileIsOpen(gCapture.areaDataFile) || gCapture.areaRecordLength == 0) return false;
  if (!FileSeek(gCapture.areaDataFile, offset)) return false;
  // A record longer than the buffer is read in its first 980 bytes; the
  // next one is still found by the real length.
  size_t wanted = std::min<size_t>(gCapture.areaRecordLength, kAreaRecordBufferSize);
  uint8_t buffer[kAreaRecordBufferSize] = {};
  if (FileRead(gCapture.areaDataFile, buffer, wanted) != static_cast<int64_t>(wanted)) return false;
  DecodeAreaRecord(buffer, wanted, record);
  return true;
}

bool IsSkippedArea(uint16_t number) {
  if (HostUser().privilege >= kSysopPrivilege || number == 0) return false;
  for (int16_t skipped : Site().skipAreas) {
    if (static_cast<uint16_t>(skipped) == number) return true;
  }
  return false;
}

bool IsAreaReadable(const AreaRecord& record, bool applySkip) {
  if (record.path.empty()) return false;
  if (record.privilege > HostUser().privilege) return false;
  if (record.lockBits != 0 && (record.lockBits & HostUser().keyBits) != record.lockBits) return false;
  if (applySkip && IsSkippedArea(record.number)) return false;
  return true;
}

void AllocateMessageTextBuffer() {
  if (gMessageTextBuffer.size() != kMessageFileBufferSize)
    gMessageTextBuffer.assign(kMessageFileBufferSize, 0);
}

int32_t HighestMessageNumber(const std::string& directory) {
  if (gMessageTextBuffer.empty()) return -1;
  FindHandle handle;
  FindEntry entry;
  if (!FindFirst(directory + "*.MSG", handle, entry, false)) return -1;
  // Every entry is examined: the directory lists its files in no useful
  // order, and the capture stops at the number found here.
  // A name whose number does not fit 16 bits is no message of the host's.
  unsigned long highest = 0;
  do {
    const unsigned long number = LeadingDigits(entry.name, kHighestMessageNumber + 1);
    if (number <= kHighestMessageNumber) highest = std::max(highest, number);
  } while (FindNext(handle, entry));
  FindClose(handle);
  return static_cast<int32_t>(highest);
}

uint16_t LoadAreaTable() {
  if (ArchivePending()) return 0;
  gCapture.areaTable.clear();
  File index;
  if (FileOpen(index, HostAreaIndexFile(), kReadShared) != OpenResult::Ok) {
    FatalErrorAbout(3, "Error opening Area index file", AboutFile("the area index", HostAreaIndexFile()));
  }
  uint16_t count = 0;
  for (;;) {
    uint8_t indexRecord[kAreaIndexRecordSize];
    // A partial record at the end of the index ends it.
    if (FileRead(index, indexRecord, sizeof indexRecord) != static_cast<int64_t>(sizeof indexRecord)) break;
    uint32_t offset = DecodeAreaIndexRecord(indexRecord);
    AreaRecord record;
    if (!ReadAreaRecordAt(offset, record)) continue;
    if (!ListedForCaller(record)) continue;
    ++count;
    if (!IsAreaSelected(CurrentCaller(), record.number)) continue;
    gCapture.areaTable.push_back(MakeAreaEntry(record, offset));
  }
  FileClose(index);
  return count;
}

std::vector<ReadableArea> ReadableAreas() {
  std::vector<ReadableArea> areas;
  File index;
  if (FileOpen(index, HostAreaIndexFile(), kReadShared) != OpenResult::Ok) return areas;
  // An area the index names twice is listed once; a caller's record holds
  // no area above 1023, so none above it can be chosen.
  std::vector<bool> seen(1024, false);
  for (;;) {
    uint8_t indexRecord[kAreaIndexRecordSize];
    if (FileRead(index, indexRecord, sizeof indexRecord) != static_cast<int64_t>(sizeof indexRecord)) break;
    ReadableArea area;
    area.offset = DecodeAreaIndexRecord(indexRecord);
    if (!ReadAreaRecordAt(area.offset, area.record) || !ListedForCaller(area.record)) continue;
    if (area.record.number > 1023 || seen[area.record.number]) continue;
    seen[area.record.number] = true;
    areas.push_back(std::move(area));
  }
  FileClose(index);
  return areas;
}

bool FindAreaRecord(uint16_t number, AreaRecord& record, uint32_t& offset) {
  offset = 0;
  while (ReadAreaRecordAt(offset, record)) {
    if (record.number == number) return true;
    offset += gCapture.areaRecordLength;
  }
  return false;
}

std::optional<AreaEntry> LoadAreaEntry(uint16_t number) {
  uint32_t offset = 0;
  AreaRecord record;
  if (!FindAreaRecord(number, record, offset) || !IsAreaReadable(record, false)) return std::nullopt;
  return MakeAreaEntry(record, offset);
}
