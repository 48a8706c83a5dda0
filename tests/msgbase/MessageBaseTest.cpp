// The message-base codecs: fixtures laid out here byte by byte decode to the
// fields at their offsets (full-width fields with no NUL, odd values), and
// what is encoded decodes to the same fields again.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/MessageBase.h"

namespace {

// Copies the characters without a terminating NUL, so a fixture can fill a field to its last byte.
// A text that would run past the buffer makes at() throw, which fails the test instead of
// overwriting memory.
void Put(std::vector<uint8_t>& b, size_t at, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) b.at(at + i) = static_cast<uint8_t>(text[i]);
}

// Stores the low byte first: 980 is 0x03D4 and goes in as D4 03. A value above 0xFFFF would lose
// its upper bits in the cast.
void Put16(std::vector<uint8_t>& b, size_t at, unsigned value) {
  b.at(at) = static_cast<uint8_t>(value & 0xFF);
  b.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

// Reads words independently of the decoder under test, so an encoder and a decoder that agreed on
// a wrong offset would still be caught.
unsigned Get16(const std::vector<uint8_t>& b, size_t at) { return b.at(at) | (b.at(at + 1) << 8); }

// A text field as a reader sees it: up to the NUL, and NUL to its end.
std::string FieldOf(const std::vector<uint8_t>& b, size_t at, size_t width, bool& padded) {
  std::string text;
  size_t i = 0;
  while (i < width && b.at(at + i) != 0) text += static_cast<char>(b.at(at + i++));
  // A text that fills the width leaves i equal to width, so padded is false even though the text
  // is complete. It is true when there is a NUL and nothing but NULs after it up to the end of the
  // field.
  padded = i < width;
  for (; i < width; ++i) padded = padded && b.at(at + i) == 0;
  return text;
}

// Every field at its full width, with no NUL, and the words at their
// extremes; the bytes between the fields are filled too.
std::vector<uint8_t> FullAreaRecord() {
  // The 0xEE fill makes a read at a wrong offset show up as a wrong value; a zero fill could pass
  // for an empty field or a zero word.
  std::vector<uint8_t> b(kAreaRecordBufferSize, 0xEE);
  Put16(b, 4, 980);
  Put(b, 8, "123" + std::string(37, 'N'));
  Put16(b, 48, 0xFFFF);
  Put(b, 50, std::string(80, 'P'));
  Put(b, 130, std::string(40, 'T'));
  // 170 + 222 is 392, where the privilege word starts. With no NUL at the end, a decoder that
  // searched for one past the width would run on into that word.
  Put(b, 170, std::string(222, 'D'));
  Put16(b, 392, 0x8000);  // the least privilege there is
  b[394] = 0xFF;
  Put16(b, 828, 0xFFFF);
  return b;
}

TEST(MessageBase, AreaRecordFieldsAtFullWidth) {
  const std::vector<uint8_t> b = FullAreaRecord();
  AreaRecord r;
  DecodeAreaRecord(b.data(), b.size(), r);
  EXPECT_EQ(r.name, "123" + std::string(37, 'N'));
  // The number comes from the digits that open the name, and reading stops at the first 'N'.
  EXPECT_EQ(r.number, 123);
  EXPECT_EQ(r.type, 0xFFFF);
  EXPECT_EQ(r.path, std::string(80, 'P'));
  EXPECT_EQ(r.tag, std::string(40, 'T'));
  EXPECT_EQ(r.description, std::string(222, 'D'));
  // The word 0x8000 is read as a signed 16-bit value; an unsigned reading would give 32768.
  EXPECT_EQ(r.privilege, -32768);
  EXPECT_EQ(r.lockBits, 0xFF);
  EXPECT_EQ(r.attribute, 0xFFFF);
  EXPECT_TRUE(IsEchomailArea(r));
  EXPECT_EQ(AreaRecordLengthOf(b.data(), b.size()), 980);
}

// The digits must lead the name, so "Local 12" gives 0, the same as an empty name. A number too
// large for 16 bits stops at 65535: 99999 does not wrap round to 34463.
TEST(MessageBase, AreaNumberFromTheName) {
  const struct {
    std::string name;
    uint16_t number;
  } cases[] = {{"7", 7}, {"0012 Local", 12}, {"Local 12", 0}, {"", 0}, {"65535", 65535}, {"99999", 65535}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b(kAreaRecordBufferSize, 0);
    Put(b, 8, c.name);
    AreaRecord r;
    DecodeAreaRecord(b.data(), b.size(), r);
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.number, c.number);
  }
}

