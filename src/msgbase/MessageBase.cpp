// The codecs of the host's message base: AREA.DAT and index records, the
// FTS-0001 stored-message header, the lastread file names.
#include "msgbase/MessageBase.h"

#include <algorithm>
#include <cstring>

#include "platform/Text.h"

namespace {

// Translates between the raw little-endian bytes of the message base's files and plain structs,
// and between FidoNet addresses and their text. Decoders and encoders share the offsets below or
// repeat the same literal ones, so a change to a layout has to be made on both sides. Nothing here
// opens a file or keeps state between calls: callers supply the bytes and take the results.
constexpr size_t kNameAt = 8, kNameWidth = 40;
constexpr size_t kTypeAt = 48;
constexpr size_t kPathAt = 50, kPathWidth = 80;
constexpr size_t kTagAt = 130, kTagWidth = 40;
// The description runs up to the privilege word, 392 - 170 = 222 bytes.
constexpr size_t kDescriptionAt = 170, kDescriptionWidth = 392 - 170;
constexpr size_t kPrivilegeAt = 392;
constexpr size_t kLockBitsAt = 394;
constexpr size_t kAttributeAt = 828;
constexpr size_t kIndexOffsetAt = 2;

// The search for the NUL stops at the width, so a field filled to its last byte yields all of it.
// The view borrows the bytes and is valid only as long as they are.
std::string_view FieldView(const uint8_t* field, size_t width) {
  const void* nul = std::memchr(field, 0, width);
  const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field) : width;
  return std::string_view(reinterpret_cast<const char*>(field), n);
}

}  // namespace

bool IsEchomailArea(const AreaRecord& record) { return (record.attribute & kAreaEchomailAttribute) != 0; }

// The length word takes bytes 4 and 5, hence the minimum of 6.
uint16_t AreaRecordLengthOf(const uint8_t* first, size_t size) { return size >= 6 ? GetLe16(first + 4) : 0; }

void DecodeAreaRecord(const uint8_t* bytes, size_t size, AreaRecord& record) {
  // The zeroed copy lets every fixed offset be read whatever the size: a short record is padded, a
  // longer one cut at 980. The last field read ends at 830.
  uint8_t buffer[kAreaRecordBufferSize] = {};
  std::memcpy(buffer, bytes, std::min(size, sizeof buffer));
  record.name = FieldText(buffer + kNameAt, kNameWidth);
  record.number = static_cast<uint16_t>(LeadingDigits(record.name, 0xFFFF));
  record.type = GetLe16(buffer + kTypeAt);
  record.path = FieldText(buffer + kPathAt, kPathWidth);
  record.tag = FieldText(buffer + kTagAt, kTagWidth);
  record.description = FieldText(buffer + kDescriptionAt, kDescriptionWidth);
  record.privilege = static_cast<int16_t>(GetLe16(buffer + kPrivilegeAt));
  record.lockBits = buffer[kLockBitsAt];
  record.attribute = GetLe16(buffer + kAttributeAt);
}

std::vector<uint8_t> EncodeAreaRecord(const AreaRecord& record, uint16_t recordLength) {
  // The scratch is never smaller than 980 bytes, so every field can be written before the resize
  // cuts it. With a recordLength of 400 the attribute still lands at 828 and is then dropped.
  std::vector<uint8_t> bytes(std::max<size_t>(kAreaRecordBufferSize, recordLength), 0);
  uint8_t* r = bytes.data();
  PutLe16(r + 4, recordLength);
  PutFieldText(r + kNameAt, kNameWidth, record.name);
  PutLe16(r + kTypeAt, record.type);
  PutFieldText(r + kPathAt, kPathWidth, record.path);
  PutFieldText(r + kTagAt, kTagWidth, record.tag);
  PutFieldText(r + kDescriptionAt, kDescriptionWidth, record.description);
  PutLe16(r + kPrivilegeAt, static_cast<uint16_t>(record.privilege));
  r[kLockBitsAt] = record.lockBits;
  PutLe16(r + kAttributeAt, record.attribute);
  bytes.resize(recordLength);
  return bytes;
}

uint32_t DecodeAreaIndexRecord(const uint8_t* bytes) { return GetLe32(bytes + kIndexOffsetAt); }

