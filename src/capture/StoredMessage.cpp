// The stored-message reader: one FTS-0001 message file appended to the
// captured text as a header block and a body with control lines removed,
// line ends made uniform and long lines wrapped.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "capture/Capture.h"
#include "config/HostFiles.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "qwk/Qwk.h"

namespace {

constexpr uint8_t kKludge = 0x01;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kReturn = 0x0D;
constexpr uint8_t kSoftReturn = 0x8D;
constexpr uint16_t kPrivateBit = 0x0001;
// A written line holds at most 79 characters; the 81st stored one forces
// the break, and a line with no space left of position 10 breaks there.
constexpr size_t kLineLimit = 80;
constexpr size_t kShortestBreak = 10;

// Reused for every message, so that a capture allocates nothing per
// message: the header as read, the file's name and the block written for
// it.
std::vector<uint8_t> gMessageBytes;
std::string gMessageName;
std::vector<char> gBlock;
QwkMessage gQwkMessage;

// The header's text fields point into the bytes read; each ends at its
// first NUL and never runs past its width.
struct StoredHeader {
  std::string_view from;
  std::string_view to;
  std::string_view subject;
  std::string_view date;
  uint16_t replyTo = 0;
  uint16_t attributes = 0;
  uint16_t nextReply = 0;
};

std::string_view FieldView(const uint8_t* field, size_t width) {
  const void* nul = std::memchr(field, 0, width);
  size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field) : width;
  return std::string_view(reinterpret_cast<const char*>(field), n);
}

StoredHeader DecodeStoredHeader(const uint8_t* h) {
  StoredHeader header;
  header.from = FieldView(h, 36);
  header.to = FieldView(h + 36, 36);
  header.subject = FieldView(h + 72, 72);
  header.date = FieldView(h + 144, 20);
  header.replyTo = GetLe16(h + 184);
  header.attributes = GetLe16(h + 186);
  header.nextReply = GetLe16(h + 188);
  return header;
}

// A number in decimal, as "%u" writes it.
void AppendNumber(std::string& out, unsigned value) {
  char digits[16];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<size_t>(end - digits));
}

bool StartsSeenBy(const uint8_t* text, size_t i, size_t end) {
  static const char kSeenBy[] = "SEEN-BY:";
  if (end - i < 9) return false;
  for (size_t k = 0; k < 8; ++k) {
    if (text[i + 1 + k] != static_cast<uint8_t>(kSeenBy[k])) return false;
  }
  return true;
}

// Byte searches a word at a time. Flags set by ZeroBytes and LessThan are
// exact at the lowest one (a borrow only runs upwards), so the lowest flag
// gives the first byte that matches.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t ZeroBytes(uint64_t v) { return (v - kOnes) & ~v & kHighBits; }
// Bytes below n (n at most 0x80).
constexpr uint64_t LessThan(uint64_t v, uint8_t n) { return (v - kOnes * n) & ~v & kHighBits; }

// Offset of the first of the n bytes at s that can act or be changed: every
// control byte up to CR (line feed, CR and 0x01 among them) and the soft
// return (0x8D). Every other stored byte is written as it is, but for the
// byte just before a blanked line feed (see StoredText).
size_t FindActing(const uint8_t* s, size_t n) {
  size_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (uint64_t word; n - k >= sizeof word; k += sizeof word) {
      std::memcpy(&word, s + k, sizeof word);
      const uint64_t m = LessThan(word, kReturn + 1) | ZeroBytes((word & ~kHighBits) ^ (kOnes * kReturn));
      if (m != 0) return k + static_cast<size_t>(std::countr_zero(m)) / 8;
    }
  }
  while (k < n && s[k] > kReturn && s[k] != kSoftReturn) ++k;
  return k;
}

// The stored text as the capture writes it, byte by byte. A soft or hard
// return is a line feed, or a space when a line feed follows it; a soft
// return right after a line feed blanks that line feed and the byte before
// it (an editor that stored its wrap twice). The text ends at the line that
// starts the SEEN-BY block. Each written byte follows from the stored bytes
// at and just after it, so the stored text is never changed and a wrapped
// line can be read again from any of its positions.
struct StoredText {
  const uint8_t* bytes;
  size_t length;  // as stored
  size_t end;     // `length`, until the SEEN-BY line is met

