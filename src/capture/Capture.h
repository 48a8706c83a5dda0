// Message scanning and capture: the caller's area table, the stored-message
// reader, the capture run and the lastread update.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/MessageBase.h"
#include "platform/Files.h"

constexpr size_t kMessageTextBufferSize = 32768;

struct AreaEntry {
  uint16_t number = 0;
  std::string path;
  uint16_t newCount = 0;
  uint16_t startMessage = 0;
  uint16_t highMessage = 0;
  uint16_t updateLastread = 0;
  uint16_t advance = 0;  // never negative: the pointer only moves forward
  uint32_t recordOffset = 0;
};

// The caller's readable selected areas, in order. The menus change the
// table through the operations below.
const std::vector<AreaEntry>& AreaTable();
// Area add: the entry goes before the first entry whose number is not
// below its own.
void InsertAreaEntry(const AreaEntry& entry);
// Area delete: the entry at `position`, counted from 1.
void RemoveAreaEntry(uint16_t position);
// The start-pointer change: the area's start and new count follow `start`
// (within 1 and the highest message), nothing more to advance; with
// `markForUpdate` the lastread update writes it.
void ChangeStartMessage(uint16_t number, uint16_t start, bool markForUpdate);
// A message posted in this run as `number` in the area: the table's entry,
// if the area has one, counts it among the new ones.
void RaiseHighMessage(uint16_t area, uint16_t number);
// No entry is marked for the lastread update.
void ClearLastreadMarks();

// AREA.DAT, open for the whole run, and the length of its records.
bool AreaDataFileOpen();
uint16_t AreaRecordLength();
// Opens AREA.DAT and learns the record length (fatal when missing or unusable).
void OpenAreaDataFile();
// The same with nothing fatal: 0 when open, or one of these.
constexpr int kAreaDataMissing = -1;
constexpr int kAreaDataUnusable = -2;  // too short, or a record length of 0
int TryOpenAreaDataFile();
void CloseAreaDataFile();
bool ReadAreaRecordAt(uint32_t offset, AreaRecord& record);
// The AREA.DAT record of an area number and its offset, walking the file in
// order as the area maintenance does; false when the board has no such area.
bool FindAreaRecord(uint16_t number, AreaRecord& record, uint32_t& offset);
// Readable by this caller: path, privilege, lock bits, and (applySkip) SkipAreas.
bool IsAreaReadable(const AreaRecord& record, bool applySkip);
// Every area that this caller may read and select (the areas the area
// prompt counts), in the order of the host's area index, each with the
// offset of its AREA.DAT record.
struct ReadableArea {
  AreaRecord record;
  uint32_t offset = 0;
};
std::vector<ReadableArea> ReadableAreas();

// A stored message as it is read: its header, then up to 32768 bytes of
// text, so that one read fills both. Empty = not allocated.
constexpr size_t kMessageFileBufferSize = kStoredMessageHeaderSize + kMessageTextBufferSize;
extern std::vector<uint8_t> gMessageTextBuffer;
void AllocateMessageTextBuffer();  // fatal code 1 on failure

uint16_t LoadAreaTable();
std::optional<AreaEntry> LoadAreaEntry(uint16_t number);
// Message numbers are unsigned 16-bit (1 to 65535); a result below 0 is an
// error or "none", never a number.
int32_t HighestMessageNumber(const std::string& directory);
bool IsSkippedArea(uint16_t number);

struct CaptureContext {
  std::string callerName;
  // The current area's personal messages: how many, and their numbers.
  uint16_t personalCount = 0;
  std::vector<uint16_t> personalNumbers;
  // The folder of the current area's messages, held open while the area is
  // captured (fd -1: each message by its whole path).
  NameFolder folder;
  // The current area's scan (kScanAll, kScanPersonal, kScanPersonalAndAll).
  uint8_t scan = 0;
  // The last message number of the current area whose result was a capture,
  // a private message for someone else or a missing number: where the
  // area's lastread pointer may move.
  uint16_t lastPassed = 0;
};

constexpr int kSkipOthersPrivate = 2;

// What became of one message number in a capture.
enum class CaptureResult {
  Captured,
  // The message buffer is not allocated.
  NoBuffer,
  // The file is shorter than its header, cannot be opened, or is not there
  // (or is not a plain file). The first two are tried again a moment later.
  CutShort,
  Missing,
  Unopenable,
  // What was captured could not be written.
  WriteFailed,
  // Passed over as the rules say: a private message to someone else, one
  // the caller wrote (for a writer whose caller keeps those), one the area's
  // scan leaves out. The pointer moves past each, as past a missing number.
  OthersPrivate,
  OwnMessage,
  NotInScan,
  // The message does not fit the packet's size limit: it and the rest wait
  // for the next call.
  PacketFull,
};

// The body of a stored message as the text capture writes it: kludge lines
// and the SEEN-BY block left out, soft and hard returns made line ends,
// lines wrapped at 79 characters, every line end CR LF. `out` needs
// MessageBodyRoom(length) bytes; returns the bytes written.
constexpr size_t MessageBodyRoom(size_t length) { return 2 * length + 96; }
// `endedAtSeenBy`, when given, tells whether the text ended at its SEEN-BY
// block (a later piece of the same text is then not written either).
size_t RenderMessageBody(const uint8_t* text, size_t length, char* out, size_t room,
                         bool* endedAtSeenBy = nullptr);
// The same body in a QWK packet's own form, in one pass: every line ended by
// the one byte 0xE3 instead of CR LF, and a 0xE3 of the text written as
// kQwkLineEndStandIn. Needs no more room than the text capture's.
size_t RenderQwkMessageBody(const uint8_t* text, size_t length, char* out, size_t room,
                            bool* endedAtSeenBy = nullptr);

// Every new message of every selected area to the writer of the caller's
// mail format (CaptureWriter.h). 1 when the run's files are written whole;
// 0 when it did not run (no areas, an archive pending) or a write failed.
int CaptureRun();

// Messages captured by the last capture run.
uint16_t CapturedCount();
// Whether the statistics file was created by this run (only then is it packed).
bool StatsFileCreated();

void UpdateLastread();

// The caller takes a QWK packet: the site offers the format and the caller
// chose it.
bool WantsQwkPacket();
// The site offers Blue Wave packets: it offers packets (QwkId) and the id,
// the root of every file name in them, has at least two characters (readers
// open no packet of a one-character id).
bool BlueWaveOffered();
// The caller takes a Blue Wave packet: the site offers them and the caller
// chose one.
bool WantsBlueWavePacket();
// The name of a Blue Wave packet packed at `now`: ID.SU0 .. ID.SA9 by the
// board's local day of the week and the digit after that of the caller's
// last packet delivered the same day. The day and digit are the caller's to
// keep once the packet is delivered.
struct BlueWavePacketName {
  std::string name;
  int32_t day = -1;  // days since 1970, local
  int digit = 0;
};
BlueWavePacketName NextBlueWavePacketName(int64_t now);
// This task's packet folder, in the system directory ("RkpkQwk.NNN").
std::string QwkFolderName();
// The files of the packet the last capture run wrote, by name in the folder.
const std::vector<std::string>& QwkPacketFiles();

// The capture layer as at process start: no area table, AREA.DAT closed, no
// message buffer, nothing captured, no archive pending or claimed.
void ResetCaptureState();