TEST(MessageBase, ShortAreaRecordReadsZeroBeyondItsEnd) {
  // A host with 300-byte records has no privilege, lock bits or attribute
  // word; whatever follows in the caller's buffer is not the record's.
  const std::vector<uint8_t> b = FullAreaRecord();
  AreaRecord r;
  // The buffer holds the full record but the length given is 300, so the decoder has to go by the
  // length. The words at 392, 394 and 828 are really there, filled with nonzero values, and must
  // still read as 0.
  DecodeAreaRecord(b.data(), 300, r);
  EXPECT_EQ(r.path, std::string(80, 'P'));
  // The description starts at 170, so 130 of its 222 bytes lie inside the record.
  EXPECT_EQ(r.description, std::string(300 - 170, 'D'));
  EXPECT_EQ(r.privilege, 0);
  EXPECT_EQ(r.lockBits, 0);
  EXPECT_EQ(r.attribute, 0);
  // The length word takes bytes 4 and 5. Five bytes hold half of it, which reads as 0, and six are
  // enough.
  EXPECT_EQ(AreaRecordLengthOf(b.data(), 5), 0);
  EXPECT_EQ(AreaRecordLengthOf(b.data(), 6), 980);
}

TEST(MessageBase, AreaRecordRoundTrip) {
  AreaRecord r;
  // r.number is left alone: the 42 expected after decoding is taken from this name.
  r.name = "42 Programming";
  r.type = 3;
  r.path = "/bbs/areas/42/";
  r.tag = "PROG.ECHO";
  r.description = "Programming and tools";
  r.privilege = -1;
  r.lockBits = 0x81;
  r.attribute = kAreaEchomailAttribute | kAreaNoPrivateAttribute;
  // 1200 leaves a tail behind the known fields, and 400 ends after the lock bits but before the
  // attribute word.
  for (uint16_t length : {uint16_t{980}, uint16_t{1200}, uint16_t{400}}) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> bytes = EncodeAreaRecord(r, length);
    ASSERT_EQ(bytes.size(), length);
    EXPECT_EQ(Get16(bytes, 4), length);
    bool padded = false;
    EXPECT_EQ(FieldOf(bytes, 8, 40, padded), r.name);
    EXPECT_TRUE(padded);
    EXPECT_EQ(FieldOf(bytes, 50, 80, padded), r.path);
    EXPECT_TRUE(padded);
    AreaRecord back;
    DecodeAreaRecord(bytes.data(), bytes.size(), back);
    EXPECT_EQ(back.name, r.name);
    EXPECT_EQ(back.number, 42);
    EXPECT_EQ(back.type, r.type);
    EXPECT_EQ(back.path, r.path);
    EXPECT_EQ(back.tag, r.tag);
    EXPECT_EQ(back.description, r.description);
    EXPECT_EQ(back.privilege, length > 392 ? -1 : 0);
    EXPECT_EQ(back.lockBits, length > 394 ? 0x81 : 0);
    // The attribute word at 828 lies beyond a 400-byte record.
    EXPECT_EQ(back.attribute, length > 828 ? r.attribute : 0);
    // Runs for the 1200-byte record alone, where bytes 980 to 1199 must be zero.
    for (size_t at = 980; at < bytes.size(); ++at) ASSERT_EQ(bytes[at], 0) << at;
  }
}

// Encoding keeps the last byte of a field for the NUL, while decoding accepts a field without one.
// A 40-character name read from a record therefore comes back as 39 characters once it has been
// encoded again.
TEST(MessageBase, AreaRecordTextCutToItsWidthLessTheNul) {
  AreaRecord r;
  r.name = std::string(60, 'N');
  r.path = std::string(100, 'P');
  r.description = std::string(300, 'D');
  const std::vector<uint8_t> bytes = EncodeAreaRecord(r, 980);
  AreaRecord back;
  DecodeAreaRecord(bytes.data(), bytes.size(), back);
  EXPECT_EQ(back.name, std::string(39, 'N'));
  EXPECT_EQ(back.path, std::string(79, 'P'));
  EXPECT_EQ(back.description, std::string(221, 'D'));
  EXPECT_EQ(bytes[392], 0);  // the description did not run into the privilege
}