  // A return as a line feed or a space; any other byte as it is.
  uint8_t Converted(size_t j) const {
    const uint8_t c = bytes[j];
    if (c != kReturn && c != kSoftReturn) return c;
    return j + 1 < length && bytes[j + 1] == kLineFeed ? ' ' : kLineFeed;
  }
  // Whether a soft return right after j blanks j, a line feed, and the
  // byte before it.
  bool BlanksBefore(size_t j) const {
    return j + 1 < length && bytes[j + 1] == kSoftReturn && Converted(j) == kLineFeed;
  }
  // The byte written for position j. A soft return as the second byte
  // blanks only the line feed: the reader never reaches back before the
  // text.
  uint8_t At(size_t j) const {
    if ((j >= 1 && BlanksBefore(j)) || BlanksBefore(j + 1)) return ' ';
    return Converted(j);
  }
  // Whether the text ends at j: at its stored end, or at a line feed, a
  // return or a kludge start followed by "SEEN-BY:". Positions are met in
  // order, so the first such line is the one found.
  bool EndsAt(size_t j) {
    if (j >= end) return true;
    const uint8_t c = bytes[j];
    if ((c == kLineFeed || c == kReturn || c == kSoftReturn || c == kKludge) &&
        StartsSeenBy(bytes, j, length)) {
      end = j;
      return true;
    }
    return false;
  }
};

constexpr size_t kNoNul = SIZE_MAX;

}  // namespace

// One pass: the line is built in place in `out` and cut back when it is
// written, so a NUL ends what is written of its line and a wrap takes the
// characters after the break back off. Kludge lines are stepped over with
// the control bytes after them.
size_t RenderMessageBody(const uint8_t* text, size_t length, char* out, size_t room) {
  StoredText t{text, length, length};
  size_t i = 0;
  while (i < length && text[i] == 0) ++i;
  char* const outEnd = out + room;
  char* line = out;
  size_t p = 0;         // characters in the line
  size_t nul = kNoNul;  // the first NUL among them
  auto writeLine = [&](size_t count, bool lineEnd) {
    line += std::min(count, nul);
    if (lineEnd) {
      *line++ = '\r';
      *line++ = '\n';
    }
    p = 0;
    nul = kNoNul;
  };
  for (;;) {
    // A line takes at most 81 characters in place (the 81st decides the
    // wrap), then its line end; the room asked for always holds them.
    if (p == 0 && static_cast<size_t>(outEnd - line) < kLineLimit + 3) break;
    // The ordinary characters of a line go in as one run; the steps below
    // decide only at a kludge, a line feed, a control byte, the end and a
    // full line.
    const size_t stop = i + std::min(t.end - i, kLineLimit - p);
    while (i < stop) {
      size_t run = FindActing(text + i, stop - i);
      if (run > 0 && t.BlanksBefore(i + run)) --run;
      std::memcpy(line + p, text + i, run);
      p += run;
      i += run;
      if (i == stop) break;
      const uint8_t c = t.At(i);
      if (c <= kLineFeed) break;
      line[p++] = static_cast<char>(c);
      ++i;
    }
    while (!t.EndsAt(i) && t.At(i) == kKludge) {
      do {
        ++i;
        i += FindActing(text + i, t.end - i);
      } while (!t.EndsAt(i) && t.At(i) != kLineFeed);
      while (!t.EndsAt(i) && t.At(i) >= 2 && t.At(i) <= 31) ++i;
    }
    // A last line of 80 characters is wrapped like any other: the end of
    // the text then acts as its line end. A NUL among them (the message's
    // terminator after a line of 79) ends what is written, so nothing is
    // wrapped.
    const bool atEnd = t.EndsAt(i);
    if (atEnd && (p != kLineLimit || nul < p)) break;
    const uint8_t c = atEnd ? kLineFeed : t.At(i);
    line[p] = static_cast<char>(c);
    if (c == 0 && nul == kNoNul) nul = p;
    if (p == kLineLimit) {
      // Step back first, then test: position 80 is never the break.
      do {
        --p;
        --i;
      } while (p > kShortestBreak && line[p] != ' ');
      // With no space to break at, the character at the break is read
      // again as the first of the next line, so nothing is lost.
      if (line[p] != ' ') --i;
      writeLine(p, true);
    } else if (c == kLineFeed) {
      writeLine(p, true);
    } else {
      ++p;
    }
    ++i;
  }
  if (p > 0) writeLine(p, std::min(p, nul) > 0);
  return static_cast<size_t>(line - out);
}

