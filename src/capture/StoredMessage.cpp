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
// message: the file as read (header and text), its name and the block
// written for it.
std::vector<uint8_t> gMessageBytes;
std::string gMessageName;
std::string gBlock;
QwkMessage gQwkMessage;
std::string gPacketBody;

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

// Offset of the first of the n bytes at s that `matches` flags, or n when
// there is none. A word flags every byte that `is` accepts and may flag a
// few more; the caller treats such a byte like any other.
template <typename WordMatches, typename ByteIs>
size_t FindFirst(const uint8_t* s, size_t n, WordMatches matches, ByteIs is) {
  size_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (uint64_t word; n - k >= sizeof word; k += sizeof word) {
      std::memcpy(&word, s + k, sizeof word);
      if (uint64_t m = matches(word)) return k + static_cast<size_t>(std::countr_zero(m)) / 8;
    }
  }
  while (k < n && !is(s[k])) ++k;
  return k;
}

// Candidates for the four bytes the first pass acts on: every control byte
// up to CR (line feed, CR and 0x01 among them), and CR or the soft return
// (0x8D) once the top bit is cleared.
size_t FindActing(const uint8_t* s, size_t n) {
  return FindFirst(
      s, n,
      [](uint64_t w) { return LessThan(w, kReturn + 1) | ZeroBytes((w & ~kHighBits) ^ (kOnes * kReturn)); },
      [](uint8_t c) { return c <= kReturn || c == kSoftReturn; });
}

// Candidates for a line feed or the start of a kludge line: every byte up
// to a line feed.
size_t FindLineFeedOrKludge(const uint8_t* s, size_t n) {
  return FindFirst(
      s, n, [](uint64_t w) { return LessThan(w, kLineFeed + 1); }, [](uint8_t c) { return c <= kLineFeed; });
}

constexpr std::array<bool, 256> FirstPassActs() {
  std::array<bool, 256> acts{};
  acts[kSoftReturn] = acts[kReturn] = acts[kLineFeed] = acts[kKludge] = true;
  return acts;
}
constexpr std::array<bool, 256> kFirstPassActs = FirstPassActs();

// First pass, in place: soft and hard returns become line feeds (or a
// space before a line feed), and the text is cut at the line that starts
// the SEEN-BY block. Returns the new end.
size_t NormaliseBody(uint8_t* text, size_t start, size_t end) {
  for (size_t i = start; i < end; ++i) {
    // Only four byte values change anything here, and only bytes up to i
    // are ever changed, so the search looks at bytes as they were stored
    // and steps over whole words of ordinary text.
    i += FindActing(text + i, end - i);
    if (i >= end) break;
    if (!kFirstPassActs[text[i]]) continue;
    if (text[i] == kSoftReturn && i >= 2 && text[i - 1] == kLineFeed) {
      text[i - 2] = ' ';
      text[i - 1] = ' ';
    }
    if (text[i] == kReturn || text[i] == kSoftReturn) {
      text[i] = (i + 1 < end && text[i + 1] == kLineFeed) ? ' ' : kLineFeed;
    }
    if ((text[i] == kLineFeed || text[i] == kKludge) && StartsSeenBy(text, i, end)) return i;
  }
  return end;
}

// A header field as written: the text file has CR LF line ends, so a line
// feed stored in a field is written as one too.
void AppendField(std::string& out, std::string_view field) {
  for (size_t nl; (nl = field.find('\n')) != std::string_view::npos; field.remove_prefix(nl + 1)) {
    out.append(field.data(), nl);
    out.append("\r\n", 2);
  }
  out.append(field);
}

// A finished line as written: up to a NUL inside it, which ends what is
// written of the line, and its line end.
void EmitLine(std::string& out, const uint8_t* line, size_t length, bool lineEnd) {
  const void* nul = std::memchr(line, 0, length);
  size_t written = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - line) : length;
  out.append(reinterpret_cast<const char*>(line), written);
  if (lineEnd) out.append("\r\n", 2);
}

