// Small text and byte helpers shared by every subsystem: printf-style
// formatting into a string, ASCII case folding, little-endian fields and the
// C library's way of reading decimal numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// printf into a string of any length. The format is always the program's own
// text; outside data is passed as arguments only.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

char ToUpperAscii(char c);
char ToLowerAscii(char c);
// Equal without regard to letter case, A-Z against a-z only.
bool EqualsNoCase(std::string_view a, std::string_view b);

uint16_t GetLe16(const uint8_t* p);
uint32_t GetLe32(const uint8_t* p);
void PutLe16(uint8_t* p, uint16_t value);
void PutLe32(uint8_t* p, uint32_t value);

// The text of a fixed-width field up to its first NUL, never beyond width.
std::string FieldText(const uint8_t* field, size_t width);
// Copies text into a fixed-width field, NUL-padded (cut to width - 1).
void PutFieldText(uint8_t* field, size_t width, std::string_view text);

// As atoi/strtol: leading blanks and tabs, an optional sign, then digits up
// to the first non-digit; no digits give 0. Saturates at the long range.
long CAtol(std::string_view text);
// The value of the leading decimal digits (no sign, no blanks), saturating
// at `limit`. Sets *hadDigit when given.
unsigned long LeadingDigits(std::string_view text, unsigned long limit = 0xFFFFFFFFul,
                            bool* hadDigit = nullptr);

std::string PadRight(std::string_view text, size_t width);  // pads, never cuts
std::string CutTo(std::string_view text, size_t width);     // cuts, never pads
// The first word of text, words being separated by any of `separators`.
std::string FirstWord(std::string_view text, std::string_view separators);

// Code page 437 and Unicode: the byte c as UTF-8 (0x00-0x7F as they are),
// and the byte of a code point, -1 when code page 437 has none.
void AppendCp437AsUtf8(std::string& out, uint8_t c);
int Cp437FromCodePoint(uint32_t codePoint);
// The Unicode code point of the code page 437 byte c (0x00-0x7F as they are).
uint32_t Cp437CodePoint(uint8_t c);
