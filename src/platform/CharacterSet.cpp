// Conversion to code page 437: Latin-1 and code page 850 by a table of 256
// bytes, UTF-8 decoded to a code point and looked up in the code points
// code page 437 has.
#include "platform/CharacterSet.h"

#include <array>
#include <cstring>

#include "platform/Text.h"

namespace {

constexpr uint8_t kKludge = 0x01;
constexpr uint8_t kNoForm = '?';
// The soft return of a stored message (FTS-0001) is the byte 0x8D in any
// set; the reader makes it a line end. Code page 437's own 0x8D (i grave)
// would be read the same way, so an i grave that conversion makes is
// written as a plain i: its line stays whole.
constexpr uint8_t kSoftReturn = 0x8D;
constexpr uint32_t kIGrave = 0x00EC;
constexpr uint32_t kByteOrderMark = 0xFEFF;

// Code page 850, 0x80-0xFF, as Unicode code points.
constexpr uint16_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

// Every code point of code page 437 is below this.
constexpr uint32_t kCodePointLimit = 0x2600;

struct Tables {
  std::array<uint8_t, kCodePointLimit> fromCodePoint{};  // 0: no form
  std::array<uint8_t, 256> fromLatin1{};
  std::array<uint8_t, 256> fromCp850{};
};

const Tables& ConversionTables() {
  static const Tables tables = [] {
    Tables t;
    for (unsigned c = 1; c < 256; ++c)
      t.fromCodePoint[Cp437CodePoint(static_cast<uint8_t>(c))] = static_cast<uint8_t>(c);
    t.fromCodePoint[kIGrave] = 'i';
    auto form = [&](uint32_t cp) {
      return cp == 0                                            ? uint8_t{0}
             : cp < kCodePointLimit && t.fromCodePoint[cp] != 0 ? t.fromCodePoint[cp]
                                                                : kNoForm;
    };
    for (unsigned b = 0; b < 256; ++b) {
      // Latin-1's 0x80-0x9F are control codes with no character; only the
      // soft return among them means something in a stored text.
      t.fromLatin1[b] = b == kSoftReturn ? kSoftReturn : b >= 0x80 && b < 0xA0 ? kNoForm : form(b);
      t.fromCp850[b] = b < 0x80 ? static_cast<uint8_t>(b) : form(kCp850High[b - 0x80]);
    }
    // Code page 850's 0x8D is code page 437's, with the same two readings:
    // it stays as it is stored, as in a text of code page 437.
    t.fromCp850[kSoftReturn] = kSoftReturn;
    return t;
  }();
  return tables;
}

size_t ConvertByTable(const std::array<uint8_t, 256>& table, uint8_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i) text[i] = table[text[i]];
  return length;
}

size_t ConvertUtf8(uint8_t* text, size_t length, bool atEnd, size_t* held) {
  const Tables& tables = ConversionTables();
  size_t i = 0;
  while (i < length && text[i] < 0x80) ++i;
  size_t out = i;
  while (i < length) {
    const uint8_t b = text[i];
    if (b < 0x80) {
      text[out++] = b;
      ++i;
      continue;
    }
    // The continuation bytes a lead byte takes, and the range of the first
    // one: narrower after E0, ED, F0 and F4, so that no overlong form, no
    // surrogate and nothing past U+10FFFF is decoded.
    size_t need = 0;
    uint32_t cp = 0;
    uint8_t low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      // A byte that starts nothing. A lone 0x8D is the soft return of an
      // editor that wrote one into its UTF-8 text.
      text[out++] = b == kSoftReturn ? kSoftReturn : kNoForm;
      ++i;
      continue;
    }
    size_t k = 1;
    while (k <= need && i + k < length) {
      const uint8_t c = text[i + k];
      if (c < low || c > high) break;
      cp = (cp << 6) | (c & 0x3F);
      low = 0x80;
      high = 0xBF;
      ++k;
    }
    if (k <= need) {
      if (i + k == length && !atEnd && held != nullptr) {
        std::memmove(text + out, text + i, k);
        *held = k;
        return out;
      }
      // The lead byte and the continuation bytes that fit it stand for one
      // character that is not there.
      text[out++] = kNoForm;
      i += k;
      continue;
    }
    i += k;
    if (cp == kByteOrderMark) continue;
    const uint8_t c = cp < kCodePointLimit ? tables.fromCodePoint[cp] : 0;
    text[out++] = c != 0 ? c : kNoForm;
  }
  return out;
}

bool StartsWithNoCase(const uint8_t* p, const uint8_t* end, std::string_view word) {
  if (static_cast<size_t>(end - p) < word.size()) return false;
  return EqualsNoCase(std::string_view(reinterpret_cast<const char*>(p), word.size()), word);
}

}  // namespace

CharacterSet CharacterSetNamed(std::string_view name) {
  for (std::string_view n : {"UTF-8", "UTF8"}) {
    if (EqualsNoCase(name, n)) return CharacterSet::Utf8;
  }
  for (std::string_view n : {"LATIN-1", "LATIN1", "ISO-8859-1", "ISO8859-1"}) {
    if (EqualsNoCase(name, n)) return CharacterSet::Latin1;
  }
  if (EqualsNoCase(name, "CP850")) return CharacterSet::Cp850;
  return CharacterSet::Cp437;
}

CharacterSet CharacterSetOfText(const uint8_t* text, size_t length) {
  const uint8_t* const end = text + length;
  for (const uint8_t* p = text; p < end; ++p) {
    p = static_cast<const uint8_t*>(std::memchr(p, kKludge, static_cast<size_t>(end - p)));
    if (p == nullptr) break;
    const uint8_t* q = p + 1;
    if (StartsWithNoCase(q, end, "CHRS:")) {
      q += 5;
    } else if (StartsWithNoCase(q, end, "CHARSET:")) {
      q += 8;
    } else {
      continue;
    }
    while (q < end && (*q == ' ' || *q == '\t')) ++q;
    const uint8_t* w = q;
    while (w<end&& * w> ' ' && *w != kSoftReturn) ++w;
    return CharacterSetNamed(std::string_view(reinterpret_cast<const char*>(q), static_cast<size_t>(w - q)));
  }
  return CharacterSet::Cp437;
}

size_t ConvertToCp437(CharacterSet set, uint8_t* text, size_t length, bool atEnd, size_t* held) {
  if (held != nullptr) *held = 0;
  switch (set) {
    case CharacterSet::Cp437:
      return length;
    case CharacterSet::Latin1:
      return ConvertByTable(ConversionTables().fromLatin1, text, length);
    case CharacterSet::Cp850:
      return ConvertByTable(ConversionTables().fromCp850, text, length);
    case CharacterSet::Utf8:
      return ConvertUtf8(text, length, atEnd, held);
  }
  return length;
}

void ConvertFieldToCp437(CharacterSet set, uint8_t* field, size_t width) {
  if (set == CharacterSet::Cp437 || width == 0) return;
  const void* nul = std::memchr(field, 0, width);
  const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field) : width;
  const size_t converted = ConvertToCp437(set, field, n);
  std::memset(field + converted, 0, n - converted);
}
