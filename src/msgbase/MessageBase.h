// The host's message base as pure codecs: the AREA.DAT record and its
// attribute bits, the area index record, the FTS-0001 stored-message header
// and the lastread files' names and slots. Bytes in, fields out and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The part of an AREA.DAT record the door reads: every field it uses lies
// below 980, whatever length the host gives its records.
constexpr size_t kAreaRecordBufferSize = 980;
constexpr size_t kAreaIndexRecordSize = 10;
constexpr size_t kStoredMessageHeaderSize = 190;

// One AREA.DAT record, decoded.
struct AreaRecord {
  std::string name;  // offset 8, 40 bytes; leading digits = area number
  uint16_t number = 0;
  uint16_t type = 0;        // offset 48
  std::string path;         // offset 50, 80 bytes
  std::string tag;          // offset 130, 40 bytes: the echo tag, when given
  std::string description;  // offset 170
  int16_t privilege = 0;    // offset 392
  uint8_t lockBits = 0;     // offset 394
  uint16_t attribute = 0;   // offset 828; 0x0020 = echomail
};

// The bits of the area's first attribute word the door reads.
constexpr uint16_t kAreaNetmailAttribute = 0x0001;
constexpr uint16_t kAreaNoPublicAttribute = 0x0004;
constexpr uint16_t kAreaNoPrivateAttribute = 0x0008;
constexpr uint16_t kAreaEchomailAttribute = 0x0020;
bool IsEchomailArea(const AreaRecord& record);

// The record length every record of the file has: the word at offset 4 of
// the first record; 0 when fewer than 6 bytes were read.
uint16_t AreaRecordLengthOf(const uint8_t* first, size_t size);
// Fields beyond `size` read as zero; `number` follows from the name.
void DecodeAreaRecord(const uint8_t* bytes, size_t size, AreaRecord& record);
// One record of `recordLength` bytes that holds the length at offset 4, as
// every record of a host's file does; fields beyond the length are left
// out, and text fields are cut to their widths less the NUL. `number` is
// not written: the name carries it.
std::vector<uint8_t> EncodeAreaRecord(const AreaRecord& record, uint16_t recordLength);

// An area index record: the position of an area's record in AREA.DAT, at 2.
uint32_t DecodeAreaIndexRecord(const uint8_t* bytes);
void EncodeAreaIndexRecord(uint32_t recordOffset, uint8_t* out);  // kAreaIndexRecordSize bytes

// The 190-byte header of a stored message. On decode the text fields point
// into the bytes given (no copy, so a capture allocates nothing per
// message); each ends at its first NUL and never runs past its width. On
// encode they are cut to the width less one and NUL-padded.
struct StoredHeader {
  std::string_view from;         // offset 0, 36 bytes
  std::string_view to;           // offset 36, 36 bytes
  std::string_view subject;      // offset 72, 72 bytes
  std::string_view date;         // offset 144, 20 bytes
  uint16_t destinationNode = 0;  // offset 166
  uint16_t originNode = 0;       // offset 168
  uint16_t originNet = 0;        // offset 172
  uint16_t destinationNet = 0;   // offset 174
  uint16_t replyTo = 0;          // offset 184
  uint16_t attributes = 0;       // offset 186; bit 0 = private
  uint16_t nextReply = 0;        // offset 188
};
// The attribute bits the door reads (private) and writes (private, and
// local on every message it posts).
constexpr uint16_t kStoredPrivateAttribute = 0x0001;
constexpr uint16_t kStoredLocalAttribute = 0x0100;
constexpr size_t kStoredNameWidth = 36;
constexpr size_t kStoredSubjectWidth = 72;
constexpr size_t kStoredDateWidth = 20;
// `bytes` holds at least kStoredMessageHeaderSize bytes.
StoredHeader DecodeStoredHeader(const uint8_t* bytes);
// Writes kStoredMessageHeaderSize bytes; the fields the door does not use
// (times read, cost, the fill) are 0.
void EncodeStoredHeader(const StoredHeader& header, uint8_t* out);

// "lastread.bbs" in the area directory, or "lastread" for lastread index 0.
std::string LastreadFileName(const std::string& directory, uint16_t lastreadIndex);
// Where the caller's 16-bit pointer lies in that file.
inline int64_t LastreadSlotOffset(uint16_t lastreadIndex) { return 2 * static_cast<int64_t>(lastreadIndex); }

// A FidoNet address, zone:net/node[.point].
struct NetAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
};
// The address at the start of `text`, which moves past it (a kludge line
// goes on after the address); false when it starts with none. A point is
// read only when digits follow its dot.
bool ReadNetAddress(std::string_view& text, NetAddress& address);
// "2:250/10" or "2:250/10.3", and nothing else, with a zone above 0.
bool ParseNetAddress(std::string_view text, NetAddress& address);
// The point is left out when it is 0.
std::string NetAddressText(const NetAddress& address);