namespace {

// The header block: every line but the last ends in CR LF, and a line feed
// stored in a field is written as one too. The longest block fits
// kHeaderRoom.
struct BlockWriter {
  char* at;
  void Put(const char* s, size_t n) {
    std::memcpy(at, s, n);
    at += n;
  }
  template <size_t N>
  void Put(const char (&s)[N]) {
    Put(s, N - 1);
  }
  void Number(unsigned value) { at = std::to_chars(at, at + 16, value).ptr; }
  void Field(std::string_view field) {
    for (size_t nl; (nl = field.find('\n')) != std::string_view::npos; field.remove_prefix(nl + 1)) {
      Put(field.data(), nl);
      Put("\r\n");
    }
    Put(field.data(), field.size());
  }
};

constexpr size_t kHeaderRoom = 1024;
constexpr size_t kBlockSize = kHeaderRoom + MessageBodyRoom(kMessageTextBufferSize);

char* Block() {
  if (gBlock.size() < kBlockSize) gBlock.resize(kBlockSize);
  return gBlock.data();
}

int16_t AddToPacket(uint16_t messageNumber, const AreaEntry& entry, const StoredHeader& header,
                    bool isPrivate, bool personal, size_t textLength, CaptureContext& context) {
  QwkMessage& m = gQwkMessage;
  m.conference = entry.number;
  m.number = messageNumber;
  m.isPrivate = isPrivate;
  m.to.assign(header.to);
  m.from.assign(header.from);
  m.subject.assign(header.subject);
  m.replyTo = header.replyTo;
  if (!QwkDateFromStored(header.date, m.date, m.time)) {
    m.date = context.packetDate;
    m.time = context.packetTime;
  }
  // The text file's lines end in CR LF; the packet's lines end in '\n' until
  // the packet writer makes them 0xE3.
  char* const body = Block();
  const size_t size = RenderMessageBody(gMessageTextBuffer.data(), textLength, body, kBlockSize);
  m.body.clear();
  for (size_t k = 0; k < size; ++k) {
    if (body[k] == '\r' && k + 1 < size && body[k + 1] == '\n') continue;
    m.body.push_back(body[k]);
  }
  if (!QwkAddMessage(*context.packet, m, personal)) return -6;
  context.fromName.assign(header.from);
  context.subject.assign(header.subject);
  if (personal) {
    ++context.personalCount;
    context.personalNumbers.push_back(messageNumber);
  }
  return static_cast<int16_t>(messageNumber);
}

}  // namespace

int32_t CaptureMessage(uint16_t messageNumber, int flags, File& textFile, const AreaEntry& entry,
                       CaptureContext& context) {
  if (gMessageTextBuffer.size() < kMessageTextBufferSize) return -1;
  // The path as a C string ends at its first NUL.
  std::string& name = gMessageName;
  name.assign(entry.path.c_str());
  AppendNumber(name, messageNumber);
  name += ".MSG";
  // Header and text are read with one system call, the text straight into
  // the message text buffer where it is worked on, and the size is what the
  // read delivered. Only on the rare ways out is the name asked again, to
  // tell a missing or not-normal file (-4) from one that cannot be read (-5)
  // or is too short (-3).
  if (gMessageBytes.size() < kStoredMessageHeaderSize) gMessageBytes.resize(kStoredMessageHeaderSize);
  size_t got = 0;
  OpenResult read = FileReadOnce(name, gMessageBytes.data(), kStoredMessageHeaderSize,
                                 gMessageTextBuffer.data(), kMessageTextBufferSize, got);
  if (read == OpenResult::NotFound) return -4;
  if (read != OpenResult::Ok) return PathFileSize(name) < 0 ? -4 : -5;
  if (got < kStoredMessageHeaderSize) return PathFileSize(name) < 0 ? -4 : -3;
  // A text longer than the buffer is captured in its first 32768 bytes.
  const size_t textLength = got - kStoredMessageHeaderSize;
  const uint8_t* headerBytes = gMessageBytes.data();

  StoredHeader header = DecodeStoredHeader(headerBytes);
  bool isPrivate = (header.attributes & kPrivateBit) != 0;
  bool personal = EqualsNoCase(header.to, context.callerName);
  if ((flags & kSkipOthersPrivate) != 0 && isPrivate && !personal) return -7;

  if (context.packet != nullptr) {
    return AddToPacket(messageNumber, entry, header, isPrivate, personal, textLength, context);
  }

  char* const block = Block();
  BlockWriter out{block};
  out.Put("\r\n\r\nMESSAGE #:   ");
  out.Number(messageNumber);
  out.Put("  of ");
  out.Number(entry.highMessage);
  if (header.nextReply != 0) {
    out.Put("  (replies: #");
    out.Number(header.nextReply);
    out.Put(")");
  }
  out.Put("\r\nFROM:        ");
  out.Field(header.from);
  context.fromName.assign(header.from);
  context.subject.assign(header.subject);
  if (isPrivate) out.Put("     (PRIVATE)");
  if (header.replyTo != 0) {
    out.Put(" (reply to #");
    out.Number(header.replyTo);
    out.Put(")");
  }
  out.Put("\r\nTO:          ");
  out.Field(header.to);
  if (personal) {
    out.Put("       <<PERSONAL MESSAGE>>\r\n");
    ++context.personalCount;
    context.personalNumbers.push_back(messageNumber);
  } else {
    out.Put("\r\n");
  }
  out.Put("Subject:     ");
  out.Field(header.subject);
  out.Put("\r\nDate:        ");
  out.Field(header.date);
  out.Put("\r\n\r\n");
  const size_t headerSize = static_cast<size_t>(out.at - block);
  const size_t size =
      headerSize + RenderMessageBody(gMessageTextBuffer.data(), textLength, out.at, kBlockSize - headerSize);

  // The block already has its CR LF line ends, so it goes out as it is, in
  // one write: the text file is on disk after every message.
  if (!FileWriteThrough(textFile, block, size)) return -6;
  return messageNumber;
}
