// Blue Wave packets from the capture: the packet's name by the board's day
// and the packets the caller was delivered that day, and every record of a
// packet of odd messages as the tests' reader of the format (BwReader.h)
// reads it, with the same messages by the same rules as the QWK packet.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "CallerEdit.h"
#include "CaptureHost.h"
#include "bluewave/BwReader.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "config/SiteConfig.h"
#include "msgbase/MessageBase.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "qwk/QwkReader.h"

namespace {

// Noon of Sunday 3 January 2027 (UTC): the same date in any time zone of
// the test machines.
constexpr int64_t kSundayNoon = 1798977600;
constexpr int32_t kSundayDay = 20821;  // days since 1970

TEST(BlueWavePacketName, TheDigitCountsThePacketsDeliveredThatDay) {
  EditSiteConfig([&](SiteConfig& site) { site.qwkId = "HARBOUR"; });
  SetCurrentCaller(CallerConfigRecord{}, 0);
  ASSERT_EQ(ToLocalTime(kSundayNoon).weekday, 0);
  BlueWavePacketName first = NextBlueWavePacketName(kSundayNoon);
  EXPECT_EQ(first.name, "HARBOUR.SU0") << "a record written before keeps no packet";
  EXPECT_EQ(first.day, kSundayDay);
  EXPECT_EQ(NextBlueWavePacketName(kSundayNoon).name, "HARBOUR.SU0") << "nothing delivered, nothing counted";

  NoteBlueWavePacketDelivered(first.day, first.digit);
  EXPECT_EQ(CallerBlueWaveDay(), kSundayDay);
  EXPECT_EQ(NextBlueWavePacketName(kSundayNoon + 3600).name, "HARBOUR.SU1");
  NoteBlueWavePacketDelivered(kSundayDay, 9);
  EXPECT_EQ(NextBlueWavePacketName(kSundayNoon).name, "HARBOUR.SU0") << "9 wraps to 0";
  const BlueWavePacketName monday = NextBlueWavePacketName(kSundayNoon + 86400);
  EXPECT_EQ(monday.name, "HARBOUR.MO0") << "a new day starts at 0";
  EXPECT_EQ(monday.day, kSundayDay + 1);
}

struct BlueWaveCaptureTest : CaptureHost {
  std::string start;
  void SetUp() override {
    CaptureHost::SetUp();
    start = CurrentDirectory();
    // The packet folder is made in the working directory, the host's system
    // directory in a run.
    ASSERT_TRUE(ChangeDirectory(dir.path));
    EditSiteConfig([](SiteConfig& site) {
      site.qwkId = "HARBOUR";
      site.qwkBoardName = "The Quiet Harbour";
      site.qwkSysopName = "Sample Sysop";
      site.netAddress = "1:234/5";
    });
  }
  void TearDown() override {
    ChangeDirectory(start);
    CaptureHost::TearDown();
  }
  bwread::Packet Read() const { return bwread::ReadPacket(dir / "RkpkQwk.000/", "HARBOUR"); }
};

// Every record of a packet made from odd messages: a 35-character name and
// a 71-character subject, kludges and SEEN-BY lines, an empty text and one
// of 70000 bytes, CP437, private mail for the caller and for another, the
// caller's own message, netmail with its origin, areas above 255, a scan
// of the caller's own mail and an area the caller does not take.
TEST_F(BlueWaveCaptureTest, EveryRecordOfAPacketOfOddMessages) {
  SampleArea netmail = Area(2, "Netmail");
  netmail.attributeBits = kAreaNetmailAttribute;
  netmail.tag = "NETMAIL";
  SampleArea echo = Area(3, "Local chatter", true);
  echo.tag = "A.VERY.LONG.FIDONET.ECHO.TAG";
  WriteHost({netmail, echo, Area(9, "Not taken"), Area(300, "Far away"), Area(700, "Only mine")});
  SelectCallerArea(9, false);
  SetCallerScanMode(700, kScanPersonal);

  SampleMessage m;
  m.from = "Net Sender";
  m.to = "Caller Name";
  m.subject = "Netmail for you";
  m.attributes = 0x0001;
  m.originNet = 250;
  m.originNode = 3;
  m.text = "\x01INTL 1:234/5 2:250/3\r\x01MSGID: 2:250/3 0badf00d\rNetmail text.\r";
  WriteStoredMessage(AreaDir(2), 5, m);
  m.from = "Near Sender";
  m.originNet = 99;
  m.originNode = 1;
  m.text = "No kludges here.\r";
  WriteStoredMessage(AreaDir(2), 6, m);
  WriteLastread(AreaDir(2), 2, 4);

  const std::string kludged =
      "\x01MSGID: 1:2/3 12345678\rHello,\rsee you\x8d\nat 8.\r * Origin: A node\rSEEN-BY: 1/1 2/2\r\x01PATH: "
      "1/1\r";
  m = SampleMessage();
  m.from = "Sender Name";
  m.to = "All";
  m.subject = "Kludges and SEEN-BY";
  m.text = kludged + std::string("\0after the end", 14);
  WriteStoredMessage(AreaDir(3), 121, m);
  const std::string longName = "Bartholomew Q. Longname-Smithersons";
  ASSERT_EQ(longName.size(), 35u);
  const std::string longSubject = "A subject of seventy-one characters, as long as the field can hold it!!";
  ASSERT_EQ(longSubject.size(), 71u);
  m.from = longName;
  m.to = "CALLER NAME";
  m.subject = longSubject;
  m.replyTo = 121;
  m.nextReply = 126;
  m.text = "To you.\r";
  WriteStoredMessage(AreaDir(3), 122, m);
  m = SampleMessage();
  m.from = "Empty Body";
  m.to = "All";
  m.subject = "Nothing said";
  WriteStoredMessage(AreaDir(3), 123, m);
  std::string cp437;
  for (int c = 0x80; c <= 0xFF; ++c) cp437 += static_cast<char>(c);
  m.from = "Box \xC9\xCD\xBB Drawer";
  m.subject = "CP437 \xB0\xB1\xB2";
  m.text = cp437 + "\r";
  WriteStoredMessage(AreaDir(3), 124, m);
  m.from = "Caller Name";
  m.subject = "My own";
  m.text = "Mine.\r";
  WriteStoredMessage(AreaDir(3), 125, m);
  std::string big;
  while (big.size() < 70000) big += "Seventy thousand bytes of text, in more pieces than one read gives.\r";
  m.from = "Long Writer";
  m.subject = "Seventy thousand";
  m.text = big;
  WriteStoredMessage(AreaDir(3), 126, m);
  WriteLastread(AreaDir(3), 2, 120);

  m = SampleMessage();
  m.from = "Far Sender";
  m.to = "Caller Name";
  m.subject = "Private to you";
  m.attributes = 0x0001;
  m.text = "Only for you.\r";
  WriteStoredMessage(AreaDir(300), 10, m);
  m.to = "Another Caller";
  m.subject = "Private to another";
  WriteStoredMessage(AreaDir(300), 11, m);
  m.to = "All";
  m.subject = "Local and with a receipt asked";
  m.attributes = 0x1100;  // local; bit 12 means something else in a packet
  WriteStoredMessage(AreaDir(300), 12, m);
  WriteLastread(AreaDir(300), 2, 9);
  Messages(700, 1, 1, "All");
  Messages(700, 2, 2, "Caller Name");
  WriteLastread(AreaDir(700), 2, 0);
  Messages(9, 1, 1);
  WriteLastread(AreaDir(9), 2, 0);
  ASSERT_EQ(LoadAreaTable(), 5);
  EditRunOptions([&](RunOptions& options) { options.updateLastreadPointers = true; });

  // The QWK packet of the same host: the messages and pointer moves the Blue
  // Wave packet must match.
  SetCallerMailFormat(kMailFormatQwk);
  ASSERT_EQ(CaptureRun(), 1);
  std::map<unsigned, std::vector<unsigned>> qwkTaken;
  std::string error;
  for (const ReadQwkMessage& q : ReadQwkMessages(ReadWholeFile(dir / "RkpkQwk.000/MESSAGES.DAT"), error))
    qwkTaken[q.conference].push_back(static_cast<unsigned>(std::stoul(q.numberField)));
  std::vector<uint16_t> qwkAdvance;
  for (AreaEntry& e : gCapture.areaTable) {
    qwkAdvance.push_back(e.advance);
    e.advance = 0;
    e.updateLastread = 0;
  }
  const uint16_t qwkCount = gCapture.capturedCount;

  SetCallerMailFormat(kMailFormatBlueWave);
  ASSERT_EQ(CaptureRun(), 1);
  EXPECT_EQ(gCapture.capturedCount, qwkCount);
  for (size_t k = 0; k < gCapture.areaTable.size(); ++k)
    EXPECT_EQ(gCapture.areaTable[k].advance, qwkAdvance[k]) << gCapture.areaTable[k].number;
  EXPECT_EQ(QwkPacketFiles(),
            (std::vector<std::string>{"HARBOUR.FTI", "HARBOUR.DAT", "HARBOUR.MIX", "HARBOUR.INF"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "RkpkQwk.000/MESSAGES.DAT"))
      << "the folder holds this packet only";

  const bwread::Packet p = Read();
  ASSERT_EQ(p.why, "");
  const bwread::Inf& inf = p.inf;
  EXPECT_EQ(inf.version, 3u);
  EXPECT_EQ(inf.login, "Caller Name");
  EXPECT_EQ(inf.alias, "");
  EXPECT_EQ(inf.sysop, "Sample Sysop");
  EXPECT_EQ(inf.system, "The Quiet Harbour");
  EXPECT_EQ(inf.packetId, "HARBOUR");
  EXPECT_EQ(inf.zone, 1u);
  EXPECT_EQ(inf.net, 234u);
  EXPECT_EQ(inf.node, 5u);
  EXPECT_EQ(inf.point, 0u);
  EXPECT_EQ(inf.controlFlags, 0x0002u) << "offline configuration taken, no file requests";
  EXPECT_EQ(inf.userFlags, 0x0010u) << "the caller's own messages are left out";
  EXPECT_EQ(inf.netmailFlags, 0u);
  EXPECT_EQ(inf.headerLength, 1230u);
  EXPECT_EQ(inf.areaLength, 80u);
  EXPECT_EQ(inf.mixLength, 14u);
  EXPECT_EQ(inf.ftiLength, 186u);
  EXPECT_EQ(inf.usesUpl, 1u);
  EXPECT_EQ(inf.fromToLength, 35u);
  EXPECT_EQ(inf.subjectLength, 71u);
  EXPECT_TRUE(inf.readerFiles.empty());
  EXPECT_TRUE(inf.reservedZero);

  // Every area the caller may read, in ascending number; the echo tag cut
  // to 20 characters; the caller's scan on the selected ones.
  struct AreaRow {
    const char* number;
    const char* tag;
    const char* title;
    unsigned flags;
  };
  const AreaRow areas[] = {
      {"2", "NETMAIL", "Netmail", 0x0001 | 0x0008 | 0x0010 | 0x0020 | 0x0080},
      {"3", "A.VERY.LONG.FIDONET.", "Local chatter", 0x0001 | 0x0008 | 0x0020 | 0x0040},
      {"9", "9", "Not taken", 0x0020},
      {"300", "300", "Far away", 0x0001 | 0x0020},
      {"700", "700", "Only mine", 0x0001 | 0x0020 | 0x1000},
  };
  ASSERT_EQ(inf.areas.size(), std::size(areas));
  for (size_t k = 0; k < inf.areas.size(); ++k) {
    SCOPED_TRACE(areas[k].number);
    EXPECT_EQ(inf.areas[k].number, areas[k].number);
    EXPECT_EQ(inf.areas[k].tag, areas[k].tag);
    EXPECT_EQ(inf.areas[k].title, areas[k].title);
    EXPECT_EQ(inf.areas[k].flags, areas[k].flags);
    EXPECT_EQ(inf.areas[k].networkType, 0u);
    EXPECT_TRUE(inf.areas[k].padded);
  }

  // The messages, area by area in the list's order.
  struct Row {
    unsigned area, number;
    std::string from, to, subject, text;
    unsigned flags, replyTo, replyAt, zone, net, node;
  };
  const std::string date = "03 Jan 91  10:00:00";
  const std::vector<Row> rows = {
      {2, 5, "Net Sender", "Caller Name", "Netmail for you",
       "\x01INTL 1:234/5 2:250/3\r\x01MSGID: 2:250/3 0badf00d\rNetmail text.\r", 1, 0, 0, 2, 250, 3},
      {2, 6, "Near Sender", "Caller Name", "Netmail for you", "No kludges here.\r", 1, 0, 0, 1, 99, 1},
      {3, 121, "Sender Name", "All", "Kludges and SEEN-BY",
       "\x01MSGID: 1:2/3 12345678\rHello,\rsee you\x8d\nat 8.\r * Origin: A node\r\x01SEEN-BY: 1/1 "
       "2/2\r\x01PATH: 1/1\r",
       0, 0, 0, 0, 0, 0},
      {3, 122, longName, "CALLER NAME", longSubject, "To you.\r", 0, 121, 126, 0, 0, 0},
      {3, 123, "Empty Body", "All", "Nothing said", "", 0, 0, 0, 0, 0, 0},
      {3, 124, "Box \xC9\xCD\xBB Drawer", "All", "CP437 \xB0\xB1\xB2", cp437 + "\r", 0, 0, 0, 0, 0, 0},
      {3, 126, "Long Writer", "All", "Seventy thousand", big, 0, 0, 0, 0, 0, 0},
      {300, 10, "Far Sender", "Caller Name", "Private to you", "Only for you.\r", 1, 0, 0, 0, 0, 0},
      {300, 12, "Far Sender", "All", "Local and with a receipt asked", "Only for you.\r", 0x0100, 0, 0, 0, 0,
       0},
      {700, 2, "Sender 2", "Caller Name", "Subject 2", "Text of message 2.\r", 0, 0, 0, 0, 0, 0},
  };
  ASSERT_EQ(p.messages.size(), rows.size());
  std::map<unsigned, std::vector<unsigned>> taken;
  unsigned long offset = 0;
  for (size_t k = 0; k < rows.size(); ++k) {
    const bwread::Message& got = p.messages[k];
    const Row& want = rows[k];
    SCOPED_TRACE(want.number);
    taken[want.area].push_back(got.number);
    EXPECT_EQ(got.number, want.number);
    EXPECT_EQ(got.from, want.from);
    EXPECT_EQ(got.to, want.to);
    EXPECT_EQ(got.subject, want.subject);
    EXPECT_EQ(got.date, date);
    EXPECT_TRUE(got.text == want.text) << got.text.size() << " / " << want.text.size();
    EXPECT_EQ(got.flags, want.flags);
    EXPECT_EQ(got.replyTo, want.replyTo);
    EXPECT_EQ(got.replyAt, want.replyAt);
    EXPECT_EQ(got.originZone, want.zone);
    EXPECT_EQ(got.originNet, want.net);
    EXPECT_EQ(got.originNode, want.node);
    EXPECT_TRUE(got.padded);
    // Each text behind its leading space, back to back.
    EXPECT_TRUE(got.leadingSpace);
    EXPECT_EQ(got.textOffset, offset);
    offset += got.textLength;
  }
  EXPECT_EQ(offset, p.datSize);
  EXPECT_EQ(taken, qwkTaken) << "the same messages as the QWK packet";

  // One MIX record for every selected area, in the list's order, with the
  // personal counts and where each area's records start.
  struct MixRow {
    const char* area;
    unsigned total, personal;
    unsigned long first;
  };
  const MixRow mix[] = {{"2", 2, 2, 0}, {"3", 5, 1, 2}, {"300", 2, 1, 7}, {"700", 1, 1, 9}};
  ASSERT_EQ(p.mix.size(), std::size(mix));
  for (size_t k = 0; k < p.mix.size(); ++k) {
    SCOPED_TRACE(mix[k].area);
    EXPECT_EQ(p.mix[k].area, mix[k].area);
    EXPECT_EQ(p.mix[k].total, mix[k].total);
    EXPECT_EQ(p.mix[k].personal, mix[k].personal);
    EXPECT_EQ(p.mix[k].ftiOffset, mix[k].first * 186);
  }
}

// The texts reach the packet in code page 437, as every writer takes them,
// and the CHRS kludge the packet keeps for the reader says so; the files
// hold private mail and are the door's alone; a bulletin goes in under the
// name the INF gives.
TEST_F(BlueWaveCaptureTest, TextsInOtherSetsArriveAsCodePage437InFilesOfTheDoorsOwn) {
  WriteHost({Area(1, "Sets")});
  SampleMessage m;
  m.from = "Ren\xC3\xA9 M\xC3\xBCller";
  m.to = "Caller Name";
  m.subject =
      "Gr\xC3\xBC\xC3\x9F"
      "e";
  m.attributes = 0x0001;
  m.text =
      "\x01MSGID: 1:2/3 0badf00d\r\x01"
      "CHRS: UTF-8 4\rcaf\xC3\xA9 \xE2\x94\x80\r";
  WriteStoredMessage(AreaDir(1), 2, m);
  m.from = "Plain Sender";
  m.subject = "Already 437";
  m.text =
      "\x01"
      "CHRS: IBMPC 2\rcaf\x82\r";
  WriteStoredMessage(AreaDir(1), 3, m);
  WriteLastread(AreaDir(1), 2, 1);
  WriteWholeFile(dir / "welcome.txt", "Welcome aboard.\r\n");
  EditSiteConfig([&](SiteConfig& site) { site.qwkWelcomeFile = "welcome.txt"; });
  SetCallerMailFormat(kMailFormatBlueWave);
  ASSERT_EQ(LoadAreaTable(), 1);
  ASSERT_EQ(CaptureRun(), 1);
  const bwread::Packet p = Read();
  ASSERT_EQ(p.why, "");
  ASSERT_EQ(p.messages.size(), 2u);
  EXPECT_EQ(p.messages[0].from, "Ren\x82 M\x81ller");
  EXPECT_EQ(p.messages[0].subject,
            "Gr\x81\xE1"
            "e");
  EXPECT_EQ(p.messages[0].text,
            "\x01MSGID: 1:2/3 0badf00d\r\x01"
            "CHRS: CP437 2\rcaf\x82 \xC4\r");
  EXPECT_EQ(p.messages[1].text,
            "\x01"
            "CHRS: IBMPC 2\rcaf\x82\r")
      << "a text in code page 437 as it is stored";
  EXPECT_EQ(p.inf.readerFiles, std::vector<std::string>{"WELCOME"});
  EXPECT_EQ(ReadWholeFile(dir / "RkpkQwk.000/WELCOME"), "Welcome aboard.\r\n");
  ASSERT_EQ(QwkPacketFiles().size(), 5u);
  for (const std::string& name : QwkPacketFiles()) {
    SCOPED_TRACE(name);
    const auto permissions = std::filesystem::status(dir / ("RkpkQwk.000/" + name)).permissions();
    EXPECT_EQ(permissions & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

// MaxPacketSize holds ID.DAT to its size: what does not fit waits for the
// next call and the pointer moves only over what was packed, and a
// selected area with nothing new keeps its MIX record.
TEST_F(BlueWaveCaptureTest, WhatDoesNotFitThePacketWaitsForTheNextCall) {
  WriteHost({Area(1, "One"), Area(2, "Two")});
  SampleMessage m;
  m.from = "Writer";
  m.to = "All";
  m.subject = "Half a kilobyte";
  m.text = std::string(499, 'x') + "\r";
  for (unsigned n = 2; n <= 4; ++n) WriteStoredMessage(AreaDir(1), n, m);
  WriteLastread(AreaDir(1), 2, 1);
  Messages(2, 1, 1);
  WriteLastread(AreaDir(2), 2, 1);
  EditSiteConfig([](SiteConfig& site) { site.maxPacketBytes = 1024; });
  SetCallerMailFormat(kMailFormatBlueWave);
  EditRunOptions([&](RunOptions& options) { options.updateLastreadPointers = true; });
  ASSERT_EQ(LoadAreaTable(), 2);
  ConnectCaller();
  ASSERT_EQ(CaptureRun(), 1);
  EXPECT_NE(
      CallerSaw().find("Your packet has reached its size limit (1 KB); the rest waits for your next call"),
      std::string::npos);
  bwread::Packet p = Read();
  ASSERT_EQ(p.messages.size(), 2u);
  EXPECT_EQ(p.messages[1].number, 3u);
  EXPECT_LE(p.datSize, 1024u);
  const AreaEntry& entry = gCapture.areaTable.at(0);
  EXPECT_EQ(entry.startMessage + entry.advance, 3);
  ASSERT_EQ(p.mix.size(), 2u);
  EXPECT_EQ(p.mix[0].total, 2u);
  EXPECT_EQ(p.mix[1].area, "2");
  EXPECT_EQ(p.mix[1].total, 0u);
  EXPECT_EQ(p.mix[1].ftiOffset, 2u * 186);
}

}  // namespace
