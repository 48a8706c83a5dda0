// The program's own caller configuration file: 412-byte records, one per
// caller, shared by every task of the host.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/Files.h"

constexpr size_t kCallerRecordSize = 412;
constexpr uint16_t NeedsConfig = 2;
constexpr uint16_t AreasChanged = 4;
// The caller's mail format (byte 354): a record written before the format
// could be chosen holds 0 there, the text file.
constexpr uint8_t kMailFormatText = 0;
constexpr uint8_t kMailFormatQwk = 1;
constexpr uint8_t kMailFormatBlueWave = 2;
// The characters the caller's terminal shows (byte 355), asked once when
// the site lets callers choose: 0 not asked yet, code page 437 or UTF-8.
constexpr uint8_t kCharsetNotChosen = 0;
constexpr uint8_t kCharsetCp437 = 1;
constexpr uint8_t kCharsetUtf8 = 2;

struct CallerConfigRecord {
  std::array<uint8_t, 36> name{};            // 0
  uint8_t inUse = 0;                         // 36
  std::array<uint8_t, 128> selectedAreas{};  // 37: area n = bit n%16 of LE word n/16
  std::array<uint8_t, 13> reserved165{};     // 165
  std::array<uint8_t, 64> secondAreaSet{};   // 178
  std::array<uint8_t, 96> reserved242{};     // 242
  int32_t lastCallTime = 0;                  // 338
  uint16_t downloadCount = 0;                // 342
  uint8_t protocolIndex = 0;                 // 344
  uint8_t packerIndex = 0;                   // 345
  uint16_t flags = 0;                        // 346
  uint16_t callCount = 0;                    // 348
  uint16_t reserved350 = 0;                  // 350
  uint16_t availableAreaCount = 0;           // 352
  uint8_t mailFormat = kMailFormatText;      // 354
  uint8_t charset = kCharsetNotChosen;       // 355
  // The caller's last Blue Wave packet delivered: its local day (days since
  // 1970, plus one, so that 0 in an older record means none) and the digit
  // of its name that day.
  uint32_t blueWaveDay = 0;               // 356
  uint8_t blueWaveDigit = 0;              // 360
  std::array<uint8_t, 51> reserved361{};  // 361
};

void DecodeCallerConfigRecord(const uint8_t* bytes, CallerConfigRecord& record);
void EncodeCallerConfigRecord(const CallerConfigRecord& record, uint8_t* bytes);
std::string CallerName(const CallerConfigRecord& record);
bool IsAreaSelected(const CallerConfigRecord& record, unsigned area);            // false above 1023
void SetAreaSelected(CallerConfigRecord& record, unsigned area, bool selected);  // no-op above 1023
void FreeCallerSlot(CallerConfigRecord& record);                                 // inUse 0, name empty

// The caller's part of the run is this layer's own: `CurrentCaller`, this
// run's copy of the caller's record, its slot `CallerIndex` and the
// `RunConfigFlags`. Every layer reads them; only the operations below change
// them.
const CallerConfigRecord& CurrentCaller();
int16_t CallerIndex();  // -1 until LoadCallerRecord
uint16_t RunConfigFlags();
bool CallerRecordLoaded();  // LoadCallerRecord ran in this run

// No caller loaded: the current caller's record empty, no slot, no flags.
void ResetCallerState();
// A record taken as this run's copy in slot `index`, as a load finds a
// caller who has called before. For a harness that starts a call from a
// record of its own.
void SetCurrentCaller(const CallerConfigRecord& record, int16_t index = -1);

// The scan of each selected area: every new message, only those to the
// caller, or those and the ones to ALL. Kept in the scan file beside the
// caller file (its name with the extension .scn), one record per caller
// slot, so that the caller file's records keep their length and layout; an
// area with no record there is scanned whole.
constexpr uint8_t kScanAll = 0;
constexpr uint8_t kScanPersonal = 1;
constexpr uint8_t kScanPersonalAndAll = 2;
constexpr size_t kScanRecordSize = 36 + 256;  // the caller's name, two bits per area 0-1023
std::string ScanFileName();
// kScanAll for an area that is not selected.
uint8_t CallerScanMode(unsigned area);
void SetCallerScanMode(unsigned area, uint8_t mode);  // no-op above 1023

// The caller's choices in the menus and the dialog.
// An area dropped loses its scan: added again it is scanned whole.
void SelectCallerArea(unsigned area, bool selected);  // no-op above 1023
// No area selected; `secondSetToo` empties the second area set as well.
void ClearCallerAreas(bool secondSetToo);
void SetCallerPackerIndex(uint8_t index);
void SetCallerProtocolIndex(uint8_t index);
void SetCallerMailFormat(uint8_t format);
void SetCallerCharset(uint8_t charset);
void SetAvailableAreaCount(uint16_t count);
void CountCallerDownload();  // a transfer delivered the archive
// The day (days since 1970, local) and digit of a Blue Wave packet that was
// delivered, for the name of the next one; -1 = none yet.
int32_t CallerBlueWaveDay();
void NoteBlueWavePacketDelivered(int32_t day, int digit);
// Flags of the stored record (NeedsConfig: the sysop asks for the dialog at
// the next call) and of the run.
void AddCallerFlags(uint16_t flags);
void ClearCallerFlags(uint16_t flags);
void AddRunConfigFlags(uint16_t flags);
void ClearRunConfigFlags(uint16_t flags);
// This caller's stored record again, so that [C] starts from what the file
// holds; a caller new in this run keeps the record in memory.
void RereadCallerRecord();

// Sharing-violation retry times of the caller file.
constexpr int kCallerFileRetryMs = 5000;

bool ReadCallerRecordAt(File& file, int index, CallerConfigRecord& record);
bool WriteCallerRecordAt(File& file, int index, const CallerConfigRecord& record);
int16_t FindCallerRecord(File& file, const std::string& name, CallerConfigRecord& record);
int16_t FindFreeCallerSlot(File& file);
int16_t CountCallerRecords(File& file);
bool WriteCallerRecord(File& file);
// True for a new caller: none had the name, or its record has never counted
// a call nor a download (a call that ended at the banner or the help).
bool LoadCallerRecord(const std::string& hostCallerName);
// The caller was still on the line once the banner and the new-caller help
// were through. A new caller's call that ended before is not counted, so the
// record keeps the new-caller state and the next call shows the help again.
void NoteCallerPastBanner();
void ValidateCallerChoices();
void SaveCallerRecord();
