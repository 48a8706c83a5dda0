// The Blue Wave records and packet writer, checked by the tests' reader of
// the format (BwReader.h), which follows the published layout (offsets and
// sizes as a reader sees them), and the reply files decoded from bytes laid
// out here by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bluewave/BlueWave.h"
#include "bluewave/BwReader.h"
#include "harness/TempDir.h"

namespace {

using bwread::Slurp;
using bwread::Str;
using bwread::U16;
using bwread::U32;

// Overwrites exactly as many bytes as the text has, so the record keeps its length as long as the
// text fits before the end. No NUL is written: the buffers here are zero-filled first, and those
// zeros end each string.
void Put(std::string& b, size_t at, const std::string& text) { b.replace(at, text.size(), text); }
// Low byte first: 60000 is 0xEA60 and is stored as 60 EA. Both bytes must already exist in the
// string, because indexing does not lengthen it.
void Put16(std::string& b, size_t at, unsigned v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
// Low byte first as well: 70000 is 0x00011170 and is stored as 70 11 01 00.
void Put32(std::string& b, size_t at, unsigned long v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Builds one packet with three begun areas and three messages, then reads each file back by
// absolute offsets. The inputs sit on the edges of the format: full-width names, an empty body, a
// body over 64 KB and the highest message number.
TEST(BlueWavePacket, EveryRecordReadsAsTheLayoutSays) {
  TempDir dir;
  BwPacketWriter writer;
  ASSERT_TRUE(BwBegin(writer, dir / "pkt", "RUCKBBS"));
  const std::string longName = "Bartholomew Q. Longname-Smithersons";  // 35 characters
  // 71 characters and the NUL fill the 72-byte subject field exactly, so one more would have to be
  // cut.
  const std::string longSubject(71, 'S');
  // Longer than 65535, so a text length or offset kept in 16 bits would show up in the FTI checks
  // below.
  const std::string bigBody = std::string(70000, 'x') + "\r";
  BwBeginArea(writer, "1");
  BwFtiRecord first;
  first.from = longName;
  first.to = "Sample Caller";
  first.subject = longSubject;
  first.date = "03 Jan 27  10:00:00";
  first.number = 7;
  first.replyTo = 5;
  first.replyAt = 9;
  first.flags = 0x0101;
  // The SEEN-BY line comes without the \x01 mark and must gain one, while the MSGID line already
  // has it and must not get a second. The final true counts the message as personal, which the MIX
  // record shows as 1 of 2.
  ASSERT_TRUE(BwAddMessage(writer, first, "Hello \x8d\r\nSEEN-BY: 1/1\r\x01MSGID: 1:2/3 abcd\r", true));
  BwFtiRecord empty;
  empty.from = "A";
  empty.to = "All";
  empty.number = 8;
  // The length is given because a view made from the bare literal would stop at the leading NUL
  // and be empty. With it, the writer really receives "tail" behind the NUL and has to drop it.
  ASSERT_TRUE(BwAddMessage(writer, empty, std::string_view("\0tail", 5), false));
  BwBeginArea(writer, "300");  // subscribed, nothing new
  BwBeginArea(writer, "1000");
  BwFtiRecord big;
  big.from = "B";
  big.to = "All";
  big.number = 65535;
  big.originZone = 2;
  big.originNet = 250;
  big.originNode = 3;
  ASSERT_TRUE(BwAddMessage(writer, big, bigBody, false));
  BwInfo info;
  info.loginName = "Sample Caller";
  info.sysopName = "The Sysop";
  info.systemName = "Ruck Test Board";
  info.zone = 1;
  info.net = 234;
  info.node = 5;
  info.packetId = "RUCKBBS";
  info.readerFiles = {"WELCOME"};
  // Area 1001 is neither begun nor marked kBwScanning. It still gets its record in the INF, which
  // makes four there, but none in the MIX, which has three.
  std::vector<BwArea> areas = {
      {"1", "LOCAL", "Local chat", kBwPost | kBwScanning, 0},
      {"300", "FIDO_TEST", "Echo", kBwEcho | kBwPost | kBwNoPrivate | kBwScanning | kBwPersonal, 0},
      {"1000", "NETMAIL", "Netmail", kBwEcho | kBwNetmail | kBwPost | kBwScanning, 0},
      {"1001", "READONLY", "", 0, 0},
  };
  ASSERT_TRUE(BwAddFile(writer, "WELCOME", "Welcome aboard.\r\n"));
  ASSERT_TRUE(BwFinish(writer, info, areas));
  // The INF, MIX, FTI and DAT files plus the added WELCOME.
  EXPECT_EQ(writer.files.size(), 5u);
  EXPECT_EQ(Slurp(dir / "pkt/WELCOME"), "Welcome aboard.\r\n");

  const std::string inf = Slurp(dir / "pkt/RUCKBBS.INF");
  // Asserted, not just expected, since the checks below read at fixed offsets up to this size:
  // 1230 + 4 * 80 = 1550 bytes.
  ASSERT_EQ(inf.size(), 1230u + 4 * 80);
  EXPECT_EQ(inf[0], 3);
  EXPECT_EQ(Str(inf, 1, 13), "WELCOME");
  EXPECT_EQ(Str(inf, 76, 43), "Sample Caller");
  EXPECT_EQ(Str(inf, 192, 41), "The Sysop");
  EXPECT_EQ(Str(inf, 235, 65), "Ruck Test Board");
  EXPECT_EQ(U16(inf, 184), 1u);
  EXPECT_EQ(U16(inf, 186), 234u);
  EXPECT_EQ(U16(inf, 188), 5u);
  // The header states the sizes of itself and of the area, MIX and FTI records. A reader steps
  // through the files by these numbers, so they must agree with the sizes really written.
  EXPECT_EQ(U16(inf, 976), 1230u);
  EXPECT_EQ(U16(inf, 978), 80u);
  EXPECT_EQ(U16(inf, 980), 14u);
  EXPECT_EQ(U16(inf, 982), 186u);
  EXPECT_EQ(inf[984], 1);
  // The usable characters of the from/to and subject fields, one less than their 36 and 72 bytes
  // because the NUL takes the last.
  EXPECT_EQ(inf[985], 35);
  EXPECT_EQ(inf[986], 71);
  EXPECT_EQ(Str(inf, 987, 9), "RUCKBBS");
  EXPECT_EQ(U16(inf, 233) & 0x0002, 0x0002u);  // no file requests
  for (size_t k = 0; k < areas.size(); ++k) {
    SCOPED_TRACE(k);
    const size_t at = 1230 + k * 80;
    bool padded = false;
    EXPECT_EQ(Str(inf, at, 6, &padded), areas[k].number);
    // Every byte after the number's NUL must be NUL too, so no leftover memory reaches the packet.
    EXPECT_TRUE(padded);
    EXPECT_EQ(Str(inf, at + 6, 21), areas[k].echoTag);
    EXPECT_EQ(Str(inf, at + 27, 50), areas[k].title);
    // The flags follow the three strings directly: 6 + 21 + 50 = 77. They sit at an odd offset, so
    // the record has no alignment padding.
    EXPECT_EQ(U16(inf, at + 77), areas[k].flags);
  }

  const std::string mix = Slurp(dir / "pkt/RUCKBBS.MIX");
  ASSERT_EQ(mix.size(), 3u * 14);
  EXPECT_EQ(Str(mix, 0, 6), "1");
  // The first area holds two messages, of which only the one added with true is personal.
  EXPECT_EQ(U16(mix, 6), 2u);
  EXPECT_EQ(U16(mix, 8), 1u);
  EXPECT_EQ(U32(mix, 10), 0u);
  EXPECT_EQ(Str(mix, 14, 6), "300");
  EXPECT_EQ(U16(mix, 20), 0u);
  EXPECT_EQ(U32(mix, 24), 2u * 186);  // where the next area starts
  EXPECT_EQ(Str(mix, 28, 6), "1000");
  EXPECT_EQ(U16(mix, 34), 1u);
  // The same offset as area 300: that area added no FTI records, so the next one starts where it
  // did.
  EXPECT_EQ(U32(mix, 38), 2u * 186);

  const std::string fti = Slurp(dir / "pkt/RUCKBBS.FTI");
  const std::string dat = Slurp(dir / "pkt/RUCKBBS.DAT");
  ASSERT_EQ(fti.size(), 3u * 186);
  EXPECT_EQ(Str(fti, 0, 36), longName);
  EXPECT_EQ(Str(fti, 36, 36), "Sample Caller");
  EXPECT_EQ(Str(fti, 72, 72), longSubject);
  EXPECT_EQ(Str(fti, 144, 20), "03 Jan 27  10:00:00");
  EXPECT_EQ(U16(fti, 164), 7u);
  EXPECT_EQ(U16(fti, 166), 5u);
  EXPECT_EQ(U16(fti, 168), 9u);
  EXPECT_EQ(U16(fti, 178), 0x0101u);
  // Every text sits behind its leading space, back to back.
  unsigned long expectedOffset = 0;
  // Each text must start where the one before it ended. The first is 41 bytes, plus the leading
  // space and the added \x01, so 43; the second then starts at 43 with length 1, and the third at
  // 44 with length 70002.
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(U32(fti, k * 186 + 170), expectedOffset);
    EXPECT_EQ(dat.at(expectedOffset), ' ');
    expectedOffset += U32(fti, k * 186 + 174);
  }
  // The lengths add up to the whole file, 70046 bytes, so nothing lies behind the last text.
  EXPECT_EQ(expectedOffset, dat.size());
  // The \x8d and the CR LF pass through unchanged; the only additions are the leading space and
  // the \x01 before SEEN-BY.
  EXPECT_EQ(dat.substr(0, U32(fti, 174)), " Hello \x8d\r\n\x01SEEN-BY: 1/1\r\x01MSGID: 1:2/3 abcd\r");
  EXPECT_EQ(U32(fti, 186 + 174), 1u);  // a body that is only its NUL
  EXPECT_EQ(U32(fti, 2 * 186 + 174), bigBody.size() + 1);
  EXPECT_EQ(dat.substr(U32(fti, 2 * 186 + 170) + 1), bigBody);
  EXPECT_EQ(U16(fti, 2 * 186 + 164), 65535u);
  EXPECT_EQ(U16(fti, 2 * 186 + 180), 2u);
  EXPECT_EQ(U16(fti, 2 * 186 + 182), 250u);
  EXPECT_EQ(U16(fti, 2 * 186 + 184), 3u);
}

// Finishes without any area or message. A reader still expects the MIX, FTI and DAT files, so they
// must exist even with nothing in them.
TEST(BlueWavePacket, AnEmptyPacketHasAllFourFiles) {
  TempDir dir;
  BwPacketWriter writer;
  ASSERT_TRUE(BwBegin(writer, dir / "pkt", "EMPTY1"));
  BwInfo info;
  info.loginName = "X";
  info.packetId = "EMPTY1";
  ASSERT_TRUE(BwFinish(writer, info, {}));
  for (const char* ext : {"INF", "MIX", "FTI", "DAT"}) {
    SCOPED_TRACE(ext);
    // Opened directly because Slurp returns an empty string for a missing file just as for an
    // empty one.
    std::ifstream in(dir / (std::string("pkt/EMPTY1.") + ext));
    EXPECT_TRUE(in.good());
  }
  EXPECT_EQ(Slurp(dir / "pkt/EMPTY1.INF").size(), 1230u);
}

// A text given in pieces is written as the whole would be: the leading space
// once, a SEEN-BY line that starts a piece marked, the first NUL of any
// piece the end of it.
TEST(BlueWavePacket, ATextInPiecesIsWrittenAsTheWhole) {
  TempDir dir;
  BwPacketWriter whole, pieces;
  ASSERT_TRUE(BwBegin(whole, dir / "whole", "PIECES"));
  ASSERT_TRUE(BwBegin(pieces, dir / "pieces", "PIECES"));
  const std::string text = std::string(70000, 'a') + "\rSEEN-BY: 1/1\rlast line\r";
  BwFtiRecord record;
  record.from = "A";
  // The whole text also carries a NUL and a tail, so both ways of writing have to stop at the same
  // place.
  ASSERT_TRUE(BwAddMessage(whole, record, text + std::string("\0after", 6), false));
  BwBeginMessage(pieces);
  // 70000 letters and the CR make 70001 bytes, so the next piece begins exactly with SEEN-BY. The
  // writer must remember across the calls that it stands at the start of a line.
  BwAppendText(pieces, std::string_view(text).substr(0, 70001));
  BwAppendText(pieces, std::string_view(text).substr(70001));
  BwAppendText(pieces, std::string_view("\0after", 6));
  // The end has to hold across calls: this piece has no NUL of its own and is still dropped,
  // because the piece before it had one.
  BwAppendText(pieces, "more after the end");
  ASSERT_TRUE(BwEndMessage(pieces, record, false));
  ASSERT_TRUE(BwFinish(whole, BwInfo{}, {}));
  ASSERT_TRUE(BwFinish(pieces, BwInfo{}, {}));
  const std::string dat = Slurp(dir / "pieces/PIECES.DAT");
  EXPECT_EQ(dat, Slurp(dir / "whole/PIECES.DAT"));
  // Compared with the literal text too, since two packets that are wrong in the same way would
  // still be equal.
  EXPECT_EQ(dat, " " + std::string(70000, 'a') + "\r\x01SEEN-BY: 1/1\rlast line\r");
  // Equal FTI files mean that the offset and length worked out piece by piece match those of the
  // single call.
  EXPECT_EQ(Slurp(dir / "pieces/PIECES.FTI"), Slurp(dir / "whole/PIECES.FTI"));
}

// The size limit holds ID.DAT to it: the first message goes in whatever its
// size, a later one that would pass the limit is refused whole (a long one
// taken back from the file too) and the packet is full.
TEST(BlueWavePacket, TheSizeLimitRefusesTheMessageThatWouldPassIt) {
  TempDir dir;
  BwPacketWriter writer;
  ASSERT_TRUE(BwBegin(writer, dir / "pkt", "LIMIT1"));
  writer.mostBytes = 1000;
  BwFtiRecord record;
  BwBeginArea(writer, "1");
  ASSERT_TRUE(BwAddMessage(writer, record, std::string(5000, 'x'), false)) << "the first always goes in";
  // The first text takes 5001 bytes with its leading space, already over the limit of 1000, so
  // even these 6 bytes are refused.
  EXPECT_FALSE(BwAddMessage(writer, record, "short", false));
  EXPECT_TRUE(writer.full);
  // A refusal for size is reported by full alone; failed stays clear, so a caller can tell the two
  // apart.
  EXPECT_FALSE(writer.failed);
  // Lifts the limit by hand so that the same writer can go on: 5001 + 6 = 5007 bytes fit in 6000,
  // and the 100001 of the next message do not.
  writer.full = false;
  writer.mostBytes = 6000;
  ASSERT_TRUE(BwAddMessage(writer, record, "short", false));
  BwBeginMessage(writer);
  BwAppendText(writer, std::string(100000, 'y'));  // passes the gathering size: written as it comes
  // For a text given in pieces the refusal is reported here, at the end of the message. By then
  // part of it may be in the file and has to be taken out again.
  EXPECT_FALSE(BwEndMessage(writer, record, false));
  EXPECT_TRUE(writer.full);
  ASSERT_TRUE(BwFinish(writer, BwInfo{}, {{"1", "ONE", "", kBwScanning, 0}}));
  // Nothing of the refused y text is left, and the FTI and MIX files count only the two messages
  // that went in.
  EXPECT_EQ(Slurp(dir / "pkt/LIMIT1.DAT"), " " + std::string(5000, 'x') + " short");
  EXPECT_EQ(Slurp(dir / "pkt/LIMIT1.FTI").size(), 2u * 186);
  EXPECT_EQ(U16(Slurp(dir / "pkt/LIMIT1.MIX"), 6), 2u);
}

// MIX follows the area list whatever order the areas were written in, with
// a record for every subscribed area (a reader counts only those as
// subscribed) and none for an unsubscribed area without messages.
TEST(BlueWavePacket, MixFollowsTheAreaListWithEverySubscribedArea) {
  TempDir dir;
  BwPacketWriter writer;
  ASSERT_TRUE(BwBegin(writer, dir / "pkt", "ORDER1"));
  BwFtiRecord record;
  // Area 20 is written first and takes FTI record 0; area 5 takes records 1 and 2. The area list
  // below has them the other way round.
  BwBeginArea(writer, "20");
  ASSERT_TRUE(BwAddMessage(writer, record, "in 20", false));
  BwBeginArea(writer, "5");
  ASSERT_TRUE(BwAddMessage(writer, record, "in 5", true));
  ASSERT_TRUE(BwAddMessage(writer, record, "in 5 again", false));
  const std::vector<BwArea> areas = {
      {"5", "FIVE", "", kBwScanning, 0},
      {"7", "SEVEN", "", kBwScanning, 0},  // subscribed, nothing new
      {"9", "NINE", "", 0, 0},             // not subscribed, nothing new
      {"20", "TWENTY", "", kBwScanning, 0},
  };
  ASSERT_TRUE(BwFinish(writer, BwInfo{}, areas));
  const std::string mix = Slurp(dir / "pkt/ORDER1.MIX");
  ASSERT_EQ(mix.size(), 3u * 14);
  // Offsets follow the order of writing and rows follow the area list: area 5 starts at record 1,
  // so 186, and area 20 at 0. Area 7 was never begun and has offset 0, unlike a begun but empty
  // area, which gets the offset reached so far.
  const struct {
    const char* area;
    unsigned total, personal;
    unsigned long offset;
  } expected[] = {{"5", 2, 1, 186}, {"7", 0, 0, 0}, {"20", 1, 0, 0}};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(expected[k].area);
    EXPECT_EQ(Str(mix, 14 * k, 6), expected[k].area);
    EXPECT_EQ(U16(mix, 14 * k + 6), expected[k].total);
    EXPECT_EQ(U16(mix, 14 * k + 8), expected[k].personal);
    EXPECT_EQ(U32(mix, 14 * k + 10), expected[k].offset);
  }
}

// Encodes a record directly, without a writer or files. Uncut, the 50 letters of the sender would
// run into the next field, which starts at byte 36.
TEST(BlueWaveFields, LongTextIsCutToItsFieldWithTheNulKept) {
  BwFtiRecord record;
  record.from = std::string(50, 'F');
  record.subject = std::string(80, 'S');
  record.date = "a date longer than nineteen";
  const auto bytes = EncodeBwFti(record);
  const std::string b(bytes.begin(), bytes.end());
  EXPECT_EQ(Str(b, 0, 36), std::string(35, 'F'));
  EXPECT_EQ(Str(b, 72, 72), std::string(71, 'S'));
  // Str returns all 20 bytes when it finds no NUL, so 19 shows that the last byte was kept for it.
  EXPECT_EQ(Str(b, 144, 20).size(), 19u);
}

TEST(BlueWaveName, DayAndDigit) {
  // The extension is two letters of the weekday, counted from Sunday as 0, and then the digit.
  EXPECT_EQ(BwPacketName("RUCKBBS", 0, 0), "RUCKBBS.SU0");
  EXPECT_EQ(BwPacketName("RUCKBBS", 6, 9), "RUCKBBS.SA9");
  struct Row {
    int32_t day, lastDay;
    int lastDigit, digit;
  };
  const Row rows[] = {
      {100, -1, -1, 0},  // the caller's first packet
      {100, 99, 4, 0},   // a new day starts again at 0
      {100, 100, 0, 1},  // the same day counts up
      {100, 100, 9, 0},  // and wraps after 9
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lastDigit);
    EXPECT_EQ(BwPacketDigit(r.day, r.lastDay, r.lastDigit), r.digit);
  }
}

