// Conversion of stored texts to code page 437: each set's characters with
// and without a code page 437 form, invalid UTF-8, a sequence cut by the
// end of the bytes given, and the CHRS kludge that names the set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CharacterSet.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::string Text(const std::vector<uint8_t>& b, size_t n) { return std::string(b.begin(), b.begin() + n); }

struct Case {
  CharacterSet set;
  std::string stored;
  std::string cp437;
};

TEST(CharacterSet, ConvertsEachSetToCodePage437) {
  const Case cases[] = {
      {CharacterSet::Cp437, "caf\x82 \x8D\xC4\xE3", "caf\x82 \x8D\xC4\xE3"},
      // Latin-1: letters with a form, signs without, the control codes.
      {CharacterSet::Latin1, "caf\xE9 \xFC\xDF \xD1\xF1 \xA0\xA3\xB1",
       "caf\x82 \x81\xE1 \xA5\xA4 \xFF\x9C\xF1"},
      {CharacterSet::Latin1, "\xA9\xAE\xC0\xD8\xF8\xFE", "??????"},
      {CharacterSet::Latin1, "\x80\x93\x9F", "???"},
      {CharacterSet::Latin1,
       "a\x8D"
       "b \xEC",
       "a\x8D"
       "b i"},
      // Code page 850: the same bytes as 437 where the two agree, its own
      // letters without a form, and its cent sign where 437 keeps ø.
      {CharacterSet::Cp850, "caf\x82 \x81\xE1 \xC4\xCD\xBA", "caf\x82 \x81\xE1 \xC4\xCD\xBA"},
      {CharacterSet::Cp850, "\x9B\x9D\xB5\xD5\xE7\xA9", "??????"},
      {CharacterSet::Cp850, "\xBD\xBE\x9C\x8D", "\x9B\x9D\x9C\x8D"},
      // UTF-8: accented letters, box characters, signs without a form.
      {CharacterSet::Utf8, "caf\xC3\xA9 \xC3\xBC\xC3\x9F \xC3\x9C", "caf\x82 \x81\xE1 \x9A"},
      {CharacterSet::Utf8, "\xE2\x95\x94\xE2\x95\x90\xE2\x94\x80\xE2\x96\x88 \xCF\x80",
       "\xC9\xCD\xC4\xDB \xE3"},
      {CharacterSet::Utf8, "\xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA9 \xC5\x82", "? ? ? ?"},
      {CharacterSet::Utf8, "\xEF\xBB\xBFHi \xC3\xAC", "Hi i"},
      // Invalid UTF-8: each piece of a sequence that cannot go on is one '?'.
      {CharacterSet::Utf8,
       "a\xC0\xAF"
       "b",
       "a??b"},
      {CharacterSet::Utf8, "\xE0\x80\xAF|\xED\xA0\x80|\xF4\x90\x80\x80", "???|???|????"},
      {CharacterSet::Utf8,
       "\x80\xBF|\xF5\xFF|\xC3"
       "A|\xE2\x94x|\xF0\x9F\x98!",
       "??|??|?A|?x|?!"},
      {CharacterSet::Utf8,
       "a\x8D"
       "b \xC2\x8D",
       "a\x8D"
       "b ?"},
      {CharacterSet::Utf8, "cut \xE2\x94", "cut ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::vector<uint8_t> b = Bytes(c.stored);
    const size_t n = ConvertToCp437(c.set, b.data(), b.size());
    EXPECT_EQ(Text(b, n), c.cp437);
  }
}

TEST(CharacterSet, HoldsAUtf8SequenceCutByTheEndOfAPiece) {
  struct Cut {
    std::string stored;
    std::string converted;
    std::string held;
  };
  const Cut cuts[] = {
      {"ab\xE2\x94", "ab", "\xE2\x94"},
      {"ab\xC3\xA9\xF0\x9F\x98", "ab\x82", "\xF0\x9F\x98"},
      {"ab\xC3", "ab", "\xC3"},
      // Not the start of any character: nothing to wait for.
      {"ab\xE0\x80", "ab??", ""},
      {"ab\xC3\xA9", "ab\x82", ""},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.stored);
    std::vector<uint8_t> b = Bytes(c.stored);
    size_t held = 99;
    const size_t n = ConvertToCp437(CharacterSet::Utf8, b.data(), b.size(), false, &held);
    EXPECT_EQ(Text(b, n), c.converted);
    ASSERT_EQ(held, c.held.size());
    EXPECT_EQ(std::string(b.begin() + n, b.begin() + n + held), c.held);
  }
  // A text given in two pieces, cut at every byte, converts as the whole.
  const std::string whole = "\xE2\x95\x94\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82 \xC3\xBC";
  std::vector<uint8_t> all = Bytes(whole);
  const std::string expected = Text(all, ConvertToCp437(CharacterSet::Utf8, all.data(), all.size()));
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> b = Bytes(whole);
    size_t held = 0;
    const size_t n = ConvertToCp437(CharacterSet::Utf8, b.data(), cut, false, &held);
    std::string out = Text(b, n);
    std::vector<uint8_t> rest(b.begin() + n, b.begin() + n + held);
    rest.insert(rest.end(), whole.begin() + cut, whole.end());
    out += Text(rest, ConvertToCp437(CharacterSet::Utf8, rest.data(), rest.size()));
    EXPECT_EQ(out, expected);
  }
}