void EncodeAreaIndexRecord(uint32_t recordOffset, uint8_t* out) {
  std::memset(out, 0, kAreaIndexRecordSize);
  PutLe32(out + kIndexOffsetAt, recordOffset);
}

StoredHeader DecodeStoredHeader(const uint8_t* h) {
  StoredHeader header;
  header.from = FieldView(h, kStoredNameWidth);
  header.to = FieldView(h + 36, kStoredNameWidth);
  header.subject = FieldView(h + 72, kStoredSubjectWidth);
  header.date = FieldView(h + 144, kStoredDateWidth);
  header.destinationNode = GetLe16(h + 166);
  header.originNode = GetLe16(h + 168);
  // The nets are stored origin first, the nodes above destination first.
  header.originNet = GetLe16(h + 172);
  header.destinationNet = GetLe16(h + 174);
  header.replyTo = GetLe16(h + 184);
  header.attributes = GetLe16(h + 186);
  header.nextReply = GetLe16(h + 188);
  return header;
}

void EncodeStoredHeader(const StoredHeader& header, uint8_t* h) {
  // This clears the gaps between the fields too. The header's text must not point into this same
  // buffer, as it would after decoding from it, or it is wiped before it is copied.
  std::memset(h, 0, kStoredMessageHeaderSize);
  PutFieldText(h, kStoredNameWidth, header.from);
  PutFieldText(h + 36, kStoredNameWidth, header.to);
  PutFieldText(h + 72, kStoredSubjectWidth, header.subject);
  PutFieldText(h + 144, kStoredDateWidth, header.date);
  PutLe16(h + 166, header.destinationNode);
  PutLe16(h + 168, header.originNode);
  PutLe16(h + 172, header.originNet);
  PutLe16(h + 174, header.destinationNet);
  PutLe16(h + 184, header.replyTo);
  PutLe16(h + 186, header.attributes);
  PutLe16(h + 188, header.nextReply);
}

std::string LastreadFileName(const std::string& directory, uint16_t lastreadIndex) {
  // The name is appended as is, so the directory must already end in its separator.
  return directory + (lastreadIndex != 0 ? "lastread.bbs" : "lastread");
}

namespace {

bool ReadAddressNumber(std::string_view& rest, uint16_t& value) {
  size_t digits = 0;
  unsigned long n = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
    n = n * 10 + static_cast<unsigned long>(rest[digits] - '0');
    // Checked after each digit, so n cannot overflow however long the run: 65535 passes, 65536
    // fails. On failure neither argument has changed.
    if (n > 0xFFFF) return false;
    ++digits;
  }
  if (digits == 0) return false;
  value = static_cast<uint16_t>(n);
  rest.remove_prefix(digits);
  return true;
}

bool TakeChar(std::string_view& rest, char c) {
  if (rest.empty() || rest[0] != c) return false;
  rest.remove_prefix(1);
  return true;
}

}  // namespace

// Works on copies and stores both results only at the end, so a failed read leaves the caller's
// text and address untouched.
bool ReadNetAddress(std::string_view& text, NetAddress& address) {
  NetAddress a;
  std::string_view rest = text;
  if (!ReadAddressNumber(rest, a.zone) || !TakeChar(rest, ':') || !ReadAddressNumber(rest, a.net) ||
      !TakeChar(rest, '/') || !ReadAddressNumber(rest, a.node))
    return false;
  // In "2:250/10." the dot stays in the text and the point is 0. A point above 65535 fails the
  // whole address.
  if (rest.size() >= 2 && rest[0] == '.' && rest[1] >= '0' && rest[1] <= '9') {
    rest.remove_prefix(1);
    if (!ReadAddressNumber(rest, a.point)) return false;
  }
  address = a;
  text = rest;
  return true;
}

bool ParseNetAddress(std::string_view text, NetAddress& address) {
  NetAddress a;
  // Text left over, such as the dot in "2:250/10.", is refused here, though ReadNetAddress accepts
  // it.
  if (!ReadNetAddress(text, a) || !text.empty() || a.zone == 0) return false;
  address = a;
  return true;
}

std::string NetAddressText(const NetAddress& address) {
  std::string text =
      std::to_string(address.zone) + ':' + std::to_string(address.net) + '/' + std::to_string(address.node);
  if (address.point != 0) text += '.' + std::to_string(address.point);
  return text;
}