TEST(BlueWaveName, EchoTagsAreShortUniqueAndStable) {
  // Shared by all the calls below: each returned tag is added to it, so the results depend on the
  // order of the calls.
  BwTagSet taken;
  EXPECT_EQ(BwUniqueEchoTag("FIDO_TEST", 3, taken), "FIDO_TEST");
  // Tags that differ only in case count as the same. The later one keeps its own spelling and gets
  // its area number as a suffix.
  EXPECT_EQ(BwUniqueEchoTag("fido_test", 4, taken), "fido_test_4");
  const std::string tag = BwUniqueEchoTag("A.VERY.LONG.FIDONET.ECHO.TAG.INDEED", 12, taken);
  EXPECT_LE(tag.size(), 20u);
  EXPECT_EQ(tag, "A.VERY.LONG.FIDONET.");
  // Cut to 20 characters this would equal the tag before it. The stem is shortened to 17 so that
  // "_13" still fits within 20.
  EXPECT_EQ(BwUniqueEchoTag("A.VERY.LONG.FIDONET.ECHO.OTHER", 13, taken), "A.VERY.LONG.FIDON_13");
  EXPECT_EQ(BwUniqueEchoTag("", 14, taken), "AREA14");
  // Characters that are not allowed are dropped, not replaced.
  EXPECT_EQ(BwUniqueEchoTag("bad/chars here", 15, taken), "badcharshere");
  // Namesakes of one number keep the tag's own start.
  EXPECT_EQ(BwUniqueEchoTag("AB", 16, taken), "AB");
  EXPECT_EQ(BwUniqueEchoTag("ab", 16, taken), "ab_16");
  // "Ab" is taken and so is "Ab_16", ignoring case, so a counter starts at 2. The next call finds
  // that taken too and gets 3.
  EXPECT_EQ(BwUniqueEchoTag("Ab", 16, taken), "Ab_16_2");
  EXPECT_EQ(BwUniqueEchoTag("aB", 16, taken), "aB_16_3");
}