TEST(MessageBase, AttributeBits) {
  // The constants are compared with literal values because these bits are stored in the records;
  // renumbering them would change the meaning of existing data.
  EXPECT_EQ(kAreaNetmailAttribute, 0x0001);
  EXPECT_EQ(kAreaNoPublicAttribute, 0x0004);
  EXPECT_EQ(kAreaNoPrivateAttribute, 0x0008);
  AreaRecord r;
  // First every bit but the echomail one is set (0xFFDF), then that bit alone, which shows that
  // the other bits have no say.
  r.attribute = 0xFFFF & ~kAreaEchomailAttribute;
  EXPECT_FALSE(IsEchomailArea(r));
  r.attribute = 0x0020;
  EXPECT_TRUE(IsEchomailArea(r));
}

TEST(MessageBase, AreaIndexRecord) {
  // The offset sits in bytes 2 to 5, low byte first: 78 56 34 12 is 0x12345678. The bytes around
  // it are nonzero to show that they are ignored.
  std::vector<uint8_t> b = {0xAA, 0xBB, 0x78, 0x56, 0x34, 0x12, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(DecodeAreaIndexRecord(b.data()), 0x12345678u);
  for (uint32_t offset : {0u, 980u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(offset);
    // The 0x55 fill exposes any byte the encoder leaves unwritten. For 980, bytes 2 to 5 become D4
    // 03 00 00 and the other six must be cleared.
    std::vector<uint8_t> out(kAreaIndexRecordSize, 0x55);
    EncodeAreaIndexRecord(offset, out.data());
    EXPECT_EQ(DecodeAreaIndexRecord(out.data()), offset);
    EXPECT_EQ(out[0] | out[1] | out[6] | out[7] | out[8] | out[9], 0);
    EXPECT_EQ(out[2], offset & 0xFF);
    EXPECT_EQ(out[5], offset >> 24);
  }
}

TEST(MessageBase, StoredHeaderFieldsAtFullWidth) {
  std::vector<uint8_t> b(kStoredMessageHeaderSize + 4, 0xEE);
  Put(b, 0, std::string(36, 'F'));
  // The explicit length of 10 keeps the NUL inside the string, so the bytes after it land in the
  // field and the decoder must stop before them.
  Put(b, 36, std::string("Jo\0garbage", 10));
  Put(b, 72, std::string(72, 'S'));
  Put(b, 144, std::string(20, '9'));
  // The nodes are stored destination first, at 166 and 168, but the nets origin first, at 172 and
  // 174. Different values in the four words catch a swapped pair.
  Put16(b, 166, 0xFFFF);
  Put16(b, 168, 1);
  Put16(b, 172, 0x8000);
  Put16(b, 174, 513);
  Put16(b, 184, 65535);
  Put16(b, 186, 0x0101);
  Put16(b, 188, 2);
  // The decoder is given no length, so the caller must supply a whole header, and b must outlive h
  // and stay unchanged while its texts are in use.
  const StoredHeader h = DecodeStoredHeader(b.data());
  EXPECT_EQ(h.from, std::string(36, 'F'));
  EXPECT_EQ(h.to, "Jo");
  EXPECT_EQ(h.subject, std::string(72, 'S'));
  EXPECT_EQ(h.date, std::string(20, '9'));
  EXPECT_EQ(h.destinationNode, 0xFFFF);
  EXPECT_EQ(h.originNode, 1);
  EXPECT_EQ(h.originNet, 0x8000);
  EXPECT_EQ(h.destinationNet, 513);
  EXPECT_EQ(h.replyTo, 65535);
  EXPECT_EQ(h.attributes, 0x0101);
  EXPECT_NE(h.attributes & kStoredPrivateAttribute, 0);
  EXPECT_EQ(h.nextReply, 2);
  // The fields are the bytes read, not copies of them.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(h.from.data()), b.data());
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(h.date.data()), b.data() + 144);
}

TEST(MessageBase, StoredHeaderRoundTrip) {
  // Named variables, because the header refers to its texts and does not own them; a temporary
  // string assigned to h would be gone before the encode.
  const std::string from = "Sample Caller", to = std::string(40, 'T'), subject = "Re: Baud rates";
  const std::string date = "03 Jan 91  11:16:02";
  StoredHeader h;
  h.from = from;
  h.to = to;
  h.subject = subject;
  h.date = date;
  h.destinationNode = 10;
  h.originNode = 0xFFFF;
  h.originNet = 250;
  h.destinationNet = 1;
  h.replyTo = 12;
  h.attributes = 0x0100;
  h.nextReply = 65535;
  std::vector<uint8_t> bytes(kStoredMessageHeaderSize, 0x55);
  EncodeStoredHeader(h, bytes.data());
  // The fields the door does not use are 0: times read, cost, the fill.
  EXPECT_EQ(Get16(bytes, 164), 0u);
  EXPECT_EQ(Get16(bytes, 170), 0u);
  for (size_t at = 176; at < 184; ++at) EXPECT_EQ(bytes[at], 0) << at;
  bool padded = false;
  // Of the 40 characters 35 fit in the 36-byte field, since the last byte is kept for the NUL.
  EXPECT_EQ(FieldOf(bytes, 36, 36, padded), std::string(35, 'T'));
  EXPECT_TRUE(padded);
  const StoredHeader back = DecodeStoredHeader(bytes.data());
  EXPECT_EQ(back.from, from);
  EXPECT_EQ(back.to, std::string(35, 'T'));
  EXPECT_EQ(back.subject, subject);
  EXPECT_EQ(back.date, date);
  EXPECT_EQ(back.destinationNode, 10);
  EXPECT_EQ(back.originNode, 0xFFFF);
  EXPECT_EQ(back.originNet, 250);
  EXPECT_EQ(back.destinationNet, 1);
  EXPECT_EQ(back.replyTo, 12);
  EXPECT_EQ(back.attributes, 0x0100);
  EXPECT_EQ(back.nextReply, 65535);
}

TEST(MessageBase, LastreadFiles) {
  EXPECT_EQ(LastreadFileName("/bbs/areas/1/", 0), "/bbs/areas/1/lastread");
  EXPECT_EQ(LastreadFileName("/bbs/areas/1/", 1), "/bbs/areas/1/lastread.bbs");
  EXPECT_EQ(LastreadSlotOffset(0), 0);
  EXPECT_EQ(LastreadSlotOffset(5), 10);
  // A slot takes two bytes, so the last offset, 65535 * 2, needs more than 16 bits; in a 16-bit
  // type it would wrap to 65534.
  EXPECT_EQ(LastreadSlotOffset(65535), 131070);
}

// The address must take up the whole text, so a trailing '.' or letter refuses it. Zone 0 and
// numbers above 65535 are refused too, while node 0 is accepted. A point is written back when the
// text had one.
TEST(NetAddress, WholeAddresses) {
  struct Case {
    const char* text;
    bool ok;
    const char* back;
  } cases[] = {
      {"2:250/10", true, "2:250/10"}, {"2:250/10.3", true, "2:250/10.3"}, {"1:1/0", true, "1:1/0"},
      {"2:250", false, ""},           {"2:250/10.", false, ""},           {"0:1/1", false, ""},
      {"2:250/10x", false, ""},       {"70000:1/1", false, ""},           {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NetAddress a;
    ASSERT_EQ(ParseNetAddress(c.text, a), c.ok);
    if (c.ok) {
      EXPECT_EQ(NetAddressText(a), c.back);
    }
  }
}

// Within a kludge line the address is read from the start of its value, and
// what follows is left.
TEST(NetAddress, AnAddressAtTheStartOfAText) {
  // Reading from a longer text is more lenient than ParseNetAddress: zone 0 is accepted, and a '.'
  // with no digits after it is left unread instead of failing the address.
  struct Case {
    const char* text;
    bool ok;
    const char* back;
    const char* rest;
  } cases[] = {
      {"2:250/10 0000abcd", true, "2:250/10", " 0000abcd"},
      {"1:100/200.7 1:2/3", true, "1:100/200.7", " 1:2/3"},
      {"2:250/10.", true, "2:250/10", "."},
      {"2:250/10@fidonet", true, "2:250/10", "@fidonet"},
      {"0:1/1", true, "0:1/1", ""},
      {"2:250 x", false, "", "2:250 x"},
      {"2:70000/1", false, "", "2:70000/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // ReadNetAddress moves the start of this view past what it has read, so a caller can go on
    // with the remainder.
    std::string_view text = c.text;
    NetAddress a;
    ASSERT_EQ(ReadNetAddress(text, a), c.ok);
    if (c.ok) {
      EXPECT_EQ(NetAddressText(a), c.back);
    }
    // Checked after a failure as well: the view must then be unchanged, so that the caller can try
    // the text as something else.
    EXPECT_EQ(text, c.rest);
  }
}

}  // namespace