// Second pass: kludge lines dropped, lines written and wrapped.
void WriteBody(std::string& out, const uint8_t* text, size_t start, size_t end) {
  uint8_t line[kLineLimit + 2] = {};
  size_t p = 0;
  for (size_t i = start; i <= end; ++i) {
    // The ordinary characters of a line go in as one run; the steps below
    // decide only at a kludge, a line feed, the end and a full line.
    const size_t room = std::min(end - i, kLineLimit - p);
    const size_t run = FindLineFeedOrKludge(text + i, room);
    std::memcpy(line + p, text + i, run);
    p += run;
    i += run;
    while (i < end && text[i] == kKludge) {
      while (i < end && text[i] != kLineFeed && text[i] != kReturn) ++i;
      while (i < end && text[i] >= 2 && text[i] <= 31) ++i;
    }
    // A last line of 80 characters is wrapped like any other: the end of
    // the text then acts as its line end. A NUL among them (the message's
    // terminator after a line of 79) ends what is written, so nothing is
    // wrapped.
    if (i == end && (p != kLineLimit || std::memchr(line, 0, p) != nullptr)) break;
    line[p] = i < end ? text[i] : kLineFeed;
    if (p == kLineLimit) {
      // Step back first, then test: position 80 is never the break.
      do {
        --p;
        --i;
      } while (p > kShortestBreak && line[p] != ' ');
      // With no space to break at, the character at the break is read
      // again as the first of the next line, so nothing is lost.
      if (line[p] != ' ') --i;
      EmitLine(out, line, p, true);
      p = 0;
      continue;
    }
    if (line[p] == kLineFeed) {
      EmitLine(out, line, p, true);
      p = 0;
      continue;
    }
    ++p;
  }
  if (p > 0) {
    size_t before = out.size();
    EmitLine(out, line, p, false);
    if (out.size() != before) out.append("\r\n", 2);
  }
}

// The body's lines as the text capture writes them, kludge and SEEN-BY
// lines left out.
void RenderBody(std::string& out, size_t textLength) {
  uint8_t* text = gMessageTextBuffer.data();
  size_t start = 0;
  while (start < textLength && text[start] == 0) ++start;
  size_t end = NormaliseBody(text, start, textLength);
  WriteBody(out, text, start, end);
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
  gPacketBody.clear();
  RenderBody(gPacketBody, textLength);
  m.body.clear();
  for (size_t k = 0; k < gPacketBody.size(); ++k) {
    if (gPacketBody[k] == '\r' && k + 1 < gPacketBody.size() && gPacketBody[k + 1] == '\n') continue;
    m.body.push_back(gPacketBody[k]);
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

  std::string& out = gBlock;
  out.clear();
  out += "\r\n\r\nMESSAGE #:   ";
  AppendNumber(out, messageNumber);
  out += "  of ";
  AppendNumber(out, entry.highMessage);
  if (header.nextReply != 0) {
    out += "  (replies: #";
    AppendNumber(out, header.nextReply);
    out += ")";
  }
  out += "\r\n";
  out += "FROM:        ";
  AppendField(out, header.from);
  context.fromName.assign(header.from);
  context.subject.assign(header.subject);
  if (isPrivate) out += "     (PRIVATE)";
  if (header.replyTo != 0) {
    out += " (reply to #";
    AppendNumber(out, header.replyTo);
    out += ")";
  }
  out += "\r\nTO:          ";
  AppendField(out, header.to);
  if (personal) {
    out += "       <<PERSONAL MESSAGE>>\r\n";
    ++context.personalCount;
    context.personalNumbers.push_back(messageNumber);
  } else {
    out += "\r\n";
  }
  out += "Subject:     ";
  AppendField(out, header.subject);
  out += "\r\n";
  out += "Date:        ";
  AppendField(out, header.date);
  out += "\r\n\r\n";

  RenderBody(out, textLength);

  // The block already has its CR LF line ends, so it goes out as it is, in
  // one write: the text file is on disk after every message.
  if (!FileWriteThrough(textFile, out.data(), out.size())) return -6;
  return messageNumber;
}