// A UPL as MultiMail writes it: header 256, records 320.
std::string UplHeader(unsigned recordLength = 320) {
  std::string b(256, '\0');
  Put(b, 32, "MultiMail/Linux");
  Put16(b, 112, 256);
  // A parameter so that tests can claim records longer or shorter than the 320 bytes UplRecord
  // makes.
  Put16(b, 114, recordLength);
  Put(b, 116, "Sample Caller");
  Put(b, 204, "MultiMail/Linux");
  return b;
}

// Fills one 320-byte record with fixed values; only the tag, the attributes and the file name
// vary. The subject is 4 + 67 = 71 characters, the most its field holds with a NUL.
std::string UplRecord(const std::string& echoTag, unsigned attributes, const std::string& file) {
  std::string r(320, '\0');
  Put(r, 0, "Sample Caller");
  Put(r, 36, "Dave Dyer");
  Put(r, 72, "Re: " + std::string(67, 'q'));
  // The four words are the destination's zone, net, node and point: 2:250/2.7.
  Put16(r, 144, 2);
  Put16(r, 146, 250);
  Put16(r, 148, 2);
  Put16(r, 150, 7);
  Put16(r, 152, attributes);
  Put32(r, 156, 1798000000);
  // Above 65535, so a decoder that read only 16 bits of the reply number would be noticed.
  Put32(r, 160, 70000);
  Put(r, 164, file);
  Put(r, 177, echoTag);
  Put(r, 220, "REPLY: 2:250/3 0badf00d");
  return r;
}

