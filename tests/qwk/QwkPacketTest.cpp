// The QWK packet writer, read back by the tests' own reader of the format:
// header fields, block counts, QWKE long fields, MSBIN index numbers,
// CONTROL.DAT and the conference numbers above 255.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "harness/TempDir.h"
#include "qwk/Qwk.h"
#include "qwk/QwkReader.h"

namespace {

// Fits text to a fixed-width header field: short text is filled with blanks on the right and long
// text is cut. PadTo("121", 7) gives "121" and four blanks, the way the reader returns a stored
// number field.
std::string PadTo(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// Gives 126 bytes: the 127 values from 0x80 to 0xFE, less the one skipped. The counter is an int
// because a signed char could not hold these values.
std::string Cp437Line() {
  std::string line;
  // Box drawing, accented letters and the like; 0xE3 is the format's line
  // end and cannot stand in a text.
  for (int c = 0x80; c <= 0xFE; ++c) {
    if (c != 0xE3) line += static_cast<char>(c);
  }
  return line;
}

TEST(QwkMsbin, IndexNumbersReadBackByTheFormatsIntegerRule) {
  struct Case {
    uint32_t value;
    // Lowest byte first, with the exponent last. For 5 the bytes make 0x83200000: the mantissa
    // with its implied top bit is 0xA00000, and shifting it right by 24 - 3 = 21 gives 5. For
    // 16777215 the shift is 0, so all 24 mantissa bits count.
    std::array<uint8_t, 4> bytes;
  };
  // Values of BASIC's MKS$ for the record numbers.
  const Case known[] = {
      {0, {0, 0, 0, 0}},          {1, {0, 0, 0, 0x81}},     {2, {0, 0, 0, 0x82}},
      {3, {0, 0, 0x40, 0x82}},    {5, {0, 0, 0x20, 0x83}},  {100, {0, 0, 0x48, 0x87}},
      {1000, {0, 0, 0x7A, 0x8A}}, {65536, {0, 0, 0, 0x91}}, {16777215, {0xFF, 0xFF, 0x7F, 0x98}},
  };
  for (const Case& c : known) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(EncodeMsbin(c.value), c.bytes);
  }
  // Zero has its own encoding and is covered by the table above. The odd step lets the values run
  // through every pattern of low bits, and the ASSERT stops at the first mismatch instead of
  // reporting thousands.
  for (uint32_t n = 1; n < 300000; n += 7) {
    const auto m = EncodeMsbin(n);
    ASSERT_EQ(QwkMsbinToInteger(m.data()), n);
  }
}

TEST(QwkDate, BothStoredStylesAndNothingElse) {
  struct Case {
    const char* stored;
    bool taken;
    const char* date;
    const char* time;
  };
  // Accepted dates come out as month-day-year with a two-digit year and a padded hour, so 2026
  // becomes "26" and " 9:05" becomes "09:05". Seconds are dropped, month names match in any case,
  // and a date without a time is refused.
  const Case cases[] = {
      {"03 Jan 91  11:16:02", true, "01-03-91", "11:16"},
      {"Thu  3 Jan 91 11:16", true, "01-03-91", "11:16"},
      {"Sun 23 Dec 2026  9:05", true, "12-23-26", "09:05"},
      {"31 dec 99  23:59:59", true, "12-31-99", "23:59"},
      {"", false, "", ""},
      {"yesterday", false, "", ""},
      {"03 Foo 91  11:16:02", false, "", ""},
      {"32 Jan 91  11:16:02", false, "", ""},
      {"03 Jan 91  25:16:02", false, "", ""},
      {"03 Jan 91  11:60:02", false, "", ""},
      {"00 Jan 91  11:16:02", false, "", ""},
      {"03 JAN 91  00:00:00", true, "01-03-91", "00:00"},
      {"03 Jan 91  1:16:02 ", true, "01-03-91", "01:16"},
      {"03 Jan 91", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The marker text shows that a refused date leaves both output strings untouched, not merely
    // empty.
    std::string date = "kept", time = "kept";
    EXPECT_EQ(QwkDateFromStored(c.stored, date, time), c.taken);
    EXPECT_EQ(date, c.taken ? c.date : "kept");
    EXPECT_EQ(time, c.taken ? c.time : "kept");
  }
}

// The two vectors run in parallel: personal[k] belongs to messages[k]. Write indexes both by the
// message count, so personal must be at least as long as messages.
struct WrittenPacket {
  std::vector<QwkMessage> messages;
  std::vector<bool> personal;
};

class QwkPacketTest : public ::testing::Test {
 protected:
  std::string Folder() const { return dir_ / "packet"; }
  // Runs the writer in its required order: begin, add each message, finish. The ASSERT macros need
  // a function returning void, so the list of files leaves through files_.
  void Write(const WrittenPacket& packet, QwkControl control) {
    QwkPacketWriter writer;
    ASSERT_TRUE(QwkBegin(writer, Folder()));
    for (size_t k = 0; k < packet.messages.size(); ++k) {
      ASSERT_TRUE(QwkAddMessage(writer, packet.messages[k], packet.personal[k]));
    }
    ASSERT_TRUE(QwkFinish(writer, control));
    files_ = writer.files;
  }
  std::string File(const std::string& name) const { return ReadWholeFile(Folder() + "/" + name); }
  TempDir dir_;
  std::vector<std::string> files_;
};

// Date and time are fixed so that tests can compare them as constants. The private flag and the
// reply number keep their defaults until a test sets them.
QwkMessage Message(uint16_t conference, uint16_t number, std::string from, std::string to,
                   std::string subject, std::string body) {
  QwkMessage m;
  m.conference = conference;
  m.number = number;
  m.from = std::move(from);
  m.to = std::move(to);
  m.subject = std::move(subject);
  m.body = std::move(body);
  m.date = "01-03-91";
  m.time = "10:00";
  return m;
}

TEST_F(QwkPacketTest, EveryKindOfMessageReadsBackWhole) {
  const std::string longFrom = "Bartholomew Fitzgerald-Quincey";                            // 30
  const std::string longTo = "Ximena Alexandra Montgomery-Oduya";                           // 33
  const std::string longSubject = "Re: the harbour ferry timetable for the winter months";  // 53
  // The loop stops at the first whole line past 65536 bytes: 1075 lines of 61 bytes, 65575 in all,
  // so the last block is only partly filled.
  std::string big;
  while (big.size() < 64 * 1024) big += "A line of a very long message, the sixty-four kilobyte kind.\n";
  const std::string cp437 = Cp437Line() + "\n";

  WrittenPacket p;
  p.messages = {
      Message(3, 121, "Sender Name", "All", "Hello", "First line.\nSecond line.\n"),
      Message(3, 122, longFrom, longTo, longSubject, "Long names above.\n"),
      Message(3, 123, "Empty Body", "All", "Nothing said", ""),
      Message(300, 7, "Far Area", "Caller Name", "Conference 300", cp437),
      Message(300, 8, "Big Sender", "All", "Sixty-four kilobytes", big),
  };
  p.messages[3].isPrivate = true;
  p.messages[3].replyTo = 5;
  // One personal message from each conference, so PERSONAL.NDX has to gather records across
  // conferences.
  p.personal = {false, true, false, true, false};
  QwkControl control;
  control.boardName = "The Quiet Harbour";
  control.boardId = "HARBOUR";
  control.callerName = "Caller Name";
  // Conference 12 has no messages: it must be named in CONTROL.DAT yet get no index file. No
  // message count is set here, so the 5 expected below has to come from the messages added.
  control.conferences = {{3, "Local chatter"}, {300, "Far away"}, {12, "Quiet area"}};
  Write(p, control);

  std::string error;
  const std::string dat = File("MESSAGES.DAT");
  const std::vector<ReadQwkMessage> read = ReadQwkMessages(dat, error);
  EXPECT_EQ(error, "");
  // Fatal on a mismatch, because the checks below index into both lists.
  ASSERT_EQ(read.size(), p.messages.size());
  EXPECT_EQ(read[0].headerRecord, 2u) << "record 1 is the producer's notice";

  for (size_t k = 0; k < read.size(); ++k) {
    SCOPED_TRACE(k);
    const ReadQwkMessage& r = read[k];
    const QwkMessage& w = p.messages[k];
    EXPECT_EQ(r.status, w.isPrivate ? '+' : ' ');
    EXPECT_EQ(r.numberField, PadTo(std::to_string(w.number), 7));
    EXPECT_EQ(r.date, "01-03-91");
    EXPECT_EQ(r.time, "10:00");
    // To(), From() and Subject() prefer the QWKE long form and fall back to the header field, so
    // these hold for short and long names alike.
    EXPECT_EQ(r.To(), w.to);
    EXPECT_EQ(r.From(), w.from);
    EXPECT_EQ(r.Subject(), w.subject);
    // The header still carries the first 25 characters of a long name, as in "Ximena Alexandra
    // Montgome".
    EXPECT_EQ(r.toField, w.to.substr(0, 25));
    EXPECT_EQ(r.subjectField, w.subject.substr(0, 25));
    EXPECT_EQ(r.active, 0xE1);
    EXPECT_EQ(r.conference, w.conference);
    // Logical numbers count from 1 through the whole packet and do not restart with a new
    // conference.
    EXPECT_EQ(r.logicalNumber, k + 1);
    // A message that answers nothing has a blank reply field, not a "0".
    EXPECT_EQ(r.replyField, w.replyTo ? PadTo(std::to_string(w.replyTo), 8) : std::string(8, ' '));
    // The body's lines, as given.
    std::string body;
    // Each line gets its line end back, so this comparison suits bodies that are empty or end in a
    // newline.
    for (const std::string& line : r.body) body += line + "\n";
    EXPECT_EQ(body, w.body);
  }
  // Only the long fields get QWKE lines.
  EXPECT_EQ(read[0].lines.size(), 2u);
  // The reader takes the QWKE lines in any order, so the raw lines are compared here to fix the
  // order To, From, Subject and the closing blank line.
  EXPECT_EQ(read[1].lines[0], "To: " + longTo);
  EXPECT_EQ(read[1].lines[1], "From: " + longFrom);
  EXPECT_EQ(read[1].lines[2], "Subject: " + longSubject);
  EXPECT_EQ(read[1].lines[3], "");
  EXPECT_EQ(read[2].blockCount, 2) << "an empty body has one blank text block";
  // The count includes the header block: 65575 bytes fill 513 text blocks, rounded up, which makes
  // 514.
  EXPECT_EQ(read[4].blockCount, static_cast<long>(1 + (big.size() + 127) / 128));

  // The conference's index and PERSONAL.NDX hold each header's record; the
  // index keeps the low byte of conference 300 (44).
  const auto area3 = ReadQwkIndex(File("003.NDX"));
  const auto area300 = ReadQwkIndex(File("300.NDX"));
  const auto personal = ReadQwkIndex(File("PERSONAL.NDX"));
  ASSERT_EQ(area3.size(), 3u);
  ASSERT_EQ(area300.size(), 2u);
  ASSERT_EQ(personal.size(), 2u);
  // Index and header records both count from 1. With texts packed into the fewest blocks, the five
  // headers stand at records 2, 4, 7, 9 and 11, so 003.NDX holds 2, 4 and 7.
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(area3[k].record, read[k].headerRecord);
    EXPECT_EQ(area3[k].conference, 3);
  }
  EXPECT_EQ(area300[0].record, read[3].headerRecord);
  EXPECT_EQ(area300[1].record, read[4].headerRecord);
  EXPECT_EQ(area300[1].conference, 300 & 0xFF);
  EXPECT_EQ(personal[0].record, read[1].headerRecord);
  EXPECT_EQ(personal[1].record, read[3].headerRecord);
  EXPECT_FALSE(std::filesystem::exists(Folder() + "/012.NDX")) << "no index for an area without messages";

  const ReadQwkControl c = ReadQwkControlFile(File("CONTROL.DAT"));
  ASSERT_TRUE(c.wellFormed) << File("CONTROL.DAT");
  EXPECT_EQ(c.boardName, "The Quiet Harbour");
  EXPECT_EQ(c.serialAndId, "00000,HARBOUR");
  EXPECT_EQ(c.callerName, "CALLER NAME");
  EXPECT_EQ(c.messageCount, 5);
  // The reader collects conferences in a map, so this checks numbers and names but not their order
  // in the file.
  EXPECT_EQ(c.conferences,
            (std::map<unsigned, std::string>{{3, "Local chatter"}, {12, "Quiet area"}, {300, "Far away"}}));
  EXPECT_NE(File("DOOR.ID").find("CONTROLNAME = RUCKPAK\r\nCONTROLTYPE = ADD\r\nCONTROLTYPE = DROP\r\n"),
            std::string::npos);
  for (const char* name : {"MESSAGES.DAT", "003.NDX", "300.NDX", "PERSONAL.NDX", "CONTROL.DAT", "DOOR.ID"}) {
    EXPECT_NE(std::find(files_.begin(), files_.end(), name), files_.end()) << name;
  }
}

TEST_F(QwkPacketTest, ControlDatCarriesTheDateAndAnEmptyPacket) {
  QwkControl control;
  control.boardName = "B";
  control.place = "P";
  control.phone = "1";
  control.sysopName = "S";
  control.boardId = "X1";
  control.callerName = "mixed Case";
  control.year = 2026;
  control.month = 12;
  control.day = 3;
  control.hour = 7;
  control.minute = 5;
  control.second = 9;
  control.conferences = {{1, "One"}};
  Write(WrittenPacket{}, control);
  bool crlf = false;
  const std::vector<std::string> lines = ReadQwkControlLines(File("CONTROL.DAT"), crlf);
  EXPECT_TRUE(crlf);
  // The raw lines fix the positions that the parsed form hides. After the caller's name come a
  // blank line, a zero, the message count, and the number of conferences less one, so a single
  // conference is stored as "0". Its number and name follow, then three blank lines.
  const std::vector<std::string> expected = {"B",          "P", "1", "S", "00000,X1", "12-03-2026,07:05:09",
                                             "MIXED CASE", "",  "0", "0", "0",        "1",
                                             "One",        "",  "",  ""};
  EXPECT_EQ(lines, expected);
  // Only the producer's notice, one 128-byte record.
  EXPECT_EQ(File("MESSAGES.DAT").size(), 128u);
  EXPECT_FALSE(std::filesystem::exists(Folder() + "/PERSONAL.NDX"));
}

// Outside text with line ends or the format's own line end in it keeps to
// its one line: CONTROL.DAT's lines and the header's fields do not shift.
TEST_F(QwkPacketTest, ControlCharactersInNamesAndDescriptionsStayOnTheirLine) {
  QwkControl control;
  control.boardName = "Board";
  control.callerName = "Caller\r\nName";
  // Each offending byte becomes one blank: CR LF leaves two, and 0xE3 between two blanks leaves
  // three.
  control.conferences = {{1, "Two\r\nlines"}, {2, std::string("Pi \xE3 here")}};
  WrittenPacket p;
  p.messages = {
      Message(1, 5, "From\nSomeone", "All", "A subject with a line\nfeed, long enough for QWKE", "Body\n")};
  p.personal = {false};
  Write(p, control);
  const ReadQwkControl c = ReadQwkControlFile(File("CONTROL.DAT"));
  ASSERT_TRUE(c.wellFormed);
  EXPECT_EQ(c.callerName, "CALLER  NAME");
  EXPECT_EQ(c.conferences, (std::map<unsigned, std::string>{{1, "Two  lines"}, {2, "Pi   here"}}));
  std::string error;
  const std::vector<ReadQwkMessage> read = ReadQwkMessages(File("MESSAGES.DAT"), error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].fromField, "From Someone");
  // This subject exceeds 25 characters and so travels as a QWKE line. A line end left inside it
  // would split that line, and the reader would report a missing blank line after it.
  EXPECT_EQ(read[0].Subject(), "A subject with a line feed, long enough for QWKE");
  EXPECT_EQ(read[0].body, std::vector<std::string>{"Body"});
}

// A packet folder used again starts empty, and is removed whole.
TEST_F(QwkPacketTest, TheFolderStartsEmptyAndGoesWhole) {
  std::filesystem::create_directories(Folder());
  // A leftover index from an earlier packet, which QwkBegin or a later step of Write has to clear
  // away.
  WriteWholeFile(Folder() + "/STALE.NDX", "old");
  QwkControl control;
  control.conferences = {{1, "One"}};
  Write(WrittenPacket{}, control);
  EXPECT_FALSE(std::filesystem::exists(Folder() + "/STALE.NDX"));
  QwkRemoveFolder(Folder());
  EXPECT_FALSE(std::filesystem::exists(Folder()));
}

}  // namespace
