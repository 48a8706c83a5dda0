// The stored-message reader: one FTS-0001 message file read with its header,
// the run's rules applied to it, and its text handed to the writer a piece
// at a time; and the body as the captures render it, with control lines
// removed, line ends made uniform and long lines wrapped.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "capture/CaptureWriter.h"
#include "config/HostFiles.h"
#include "msgbase/MessageBase.h"
#include "platform/CharacterSet.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "qwk/Qwk.h"

namespace {

constexpr uint8_t kKludge = 0x01;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kReturn = 0x0D;
constexpr uint8_t kSoftReturn = 0x8D;
// A written line holds at most 79 characters; the 81st stored one forces
// the break, and a line with no space left of position 10 breaks there.
constexpr size_t kLineLimit = 80;
constexpr size_t kShortestBreak = 10;

// Reused for every message, so that a capture allocates nothing per
// message: the file's name.
std::string gMessageName;
std::string gMessageLeaf;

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

// The positions of the bytes that can act or be changed, one bit each:
// every control byte up to CR (line feed, CR and 0x01 among them) and the
// soft return (0x8D), and for a QWK body the byte that is its line end
// there (0xE3). Every other stored byte is written as it is, but for the
// byte just before a blanked line feed (see StoredText). Made once per
// message, sixteen bytes at a time where the processor has byte vectors,
// so that finding the end of a run is a bit search, however often a
// wrapped line is read again.
class ActingBytes {
 public:
  template <bool kQwk>
  void Mark(const uint8_t* s, size_t n) {
    words_.resize(n / 64 + 1);
    size_t w = 0;
    for (; (w + 1) * 64 <= n; ++w) words_[w] = Block<kQwk>(s + w * 64);
    if (const size_t rest = n % 64; rest != 0) {
      uint8_t last[64] = {};
      std::memcpy(last, s + w * 64, rest);
      words_[w] = Block<kQwk>(last) & ((uint64_t{1} << rest) - 1);
    }
  }
  // The first marked position from `from` on, or `limit` when there is
  // none before it (limit at most the length marked).
  size_t Next(size_t from, size_t limit) const {
    if (from >= limit) return limit;
    size_t w = from / 64;
    uint64_t bits = words_[w] & (~uint64_t{0} << (from % 64));
    while (bits == 0) {
      if (++w * 64 >= limit) return limit;
      bits = words_[w];
    }
    return std::min(w * 64 + static_cast<size_t>(std::countr_zero(bits)), limit);
  }