TEST(BlueWaveReplies, UplRecordsAreReadByTheHeaderLengths) {
  std::string upl = UplHeader() + UplRecord("FIDO_TEST", 0x0020, "00000.MSG") +
                    UplRecord("NETMAIL", 0x0032, "00001.MSG") + std::string(100, '\0');  // a partial record
  BwUplHeader header;
  std::vector<BwReply> replies;
  std::string why;
  ASSERT_TRUE(DecodeBwUpl(upl, header, replies, why)) << why;
  EXPECT_EQ(header.readerName, "MultiMail/Linux");
  EXPECT_EQ(header.loginName, "Sample Caller");
  ASSERT_EQ(replies.size(), 2u);
  // The second record is the one examined, as it is found only by stepping: it starts at 256 + 320
  // = 576. The 100 bytes behind it are too few for a record and are ignored.
  const BwReply& r = replies[1];
  EXPECT_EQ(r.from, "Sample Caller");
  EXPECT_EQ(r.to, "Dave Dyer");
  EXPECT_EQ(r.subject.size(), 71u);
  EXPECT_EQ(r.destZone, 2);
  EXPECT_EQ(r.destNet, 250);
  EXPECT_EQ(r.destNode, 2);
  EXPECT_EQ(r.destPoint, 7);
  EXPECT_EQ(r.attributes, 0x0032);
  EXPECT_EQ(r.unixDate, 1798000000);
  EXPECT_EQ(r.replyTo, 70000u);
  EXPECT_EQ(r.fileName, "00001.MSG");
  EXPECT_EQ(r.echoTag, "NETMAIL");
  // The "REPLY: " in front of the id is removed.
  EXPECT_EQ(r.replyMsgid, "2:250/3 0badf00d");

  // A longer record (a later reader) is stepped over by its own length.
  std::string longer = UplHeader(400) + UplRecord("A", 0, "1.MSG") + std::string(80, '\0') +
                       UplRecord("B", 0, "2.MSG") + std::string(80, '\0');
  ASSERT_TRUE(DecodeBwUpl(longer, header, replies, why)) << why;
  // The vector still held two replies from the first call, so a count of 2 also shows that
  // decoding replaces its contents. With records of 400 bytes the second starts at 656; a fixed
  // step of 320 would miss it.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1].echoTag, "B");
}

