// The stored-message reader: one FTS-0001 message file appended to the
// captured text as a header block and a body with control lines removed,
// line ends made uniform and long lines wrapped.
#include <algorithm>
#include <array>
#include <cstring>

#include "capture/Capture.h"
#include "config/HostFiles.h"
#include "platform/Files.h"
#include "platform/Text.h"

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

struct StoredHeader {
  std::string from;
  std::string to;
  std::string subject;
  std::string date;
  uint16_t replyTo = 0;
  uint16_t attributes = 0;
  uint16_t nextReply = 0;
};

StoredHeader DecodeStoredHeader(const uint8_t* h) {
  StoredHeader header;
  header.from = FieldText(h, 36);
  header.to = FieldText(h + 36, 36);
  header.subject = FieldText(h + 72, 72);
  header.date = FieldText(h + 144, 20);
  header.replyTo = GetLe16(h + 184);
  header.attributes = GetLe16(h + 186);
  header.nextReply = GetLe16(h + 188);
  return header;
}

bool StartsSeenBy(const uint8_t* text, size_t i, size_t end) {
  static const char kSeenBy[] = "SEEN-BY:";
  if (end - i < 9) return false;
  for (size_t k = 0; k < 8; ++k) {
    if (text[i + 1 + k] != static_cast<uint8_t>(kSeenBy[k])) return false;
  }
  return true;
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
    // Only four byte values change anything here.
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

// A finished line as written: up to a NUL inside it, which ends what is
// written of the line, and its line end.
void EmitLine(std::string& out, const uint8_t* line, size_t length, bool lineEnd) {
  const uint8_t* nul = std::find(line, line + length, 0);
  out.append(reinterpret_cast<const char*>(line), static_cast<size_t>(nul - line));
  if (lineEnd) out.push_back('\n');
}

// Second pass: kludge lines dropped, lines written and wrapped.
void WriteBody(std::string& out, const uint8_t* text, size_t start, size_t end) {
  uint8_t line[kLineLimit + 2] = {};
  size_t p = 0;
  for (size_t i = start; i <= end; ++i) {
    // The ordinary characters of a line go in as one run; the steps below
    // decide only at a kludge, a line feed, the end and a full line.
    const size_t room = std::min(end - i, kLineLimit - p);
    size_t run = room;
    if (const void* lf = std::memchr(text + i, kLineFeed, run))
      run = static_cast<size_t>(static_cast<const uint8_t*>(lf) - (text + i));
    if (const void* k = std::memchr(text + i, kKludge, run))
      run = static_cast<size_t>(static_cast<const uint8_t*>(k) - (text + i));
    std::memcpy(line + p, text + i, run);
    p += run;
    i += run;
    while (i < end && text[i] == kKludge) {
      while (i < end && text[i] != kLineFeed && text[i] != kReturn) ++i;
      while (i < end && text[i] >= 2 && text[i] <= 31) ++i;
    }
    // A last line of 80 characters is wrapped like any other: the end of
    // the text then acts as its line end.
    if (i == end && p != kLineLimit) break;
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
    if (out.size() != before) out.push_back('\n');
  }
}

}  // namespace

int16_t CaptureMessage(uint16_t messageNumber, int flags, File& textFile, const AreaEntry& entry,
                       CaptureContext& context) {
  if (gMessageTextBuffer.size() < kMessageTextBufferSize) return -1;
  std::string name = Format("%s%u%s", entry.path.c_str(), static_cast<unsigned>(messageNumber), ".MSG");
  // The file is opened first and its size taken from the open file, so the
  // name is looked up once. Only on the rare ways out is the name asked
  // again, to tell a missing or not-normal file (-4) from one that cannot be
  // opened (-5) or is too short (-3).
  File message;
  OpenResult opened =
      FileOpen(message, name, FileMode{FileAccess::Read, false, false, false, FileShare::DenyNone});
  if (opened != OpenResult::Ok) return (opened == OpenResult::NotFound || PathFileSize(name) < 0) ? -4 : -5;
  int64_t size = FileSize(message);
  if (size < static_cast<int64_t>(kStoredMessageHeaderSize)) {
    FileClose(message);
    return PathFileSize(name) < 0 ? -4 : -3;
  }
  // A text longer than the buffer is captured in its first 32768 bytes.
  size_t textLength = static_cast<size_t>(
      std::min<int64_t>(size - static_cast<int64_t>(kStoredMessageHeaderSize), kMessageTextBufferSize));
  uint8_t headerBytes[kStoredMessageHeaderSize];
  bool complete =
      FileRead(message, headerBytes, sizeof headerBytes) == static_cast<int64_t>(sizeof headerBytes) &&
      FileRead(message, gMessageTextBuffer.data(), textLength) == static_cast<int64_t>(textLength);
  FileClose(message);
  if (!complete) return -3;

  StoredHeader header = DecodeStoredHeader(headerBytes);
  bool isPrivate = (header.attributes & kPrivateBit) != 0;
  bool personal = EqualsNoCase(header.to, context.callerName);
  if ((flags & kSkipOthersPrivate) != 0 && isPrivate && !personal) return -7;

  std::string out = Format("\n\nMESSAGE #:   %u  of %u", static_cast<unsigned>(messageNumber),
                           static_cast<unsigned>(entry.highMessage));
  if (header.nextReply != 0) out += Format("  (replies: #%d)", header.nextReply);
  out += "\n";
  out += Format("FROM:        %s", header.from.c_str());
  context.fromName = header.from;
  context.subject = header.subject;
  if (isPrivate) out += "     (PRIVATE)";
  if (header.replyTo != 0) out += Format(" (reply to #%d)", header.replyTo);
  if (personal) {
    out += Format("\nTO:          %s       <<PERSONAL MESSAGE>>\n", header.to.c_str());
    ++context.personalCount;
    context.personalNumbers.push_back(messageNumber);
  } else {
    out += Format("\nTO:          %s\n", header.to.c_str());
  }
  out += Format("Subject:     %s\n", header.subject.c_str());
  out += Format("Date:        %s\n\n", header.date.c_str());

  uint8_t* text = gMessageTextBuffer.data();
  size_t start = 0;
  while (start < textLength && text[start] == 0) ++start;
  size_t end = NormaliseBody(text, start, textLength);
  WriteBody(out, text, start, end);

  if (!FileWrite(textFile, out) || !FileFlush(textFile)) return -6;
  return static_cast<int16_t>(messageNumber);
}
