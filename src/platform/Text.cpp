/*
 * Stateless helpers for text and bytes: callers pass in a view or pointer and get a value or a
 * filled buffer back. The number readers work on views with explicit bounds, so they need no
 * closing NUL, and they clamp large values instead of wrapping. The comparison goes through the
 * same ASCII folding that is offered to callers. The code page conversions share one table for the
 * upper 128 bytes, read by index in one direction and searched in the other.
 */
#include "platform/Text.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Measuring uses up a va_list, so the first pass runs on a copy and args stays fresh for the
  // second.
  va_list copy;
  va_copy(copy, args);
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (needed > 0) {
    // One byte more than the text, because vsnprintf also writes a NUL; the second resize drops
    // it. An empty result or a formatting error (needed below 0) leaves out empty.
    out.resize(static_cast<size_t>(needed) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(needed));
  }
  va_end(args);
  return out;
}

char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToUpperAscii(a[i]) != ToUpperAscii(b[i])) return false;
  }
  return true;
}

uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t GetLe32(const uint8_t* p) {
  // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
  // 24 would run into the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void PutLe16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value & 0xFF);
  p[1] = static_cast<uint8_t>(value >> 8);
}
void PutLe32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
}

std::string FieldText(const uint8_t* field, size_t width) {
  size_t n = 0;
  while (n < width && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

void PutFieldText(uint8_t* field, size_t width, std::string_view text) {
  // Without this, width - 1 would wrap round to a huge size.
  if (width == 0) return;
  size_t n = text.size() < width - 1 ? text.size() : width - 1;
  // The whole field is written, so nothing of a longer earlier text stays behind the new one.
  for (size_t i = 0; i < width; ++i) field[i] = i < n ? static_cast<uint8_t>(text[i]) : 0;
}

long CAtol(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned long value = 0;
  // The bounds are those of a 32-bit long, whatever the size of long here; the negative side
  // reaches one further.
  const unsigned long limit = negative ? 2147483648ul : 2147483647ul;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    // Clamped at each digit, so a long run of digits cannot wrap; once at the limit, further
    // digits leave it there.
    if (value > limit) value = limit;
    ++i;
  }
  return negative ? -static_cast<long>(value) : static_cast<long>(value);
}

unsigned long LeadingDigits(std::string_view text, unsigned long limit, bool* hadDigit) {
  unsigned long value = 0;
  size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    if (value > limit) value = limit;
    ++i;
  }
  // Tells a real 0 from text without leading digits, as both return 0. With limit 65535, "70000"
  // gives 65535.
  if (hadDigit) *hadDigit = i > 0;
  return value;
}

std::string PadRight(std::string_view text, size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

std::string CutTo(std::string_view text, size_t width) {
  return std::string(text.substr(0, width < text.size() ? width : text.size()));
}

std::string FirstWord(std::string_view text, std::string_view separators) {
  size_t start = text.find_first_not_of(separators);
  if (start == std::string_view::npos) return std::string();
  // The search starts at the word, past leading separators: "  12 ab" split at blanks gives start
  // 2, end 4 and "12".
  size_t end = text.find_first_of(separators, start);
  return std::string(
      text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

namespace {

// Code page 437, 0x80-0xFF, as Unicode code points.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

void AppendCp437AsUtf8(std::string& out, uint8_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return;
  }
  // Table values below 0x800 take two UTF-8 bytes, the others three: 0x80 is U+00C7 and becomes C3
  // 87, 0xB0 is U+2591 and becomes E2 96 91.
  uint32_t cp = kCp437High[c - 0x80];
  if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int Cp437FromCodePoint(uint32_t codePoint) {
  if (codePoint < 0x80) return static_cast<int>(codePoint);
  // The table is not sorted by code point, hence the linear search; the position found plus 0x80
  // is the byte.
  for (int i = 0; i < 128; ++i) {
    if (kCp437High[i] == codePoint) return 0x80 + i;
  }
  return -1;
}

uint32_t Cp437CodePoint(uint8_t c) { return c < 0x80 ? c : kCp437High[c - 0x80]; }