TEST(BlueWaveReplies, DamagedUplHeadersAreRefusedWithAReason) {
  BwUplHeader header;
  std::vector<BwReply> replies;
  struct Row {
    const char* what;
    std::string bytes;
  };
  // The header claims 100 bytes per record, too few to hold the fields that are read from each
  // one.
  std::string shortRecords = UplHeader(100);
  std::string hugeHeader = UplHeader();
  Put16(hugeHeader, 112, 60000);
  const Row rows[] = {{"cut short", std::string(100, '\0')},
                      {"records shorter than 320", shortRecords},
                      {"a header past the end", hugeHeader}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Fresh for each row, so a reason left by an earlier row cannot pass for this one's.
    std::string why;
    EXPECT_FALSE(DecodeBwUpl(r.bytes, header, replies, why));
    EXPECT_FALSE(why.empty());
  }
  // No records at all is a valid packet (only the configuration changed).
  std::string why;
  EXPECT_TRUE(DecodeBwUpl(UplHeader(), header, replies, why));
  EXPECT_TRUE(replies.empty());
}

// Both older layouts decode into the same BwReply as the UPL. The UPI has a 55-byte header before
// its 184-byte records; the NET file has no header, so its first 232-byte record starts at byte 0.
TEST(BlueWaveReplies, TheOlderUpiAndNetFiles) {
  std::string upi(55, '\0');
  std::string rec(184, '\0');
  Put(rec, 0, "Sample Caller");
  Put(rec, 36, "All");
  Put(rec, 72, "Hello");
  Put32(rec, 144, 1798000000);
  Put(rec, 148, "REPLY1.TXT");
  Put(rec, 161, "LOCAL");
  // The flag byte right after the 21-byte tag (161 + 21 = 182). It has to come out as the UPL's
  // private attribute, so callers need not know which file a reply came from.
  rec[182] = 0x40;
  std::vector<BwReply> replies;
  std::string why;
  ASSERT_TRUE(DecodeBwUpi(upi + rec, replies, why));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].fileName, "REPLY1.TXT");
  EXPECT_EQ(replies[0].echoTag, "LOCAL");
  EXPECT_EQ(replies[0].attributes & kBwUplPrivate, kBwUplPrivate);

  std::string net(232, '\0');
  Put(net, 0, "Sample Caller");
  Put(net, 36, "Dave");
  Put16(net, 166, 2);    // dest node
  Put16(net, 174, 250);  // dest net
  Put16(net, 186, 1);    // private
  Put(net, 190, "NET1.TXT");
  Put(net, 203, "NETMAIL");
  Put16(net, 224, 2);  // dest zone
  Put16(net, 226, 5);  // dest point
  ASSERT_TRUE(DecodeBwNet(net, replies, why));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].destZone, 2);
  EXPECT_EQ(replies[0].destNet, 250);
  EXPECT_EQ(replies[0].destNode, 2);
  EXPECT_EQ(replies[0].destPoint, 5);
  // The record sets only the private word, and the comparison is exact: the decoder adds the
  // netmail attribute itself.
  EXPECT_EQ(replies[0].attributes, kBwUplNetmail | kBwUplPrivate);
}

