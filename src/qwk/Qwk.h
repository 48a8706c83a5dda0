// QWK mail packets for offline readers: the pure encoders of the packet's
// parts (header block, MSBIN index numbers, CONTROL.DAT, DOOR.ID) and the
// writer that builds one packet's files in a folder of its own.
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

constexpr size_t kQwkBlockSize = 128;
// To, From and Subject in the header block; longer ones go into the text
// as QWKE lines as well.
constexpr size_t kQwkFieldWidth = 25;
constexpr uint8_t kQwkLineEnd = 0xE3;
constexpr uint8_t kQwkActive = 0xE1;
// What a 0xE3 byte of a message's own text (pi in code page 437) is written
// as, so that it does not split its line.
constexpr char kQwkLineEndStandIn = 'p';

// One message as it goes into MESSAGES.DAT.
struct QwkMessage {
  uint16_t conference = 0;  // the area number
  uint16_t number = 0;      // the message number in its area
  bool isPrivate = false;
  std::string date;  // "MM-DD-YY"
  std::string time;  // "HH:MM"
  std::string to;    // full forms; cut to 25 in the header
  std::string from;
  std::string subject;
  uint16_t replyTo = 0;  // 0 = none
  std::string body;      // lines, each ended by '\n'
};

// The header block's fields as a writer has them, none copied.
struct QwkHeaderFields {
  uint16_t conference = 0;
  uint16_t number = 0;
  bool isPrivate = false;
  std::string_view date;  // "MM-DD-YY"
  std::string_view time;  // "HH:MM"
  std::string_view to;    // full forms; cut to 25 in the header
  std::string_view from;
  std::string_view subject;
  uint16_t replyTo = 0;  // 0 = none
};
QwkHeaderFields QwkHeaderFieldsOf(const QwkMessage& message);

// The header block, written at `h` (kQwkBlockSize bytes). blockCount counts
// the header and the text blocks; logicalNumber is the message's place in
// the packet, from 1.
void EncodeQwkHeaderInto(uint8_t* h, const QwkHeaderFields& fields, uint32_t blockCount,
                         uint16_t logicalNumber);
std::array<uint8_t, kQwkBlockSize> EncodeQwkHeader(const QwkMessage& message, uint32_t blockCount,
                                                   uint16_t logicalNumber);
// What starts a message's text: the QWKE To:, From: and Subject: lines for
// fields longer than the header holds and a blank line after them, each
// ended by 0xE3 (nothing when every field fits). Written at `out`, which has
// QwkLongFieldsRoom bytes; returns the bytes written.
size_t QwkLongFieldsRoom(std::string_view to, std::string_view from, std::string_view subject);
size_t PutQwkLongFields(char* out, std::string_view to, std::string_view from, std::string_view subject);
// A record number as a Microsoft binary single-precision number, the form
// of the index files (exact up to 2^24).
std::array<uint8_t, 4> EncodeMsbin(uint32_t value);
// The first record of MESSAGES.DAT: the producer's notice, space-padded.
std::string QwkProducerBlock();
// "MM-DD-YY" and "HH:MM" from a stored message's date text, in either of the
// FTS-0001 styles ("03 Jan 91  11:16:02", "Thu  3 Jan 91 11:16"). False when
// the text is neither; the outputs are then unchanged. The first form
// writes kQwkDateSize and kQwkTimeSize characters, with no NUL.
constexpr size_t kQwkDateSize = 8;
constexpr size_t kQwkTimeSize = 5;
bool QwkDateFromStored(std::string_view stored, char* date, char* time);
bool QwkDateFromStored(std::string_view stored, std::string& date, std::string& time);
// "NNN.NDX": the conference number in at least three digits.
std::string QwkIndexName(uint16_t conference);

// One conference as CONTROL.DAT lists it and TOREADER.EXT describes it.
struct QwkConference {
  uint16_t number = 0;
  std::string name;
  // In the caller's selection, and with which scan: 'a' all messages, 'p'
  // those to the caller, 'g' those and the ones to ALL.
  bool subscribed = true;
  char scan = 'a';
  char kind = 'L';     // 'L' local, 'E' echomail, 'N' netmail
  char privacy = 'X';  // 'P' private only, 'O' public only, 'X' either
  bool readOnly = false;
};

// What CONTROL.DAT says about the board, the caller and the packet.
struct QwkControl {
  std::string boardName;
  std::string place;
  std::string phone;
  std::string sysopName;
  std::string boardId;
  std::string callerName;
  // Packet date and time.
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  uint32_t messageCount = 0;
  std::vector<QwkConference> conferences;
  // The welcome, news and goodbye files in the packet, by name; "" = none.
  std::string welcomeFile, newsFile, goodbyeFile;
};