 private:
  template <bool kQwk>
  static uint64_t Block(const uint8_t* s) {
    uint64_t bits = 0;
#if defined(__SSE2__)
    using Bytes16 = char __attribute__((vector_size(16)));
    using Unsigned16 = uint8_t __attribute__((vector_size(16)));
    for (int k = 0; k < 4; ++k) {
      Unsigned16 v;
      std::memcpy(&v, s + 16 * k, sizeof v);
      auto acting = (v <= kReturn) | (v == kSoftReturn);
      if constexpr (kQwk) acting |= v == kQwkLineEnd;
      const Bytes16 m = reinterpret_cast<Bytes16>(acting);
      bits |= static_cast<uint64_t>(static_cast<uint16_t>(__builtin_ia32_pmovmskb128(m))) << (16 * k);
    }
#else
    // Eight bytes to a word: each byte's flag in its top bit, exact for
    // every byte (no borrow crosses a byte), then the eight flags gathered.
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    for (int k = 0; k < 8; ++k) {
      uint64_t v = 0;
      for (int b = 0; b < 8; ++b) v |= static_cast<uint64_t>(s[8 * k + b]) << (8 * b);
      const uint64_t below = ~(((v & kLow7) + 0x0101010101010101ull * (0x80 - kReturn - 1)) | v);
      const uint64_t y = v ^ (0x0101010101010101ull * kSoftReturn);
      uint64_t soft = ~(((y & kLow7) + kLow7) | y);
      if constexpr (kQwk) {
        const uint64_t e = v ^ (0x0101010101010101ull * kQwkLineEnd);
        soft |= ~(((e & kLow7) + kLow7) | e);
      }
      const uint64_t flags = ((below | soft) & ~kLow7) >> 7;
      bits |= ((flags * 0x0102040810204080ull) >> 56) << (8 * k);
    }
#endif
    return bits;
  }
  std::vector<uint64_t> words_;
};

ActingBytes gActing;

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

// Copies the n (below 80) characters of a line run: sixteen bytes at a time
// when the stored text has 80 bytes from `from` on (the output always has
// room for a whole line), else byte for byte as the library copies.
inline void CopyRun(char* to, const StoredText& t, size_t from, size_t n) {
  if (t.length - from >= kLineLimit) {
    for (size_t k = 0; k < n; k += 16) std::memcpy(to + k, t.bytes + from + k, 16);
  } else {
    std::memcpy(to, t.bytes + from, n);
  }
}

// Where a line of 80 ordinary characters at s breaks: at its last space
// from position 10 to 79, or at 10 when there is none there. A wrap is
// decided for most long lines, and a byte-by-byte search back is as
// unforeseeable to the processor as where the last word starts.
inline size_t LastBreak(const uint8_t* s) {
#if defined(__SSE2__)
  using Bytes16 = char __attribute__((vector_size(16)));
  using Unsigned16 = uint8_t __attribute__((vector_size(16)));
  auto spaces = [s](size_t from) {
    Unsigned16 v;
    std::memcpy(&v, s + from, sizeof v);
    const Bytes16 m = reinterpret_cast<Bytes16>(v == ' ');
    return static_cast<uint64_t>(static_cast<uint16_t>(__builtin_ia32_pmovmskb128(m)));
  };
  const uint64_t high = spaces(16) | spaces(32) << 16 | spaces(48) << 32 | spaces(64) << 48;
  if (high != 0) return 16 + 63 - static_cast<size_t>(std::countl_zero(high));
  const uint64_t low = spaces(0) >> kShortestBreak;
  return low != 0 ? kShortestBreak + 63 - static_cast<size_t>(std::countl_zero(low)) : kShortestBreak;
#else
  size_t p = kLineLimit - 1;
  while (p > kShortestBreak && s[p] != ' ') --p;
  return p;
#endif
}

// Copies the n (below 80) characters of a line that starts a line of the
// output: all 80 bytes from `from` when the stored text has them, so that
// the length of the line decides nothing here; what lies after the n is
// written over by what follows.
inline void CopyLine(char* to, const StoredText& t, size_t from, size_t n) {
  if (t.length - from >= kLineLimit) {
    std::memcpy(to, t.bytes + from, kLineLimit);
  } else {
    std::memcpy(to, t.bytes + from, n);
  }
}

// A line end as the body takes it: CR LF, or the one byte 0xE3 of a QWK
// body.
template <bool kQwk>
inline void PutLineEnd(char*& line) {
  if constexpr (kQwk) {
    *line++ = static_cast<char>(kQwkLineEnd);
  } else {
    *line++ = '\r';
    *line++ = '\n';
  }
}

// A character of a line: in a QWK body 0xE3 would end the line there, and
// is written as kQwkLineEndStandIn.
template <bool kQwk>
inline char LineChar(uint8_t c) {
  if constexpr (kQwk) {
    if (c == kQwkLineEnd) return kQwkLineEndStandIn;
  }
  return static_cast<char>(c);
}

// Most lines are ordinary characters and one line end (CR, a soft return,
// a line feed, or a return and a line feed) with ordinary text or an empty
// line after it, and are shorter than 80: such a line is written as it is
// stored, with the return before a line feed as a space, and `i` moves to
// the next line. So is a line of 80 ordinary characters that wraps. Every
// other case (a line whose 81st character acts, a control byte, a kludge,
// a line end that a soft return after it blanks, the SEEN-BY line, the end
// of the text) is left to the general steps.
template <bool kQwk>
bool PlainLine(const StoredText& t, size_t& i, char*& line) {
  const uint8_t* s = t.bytes + i;
  const size_t limit = std::min(t.end - i, kLineLimit);
  const size_t k = gActing.Next(i, i + limit) - i;
  if (k == limit) {
    // Eighty ordinary characters and an ordinary one after them: the line
    // wraps at its last space right of position 10 (the space is dropped),
    // or at 10 when it has none.
    if (limit != kLineLimit || t.end - i <= kLineLimit ||
        gActing.Next(i + kLineLimit, i + kLineLimit + 1) == i + kLineLimit) {
      return false;
    }
    const size_t p = LastBreak(s);
    CopyLine(line, t, i, p);
    line += p;
    PutLineEnd<kQwk>(line);
    i += s[p] == ' ' ? p + 1 : p;
    return true;
  }
  const uint8_t end = s[k];
  if (end != kLineFeed && end != kReturn && end != kSoftReturn) return false;
  size_t next = i + k + 1;
  const bool space = end != kLineFeed && next < t.length && t.bytes[next] == kLineFeed;
  if (space) ++next;
  if (k + space >= kLineLimit || next >= t.length) return false;
  const uint8_t after = t.bytes[next];
  // An empty line after it is plain too, unless a soft return after that
  // line's end blanks it and this line's end.
  const bool emptyLineNext =
      (after == kReturn || after == kLineFeed) && (next + 1 >= t.length || t.bytes[next + 1] != kSoftReturn);
  if ((after <= kReturn && !emptyLineNext) || after == kSoftReturn ||
      StartsSeenBy(t.bytes, next - 1, t.length))
    return false;
  CopyLine(line, t, i, k);
  line += k;
  if (space) *line++ = ' ';
  PutLineEnd<kQwk>(line);
  i = next;
  return true;
}

// One pass: the line is built in place in `out` and cut back when it is
// written, so a NUL ends what is written of its line and a wrap takes the
// characters after the break back off. Kludge lines are stepped over with
// the control bytes after them.
template <bool kQwk>
size_t RenderBody(const uint8_t* text, size_t length, char* out, size_t room, bool* endedAtSeenBy) {
  StoredText t{text, length, length};
  gActing.Mark<kQwk>(text, length);
  size_t i = 0;
  while (i < length && text[i] == 0) ++i;
  char* const outEnd = out + room;
  char* line = out;
  size_t p = 0;         // characters in the line
  size_t nul = kNoNul;  // the first NUL among them
  // Kludge lines stepped over inside the line: before its character `at`,
  // `length` stored bytes were left out. A wrap that breaks before them
  // resumes where the character after the break is stored.
  struct Skip {
    size_t at;
    size_t length;
  };
  Skip skips[kLineLimit + 1];
  size_t skipCount = 0;
  auto writeLine = [&](size_t count, bool lineEnd) {
    line += std::min(count, nul);
    if (lineEnd) PutLineEnd<kQwk>(line);
    p = 0;
    nul = kNoNul;
    skipCount = 0;
  };
  for (;;) {
    // A line takes at most 81 characters in place (the 81st decides the
    // wrap), then its line end; the room asked for always holds them.
    if (p == 0) {
      if (static_cast<size_t>(outEnd - line) < kLineLimit + 3) break;
      if (PlainLine<kQwk>(t, i, line)) continue;
    }
    // The ordinary characters of a line go in as one run; the steps below
    // decide only at a kludge, a line feed, a control byte, the end and a
    // full line.
    const size_t stop = i + std::min(t.end - i, kLineLimit - p);
    while (i < stop) {
      size_t run = gActing.Next(i, stop) - i;
      if (run > 0 && t.BlanksBefore(i + run)) --run;
      CopyRun(line + p, t, i, run);
      p += run;
      i += run;
      if (i == stop) break;
      const uint8_t c = t.At(i);
      if (c <= kLineFeed) break;
      line[p++] = LineChar<kQwk>(c);
      ++i;
    }
    while (!t.EndsAt(i) && t.At(i) == kKludge) {
      const size_t from = i;
      do {
        ++i;
        i = gActing.Next(i, t.end);
      } while (!t.EndsAt(i) && t.At(i) != kLineFeed);
      while (!t.EndsAt(i) && t.At(i) >= 2 && t.At(i) <= 31) ++i;
      if (p == 0) continue;
      if (skipCount > 0 && skips[skipCount - 1].at == p) {
        skips[skipCount - 1].length += i - from;
      } else {
        skips[skipCount++] = Skip{p, i - from};
      }
    }
    // A last line of 80 characters is wrapped like any other: the end of
    // the text then acts as its line end. A NUL among them (the message's
    // terminator after a line of 79) ends what is written, so nothing is
    // wrapped.
    const bool atEnd = t.EndsAt(i);
    if (atEnd && (p != kLineLimit || nul < p)) break;
    const uint8_t c = atEnd ? kLineFeed : t.At(i);
    line[p] = LineChar<kQwk>(c);
    if (c == 0 && nul == kNoNul) nul = p;
    if (p == kLineLimit) {
      // Position 80 is never the break.
      const size_t broken = LastBreak(reinterpret_cast<const uint8_t*>(line));
      i -= p - broken;
      p = broken;
      for (size_t k = 0; k < skipCount; ++k) {
        if (skips[k].at > p) i -= skips[k].length;
      }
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
  if (endedAtSeenBy) *endedAtSeenBy = t.end < length;
  return static_cast<size_t>(line - out);
}

}  // namespace

size_t RenderMessageBody(const uint8_t* text, size_t length, char* out, size_t room, bool* endedAtSeenBy) {
  return RenderBody<false>(text, length, out, room, endedAtSeenBy);
}

size_t RenderQwkMessageBody(const uint8_t* text, size_t length, char* out, size_t room, bool* endedAtSeenBy) {
  return RenderBody<true>(text, length, out, room, endedAtSeenBy);
}

namespace {

// Where a text longer than the buffer can be cut into pieces that are
// written one after another exactly as the whole would be: just after a line
// end (a line feed, or a CR with no line feed after it) whose line holds no
// kludge start, before an ordinary character that starts no SEEN-BY line.
// 0 when the piece holds no such place.
size_t PieceCut(const uint8_t* text, size_t have) {
  size_t c = have >= 2 ? have - 2 : 0;
  while (c > 0) {
    const uint8_t b = text[c];
    const uint8_t next = text[c + 1];
    const bool lineEnd = b == kLineFeed || (b == kReturn && next != kLineFeed);
    if (!lineEnd || next < 0x20 || next == kSoftReturn || next == 'S') {
      --c;
      continue;
    }
    size_t k = c;
    bool kludge = false;
    while (k > 0) {
      const uint8_t u = text[--k];
      if (u == kLineFeed || u == kReturn || u == kSoftReturn) break;
      if (u == kKludge) {
        kludge = true;
        break;
      }
    }
    if (!kludge) return c + 1;
    c = k;
  }
  return 0;
}

}  // namespace

// The rest of a text longer than the buffer is read a piece at a time
// behind what the first read gave, each piece written as soon as it is
// rendered, so that a message of any length takes no more memory. The file
// is opened again only when a later piece is asked for. Every read is
// converted to code page 437 from the text's set as it comes in.
LongText::LongText(uint8_t* bytes, size_t length, const std::string& longName, CharacterSet set)
    : longName_(&longName),
      text_(bytes),
      have_(length),
      readFrom_(kStoredMessageHeaderSize + length),
      set_(set),
      atEnd_(longName.empty()) {
  Convert();
}

LongText::~LongText() {
  if (FileIsOpen(file_)) FileClose(file_);
}

size_t LongText::Next(bool& last) {
  if (!atEnd_ && !FileIsOpen(file_)) {
    if (FileOpen(file_, *longName_, FileMode{}) != OpenResult::Ok ||
        !FileSeek(file_, static_cast<int64_t>(readFrom_))) {
      if (FileIsOpen(file_)) FileClose(file_);
      atEnd_ = true;
      Convert();
    }
  }
  while (!atEnd_ && have_ < kMessageTextBufferSize) {
    const int64_t got = FileRead(file_, text_ + have_, kMessageTextBufferSize - have_);
    if (got <= 0)
      atEnd_ = true;
    else
      have_ += static_cast<size_t>(got);
    Convert();
  }
  last = atEnd_;
  if (last) return have_;
  // A text with no place to cut for a whole buffer is cut at its end:
  // nothing is lost, a line may be broken once more.
  const size_t cut = PieceCut(text_, converted_);
  return cut != 0 ? cut : converted_;
}

void LongText::Done(size_t length) {
  std::memmove(text_, text_ + length, have_ - length);
  have_ -= length;
  converted_ -= length;
}

// What came in since the last conversion, in code page 437. A UTF-8
// sequence cut by the end of a read stays as stored behind the converted
// bytes until the read after it completes it; a piece never holds it.
void LongText::Convert() {
  size_t held = 0;
  converted_ += ConvertToCp437(set_, text_ + converted_, have_ - converted_, atEnd_, &held);
  have_ = converted_ + held;
}

namespace {

// The set a stored message's CHRS kludge names, found among the kludges of
// its first read, and the header's sender, addressee and subject converted
// to code page 437 from it in place, each within its width.
CharacterSet ConvertStoredHeader(uint8_t* message, size_t textLength) {
  const CharacterSet set = CharacterSetOfText(message + kStoredMessageHeaderSize, textLength);
  if (set == CharacterSet::Cp437) return set;
  ConvertFieldToCp437(set, message, kStoredNameWidth);
  ConvertFieldToCp437(set, message + kStoredNameWidth, kStoredNameWidth);
  ConvertFieldToCp437(set, message + 2 * kStoredNameWidth, kStoredSubjectWidth);
  return set;
}

}  // namespace

CaptureResult CaptureMessage(uint16_t messageNumber, int flags, CaptureWriter& writer, const AreaEntry& entry,
                             CaptureContext& context) {
  if (gMessageTextBuffer.size() < kMessageFileBufferSize) return CaptureResult::NoBuffer;
  // The path as a C string ends at its first NUL.
  std::string& leaf = gMessageLeaf;
  leaf.clear();
  AppendNumber(leaf, messageNumber);
  leaf += ".MSG";
  // Header and text are read with one system call into the message text
  // buffer, where the text is worked on, and the size is what the read
  // delivered. Only on the rare ways out is the name asked again, to tell a
  // missing or not-normal file from one that cannot be read or is too short.
  size_t got = 0;
  OpenResult read;
  if (context.folder.fd >= 0) {
    read = FileReadOnceIn(context.folder, leaf, gMessageTextBuffer.data(), kMessageFileBufferSize, got);
  } else {
    read = FileReadOnce(entry.path.c_str() + leaf, gMessageTextBuffer.data(), kMessageFileBufferSize, got);
  }
  if (read == OpenResult::NotFound) return CaptureResult::Missing;
  std::string& name = gMessageName;
  if (read != OpenResult::Ok || got < kStoredMessageHeaderSize) name.assign(entry.path.c_str()).append(leaf);
  if (read != OpenResult::Ok)
    return PathFileSize(name) < 0 ? CaptureResult::Missing : CaptureResult::Unopenable;
  if (got < kStoredMessageHeaderSize)
    return PathFileSize(name) < 0 ? CaptureResult::Missing : CaptureResult::CutShort;
  // A text that fills the buffer may be longer: the rest is read from the
  // file a piece at a time, and the message is captured whole.
  const size_t textLength = got - kStoredMessageHeaderSize;
  const uint8_t* headerBytes = gMessageTextBuffer.data();
  uint8_t* text = gMessageTextBuffer.data() + kStoredMessageHeaderSize;
  if (got == kMessageFileBufferSize) {
    name.assign(entry.path.c_str()).append(leaf);
  } else {
    name.clear();
  }
  // Every writer takes the message in code page 437, whatever set its CHRS
  // kludge names: the header now, the text as LongText reads it.
  const CharacterSet set = ConvertStoredHeader(gMessageTextBuffer.data(), textLength);

  const StoredHeader header = DecodeStoredHeader(headerBytes);
  const bool isPrivate = (header.attributes & kStoredPrivateAttribute) != 0;
  const bool personal = EqualsNoCase(header.to, context.callerName);
  if ((flags & kSkipOthersPrivate) != 0 && isPrivate && !personal) return CaptureResult::OthersPrivate;
  if (context.scan != kScanAll && !personal &&
      !(context.scan == kScanPersonalAndAll && EqualsNoCase(header.to, "All")))
    return CaptureResult::NotInScan;
  if (writer.CallerKeepsOwnMessages() && EqualsNoCase(header.from, context.callerName))
    return CaptureResult::OwnMessage;

  LongText body(text, textLength, name, set);
  const CaptureResult result =
      writer.TakeMessage(CapturedMessage{messageNumber, entry, header, isPrivate, personal, body});
  if (result == CaptureResult::Captured && personal) {
    ++context.personalCount;
    context.personalNumbers.push_back(messageNumber);
  }
  return result;
}