TEST(BlueWaveReplies, ReplyTextHasCrLinesAndNoReaderEnding) {
  // Each CR LF becomes one CR. The blank line inside the text stays, while the blank lines and
  // spaces at the end go.
  EXPECT_EQ(BwReplyText("> quote\r\n\r\nNew text\r\n \r\n "), "> quote\r\rNew text\r");
  // The text ends at the NUL, and a last line without a CR is given one.
  EXPECT_EQ(BwReplyText(std::string_view("a\rb\0c", 5)), "a\rb\r");
  // A \x8d before the line end is removed here, whereas the packet writer keeps it in the other
  // direction.
  EXPECT_EQ(BwReplyText("soft\x8d\r\n"), "soft\r");
  // An empty text stays empty and gets no closing CR.
  EXPECT_EQ(BwReplyText(""), "");
}

TEST(BlueWaveOffline, OlcAsMultiMailWritesIt) {
  const std::string olc =
      "[Global Mail Host Configuration]\r\n"
      "AreaChanges = ON\r\n"
      "\r\n"
      "[NETMAIL]\r\n"
      "Scan = ALL\r\n"
      "\r\n"
      "[FIDO_TEST]\r\n"
      "Scan = PERSALL\r\n"
      "\r\n"
      "[PERSO]\r\n"
      "Scan = PERSONLY\r\n"
      "; a comment\r\n"
      "[ODD]\r\n"
      "  scan=Pers+All\r\n"
      "[WRONG]\r\n"
      "Scan = Sometimes\r\n";
  BwOfflineConfig config = ParseBwOlc(olc);
  EXPECT_TRUE(config.areaChanges);
  // Six sections give four areas: the global section is not an area, and WRONG has a scan value
  // that is not known.
  ASSERT_EQ(config.areas.size(), 4u);
  EXPECT_EQ(config.areas[0].first, "NETMAIL");
  EXPECT_EQ(config.areas[0].second, BwScan::All);
  EXPECT_EQ(config.areas[1].second, BwScan::PersonalAndAll);
  EXPECT_EQ(config.areas[2].second, BwScan::Personal);
  EXPECT_EQ(config.areas[3].first, "ODD");
  // Keys and values are matched without regard to case, indentation or spaces around the equals
  // sign, and "Pers+All" means the same as "PERSALL".
  EXPECT_EQ(config.areas[3].second, BwScan::PersonalAndAll);
  // The section is reported by its tag instead of being given a default scan, so the caller can be
  // told about it.
  ASSERT_EQ(config.unknownScans.size(), 1u);
  EXPECT_EQ(config.unknownScans[0], "WRONG");
  // The kit's own name of the first section, and no area changes asked.
  config = ParseBwOlc("[Global Mail Host Information]\nAreaChanges=no\nSkipUserMsgs=yes\n[X]\nScan=All\n");
  // The result is a new value, so the ON of the first text does not linger. This text also ends
  // its lines with LF alone.
  EXPECT_FALSE(config.areaChanges);
  EXPECT_EQ(config.notMyMail, 1);
}