// CONTROL.DAT and DOOR.ID, lines ended by CR LF.
std::string QwkControlText(const QwkControl& control);
std::string QwkDoorIdText();
// TOREADER.EXT: the QWKE description of each conference, which marks the
// packet as QWKE for the readers (so they take the long To: and From:, and
// send area changes in TODOOR.EXT): "AREA n <flags>", the scan letter only
// for a subscribed conference.
std::string QwkToReaderText(const std::vector<QwkConference>& conferences);

// One packet being written: MESSAGES.DAT grows as messages come, the
// indexes are held until the end.
struct QwkPacketWriter {
  // Moved, never copied: `index` points into `indexes`.
  QwkPacketWriter() = default;
  QwkPacketWriter(QwkPacketWriter&&) = default;
  QwkPacketWriter& operator=(QwkPacketWriter&&) = default;
  QwkPacketWriter(const QwkPacketWriter&) = delete;
  QwkPacketWriter& operator=(const QwkPacketWriter&) = delete;

  std::string folder;  // ends in '/'
  File messages;
  uint32_t recordsWritten = 1;  // in MESSAGES.DAT; record 1 is the producer's notice
  uint32_t messageCount = 0;
  std::map<uint16_t, std::string> indexes;  // conference -> NNN.NDX bytes
  // The index of the conference the last message went to: messages come
  // an area at a time, so it is looked up once per area.
  std::string* index = nullptr;
  uint16_t indexConference = 0;
  std::string personalIndex;
  bool failed = false;
  // The most bytes MESSAGES.DAT may grow to (0: no limit), and whether a
  // message was refused for it. The first message always goes in, so that
  // no message is too large ever to be delivered.
  uint64_t mostBytes = 0;
  bool full = false;
  // Whole messages not yet written and the message being built, each in
  // place: the bytes after the file's end, from a block's start. Made once
  // and reused, so that a message costs no allocation.
  std::vector<char> buffer;
  size_t used = 0;
  // The message being built: where its header block is in the buffer, or,
  // once a long message has been written in part, its record in the file.
  size_t headerAt = 0;
  uint32_t headerRecord = 0;
  bool headerWritten = false;
  // The first file that could not be written, and the system's error number.
  std::string failedFile;
  int failedError = 0;
  std::vector<std::string> files;  // the packet's files, by name in the folder
};

// Empties (or makes) the folder and starts MESSAGES.DAT. False when the
// folder or the file cannot be made.
bool QwkBegin(QwkPacketWriter& writer, const std::string& folder);
// Appends one message (its body lines each ended by '\n'); a personal one
// also goes into PERSONAL.NDX. False once a write has failed, and (with
// `full` set, nothing written) for a message that would take MESSAGES.DAT
// past mostBytes.
bool QwkAddMessage(QwkPacketWriter& writer, const QwkMessage& message, bool personal);
// The same built in place, for a text of any length: the start (the
// header's place and the QWKE lines), then the text as often as it comes,
// written by the caller straight into QwkTextRoom in the packet's own form
// (every line ended by 0xE3, no 0xE3 of its own), then the end, which pads
// the last block, fills in the header and, with a full buffer, writes it.
// Only a message longer than a piece is written before its end; its header
// is then written in its place.
bool QwkStartMessage(QwkPacketWriter& writer, std::string_view to, std::string_view from,
                     std::string_view subject);
// Room for `bytes` of text at the end of the message; at least `bytes`
// bytes may be written there.
char* QwkTextRoom(QwkPacketWriter& writer, size_t bytes);
// `bytes` of text were written at QwkTextRoom.
bool QwkTextWritten(QwkPacketWriter& writer, size_t bytes);
bool QwkEndMessage(QwkPacketWriter& writer, const QwkHeaderFields& fields, bool personal);
// Another file of the packet (a bulletin), written whole under `name`.
bool QwkAddFile(QwkPacketWriter& writer, const std::string& name, const std::string& bytes);
// Closes MESSAGES.DAT and writes the indexes, CONTROL.DAT, DOOR.ID and
// TOREADER.EXT. The message count is the writer's own.
bool QwkFinish(QwkPacketWriter& writer, QwkControl control);
// Removes every file of the folder but `keep` (a name in it, or ""), and the
// folder once it is empty.
void QwkRemoveFolder(const std::string& folder, const std::string& keep = "");