TEST(CharacterSet, NamesAreTheSpellingsTossersWrite) {
  const std::pair<std::string, CharacterSet> names[] = {
      {"UTF-8", CharacterSet::Utf8},        {"utf8", CharacterSet::Utf8},
      {"LATIN-1", CharacterSet::Latin1},    {"Latin1", CharacterSet::Latin1},
      {"iso-8859-1", CharacterSet::Latin1}, {"ISO8859-1", CharacterSet::Latin1},
      {"cp850", CharacterSet::Cp850},       {"CP437", CharacterSet::Cp437},
      {"IBMPC", CharacterSet::Cp437},       {"ASCII", CharacterSet::Cp437},
      {"KOI8-R", CharacterSet::Cp437},      {"", CharacterSet::Cp437},
      {"UTF-8 4", CharacterSet::Cp437},
  };
  for (const auto& [name, set] : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CharacterSetNamed(name), set);
  }
}

TEST(CharacterSet, TheFirstChrsKludgeNamesTheSetOfAText) {
  const std::pair<std::string, CharacterSet> texts[] = {
      {"\x01MSGID: 1:2/3 0badf00d\r\x01"
       "CHRS: UTF-8 4\rHello\r",
       CharacterSet::Utf8},
      {"\x01"
       "chrs:latin-1 2\rHello",
       CharacterSet::Latin1},
      {"\x01"
       "CHARSET: LATIN-1\rHello",
       CharacterSet::Latin1},
      {"Hello\r\x01"
       "CHRS: CP850 2\r",
       CharacterSet::Cp850},
      {"\x01"
       "CHRS: KOI8-R 2\r\x01"
       "CHRS: UTF-8 4\r",
       CharacterSet::Cp437},
      {"\x01"
       "CHRS: UTF-8 4\r\x01"
       "CHRS: LATIN-1 2\r",
       CharacterSet::Utf8},
      {"CHRS: UTF-8 4\rHello", CharacterSet::Cp437},
      {"Hello, no kludge at all", CharacterSet::Cp437},
      {"\x01PID: x\r\x01"
       "CHR",
       CharacterSet::Cp437},
      {"\x01"
       "CHRS:",
       CharacterSet::Cp437},
      {"\x01"
       "CHRS: UTF-8",
       CharacterSet::Utf8},
  };
  for (const auto& [text, set] : texts) {
    SCOPED_TRACE(text);
    // The text alone in its own allocation, so that a read past its end is
    // the sanitizer's to catch.
    std::vector<uint8_t> b = Bytes(text);
    EXPECT_EQ(CharacterSetOfText(b.data(), b.size()), set);
  }
}

TEST(CharacterSet, AFieldIsConvertedWithinItsWidth) {
  std::vector<uint8_t> field(36, 0);
  const std::string name = "Ren\xC3\xA9 M\xC3\xBCller";
  std::copy(name.begin(), name.end(), field.begin());
  field[35] = 'x';  // after the NUL: not part of the field
  ConvertFieldToCp437(CharacterSet::Utf8, field.data(), field.size());
  std::vector<uint8_t> expected(36, 0);
  const std::string cp437 = "Ren\x82 M\x81ller";
  std::copy(cp437.begin(), cp437.end(), expected.begin());
  expected[35] = 'x';
  EXPECT_EQ(field, expected);

  // A field that fills its width, its last character cut by the width.
  std::vector<uint8_t> full = Bytes("abcdef\xE2\x94");
  ConvertFieldToCp437(CharacterSet::Utf8, full.data(), full.size());
  EXPECT_EQ(Text(full, full.size()), std::string("abcdef?\0", 8));
}

}  // namespace