TEST(BlueWaveOffline, PdqKeepsTheListedAreas) {
  std::string pdq(678, '\0');
  // The flags are the last two bytes of the 678-byte header, and this bit asks for the area
  // changes. The list of 21-byte tags follows at once.
  Put16(pdq, 676, 0x0004);
  std::string tag(21, '\0');
  Put(tag, 0, "LOCAL");
  pdq += tag;
  BwOfflineConfig config;
  std::string why;
  ASSERT_TRUE(ParseBwPdq(pdq, config, why));
  EXPECT_TRUE(config.areaChanges);
  ASSERT_EQ(config.areas.size(), 1u);
  EXPECT_EQ(config.areas[0].first, "LOCAL");
  // Five bytes cannot hold the header, so the text is refused.
  EXPECT_FALSE(ParseBwPdq("short", config, why));
}

TEST(BlueWaveReplies, OnlyPlainNamesNameAText) {
  // The name comes from the reply packet and is used to find a text file, so it must not carry a
  // path. Accepted names have a stem and at most one short extension.
  for (const char* good : {"00000.MSG", "REPLY1.TXT", "a", "x_y-z.1"})
    EXPECT_TRUE(IsPlainBwFileName(good)) << good;
  for (const char* bad : {"", "../x.msg", "a/b.msg", "c:x.msg", "..", ".msg", "toolongname.msg", "a.msgs",
                          "a.b.c", "a b.msg", "a\\b"})
    EXPECT_FALSE(IsPlainBwFileName(bad)) << bad;
}

}  // namespace
