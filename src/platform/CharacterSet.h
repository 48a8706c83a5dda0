// The character sets a stored message may be written in, as its FTS-5003
// CHRS kludge names them, and their conversion to code page 437 in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Code page 437 also stands for ASCII and for every name the door does not
// know: such a text is taken as it is stored.
enum class CharacterSet : uint8_t { Cp437, Utf8, Latin1, Cp850 };

// The set a CHRS name names (the kludge's first word, without its level),
// without regard to letter case: UTF-8 or UTF8, LATIN-1, LATIN1, ISO-8859-1
// or ISO8859-1, CP850; anything else is code page 437.
CharacterSet CharacterSetNamed(std::string_view name);

// The set the first CHRS kludge (or the older CHARSET) of a stored text
// names, looked for at every 0x01 of the `length` bytes; code page 437 when
// there is none.
CharacterSet CharacterSetOfText(const uint8_t* text, size_t length);

// Converts `length` bytes in `set` to code page 437 in place and returns the
// converted length, never more than `length`. A character code page 437 has
// no form for, and every invalid, overlong or unpaired UTF-8 sequence, is
// one '?'. With `held` given and `atEnd` false, a UTF-8 sequence cut by the
// end of the bytes is not converted: its bytes are left right after the
// converted ones and *held is their number, to be given again in front of
// the bytes that follow. Otherwise *held is 0 and a cut sequence is a '?'.
size_t ConvertToCp437(CharacterSet set, uint8_t* text, size_t length, bool atEnd = true,
                      size_t* held = nullptr);

// A fixed-width text field (up to its first NUL, never past `width`)
// converted in place; the bytes it no longer needs become NULs.
void ConvertFieldToCp437(CharacterSet set, uint8_t* field, size_t width);
