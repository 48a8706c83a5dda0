// The capture run into a QWK packet against the same host captured as a text
// file: the same messages by the same rules, the same bodies (kludge and
// SEEN-BY lines left out), the same lastread advance and the same screen;
// the packet read back by the tests' own reader of the format.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "CallerEdit.h"
#include "CaptureHost.h"
#include "capture/CaptureState.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "qwk/QwkReader.h"

namespace {

// One message as the text file shows it, in the form that is compared with the packet's message of
// the same position.
struct TextMessage {
  unsigned number = 0;
  std::string from, to, subject, body;
  bool isPrivate = false;
};

// Returns the rest of the line after the label, or an empty string when the label is absent. On a
// last line without a line feed, substr stops at the end of the block.
std::string FieldAfter(const std::string& block, const std::string& label) {
  size_t at = block.find(label);
  if (at == std::string::npos) return "";
  at += label.size();
  return block.substr(at, block.find('\n', at) - at);
}

// The captured text file's messages, in order, by the layout the text
// capture writes.
std::vector<TextMessage> ReadTextCapture(std::string text) {
  std::string plain;
  for (size_t k = 0; k < text.size(); ++k) {
    // Only the return of a line end is dropped; a lone return inside a body stays and takes part
    // in the comparison.
    if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') continue;
    plain += text[k];
  }
  std::vector<TextMessage> out;
  const std::string start = "\n\nMESSAGE #:   ";
  for (size_t at = plain.find(start); at != std::string::npos;) {
    TextMessage m;
    // stoul stops at the first character that is not a digit, so "121  of 122" gives 121.
    m.number = static_cast<unsigned>(std::stoul(plain.substr(at + start.size())));
    // The first empty line after the date ends the header, and the body starts just past its two
    // line feeds.
    const size_t bodyAt = plain.find("\n\n", plain.find("Date:        ", at)) + 2;
    // The body ends at whichever comes first: the next message, the next area's banner or the
    // closing total. A marker that is not found gives npos, the largest value, and so never wins.
    // The body keeps the line feed of its last line.
    size_t end = std::min(
        {plain.find(start, bodyAt), plain.find("\n\n\n ****", bodyAt), plain.find(" \n\n ---> ", bodyAt)});
    const std::string head = plain.substr(at, bodyAt - at);
    std::string from = FieldAfter(head, "FROM:        ");
    m.isPrivate = from.find("     (PRIVATE)") != std::string::npos;
    // The layout adds tags to the names, and the packet carries the bare names, so the tags are
    // cut off. Without a tag, find gives npos and the whole name stays.
    m.from = from.substr(0, from.find("     (PRIVATE)"));
    m.from = m.from.substr(0, m.from.find(" (reply to #"));
    std::string to = FieldAfter(head, "TO:          ");
    m.to = to.substr(0, to.find("       <<PERSONAL MESSAGE>>"));
    m.subject = FieldAfter(head, "Subject:     ");
    m.body = plain.substr(bodyAt, end - bodyAt);
    out.push_back(m);
    at = plain.find(start, bodyAt);
  }
  return out;
}

struct QwkCaptureTest : CaptureHost {
  std::string start;
  void SetUp() override {
    CaptureHost::SetUp();
    start = CurrentDirectory();
    // The packet folder is made in the working directory, the host's system
    // directory in a run.
    ASSERT_TRUE(ChangeDirectory(dir.path));
  }
  void TearDown() override {
    // The working directory is restored before the fixture's temporary directory goes away.
    ChangeDirectory(start);
    CaptureHost::TearDown();
  }
  std::string Packet(const std::string& name) const { return ReadWholeFile(dir / ("RkpkQwk.000/" + name)); }
};

TEST_F(QwkCaptureTest, ThePacketTakesWhatTheTextFileTakes) {
  WriteHost({Area(3, "Local chatter", true), Area(300, "Far away"), Area(7, "Quiet")});
  SampleMessage m;
  m.from = "Sender Name";
  m.to = "All";
  m.subject = "Kludges and SEEN-BY";
  m.text =
      "\x01MSGID: 1:2/3 12345678\r\x01PID: Tosser\rHello,\rsee you\x8d\nat 8.\r--- tear\r * Origin: A node\r"
      "SEEN-BY: 1/1 2/2\r\x01PATH: 1/1\r";
  m.text += '\0';
  WriteStoredMessage(AreaDir(3), 121, m);
  m.from = "Bartholomew Fitzgerald-Quincey";
  m.to = "CALLER NAME";
  m.subject = "Re: the harbour ferry timetable for the winter months";
  m.replyTo = 121;
  m.text = std::string(100, 'w') + " and a line of more than eighty characters to wrap, once or twice.\r";
  WriteStoredMessage(AreaDir(3), 122, m);
  m = SampleMessage();
  m.from = "Empty Body";
  m.to = "All";
  m.subject = "Nothing said";
  m.text = "";
  WriteStoredMessage(AreaDir(3), 123, m);
  m.from = "Box Drawer";
  m.subject = "CP437";
  m.text.clear();
  for (int c = 0x80; c <= 0xFF; ++c) {
    if (c != 0x8D) m.text += static_cast<char>(c);
  }
  m.text += "\r";
  WriteStoredMessage(AreaDir(3), 124, m);
  // 125 is missing; 126 is longer than the text buffer.
  m.from = "Long Writer";
  m.subject = "Forty thousand";
  m.text.clear();
  while (m.text.size() < 40000) m.text += "Forty thousand bytes of text, cut where the text capture cuts.\r";
  WriteStoredMessage(AreaDir(3), 126, m);
  WriteLastread(AreaDir(3), 2, 120);

  m = SampleMessage();
  m.from = "Far Sender";
  m.to = "Caller Name";
  m.subject = "Private to you";
  m.attributes = 1;
  m.date = "Sun  6 Jan 91 23:05";
  m.text = "Only for you.\r";
  WriteStoredMessage(AreaDir(300), 10, m);
  m.to = "Another Caller";
  m.subject = "Private to another";
  WriteStoredMessage(AreaDir(300), 11, m);
  m.to = "All";
  m.attributes = 0;
  m.subject = "Undated";
  m.date = "sometime";
  WriteStoredMessage(AreaDir(300), 12, m);
  WriteLastread(AreaDir(300), 2, 9);
  Messages(7, 1, 2);
  WriteLastread(AreaDir(7), 2, 2);
  ASSERT_EQ(LoadAreaTable(), 3);

  ConnectCaller();
  ASSERT_EQ(CaptureRun(), 1);
  const std::string textScreen = CallerSaw();
  const uint16_t textCount = gCapture.capturedCount;
  std::vector<int16_t> textAdvance;
  for (AreaEntry& e : gCapture.areaTable) {
    textAdvance.push_back(e.advance);
    e.advance = 0;
    e.updateLastread = 0;
  }
  const std::vector<TextMessage> text = ReadTextCapture(ReadWholeFile(Site().textFileName));
  ASSERT_EQ(text.size(), textCount);
  ASSERT_TRUE(RemoveFile(Site().textFileName));
  EXPECT_FALSE(std::filesystem::exists(dir / "RkpkQwk.000"));

  EditSiteConfig([&](SiteConfig& site) {
    site.qwkId = "HARBOUR";
    site.qwkBoardName = "The Quiet Harbour";
  });
  SetCallerMailFormat(kMailFormatQwk);
  const int64_t before = CalendarTime();
  ASSERT_EQ(CaptureRun(), 1);
  EXPECT_EQ(CallerSaw(), textScreen) << "the caller's screen is the same";
  EXPECT_EQ(gCapture.capturedCount, textCount);
  for (size_t k = 0; k < gCapture.areaTable.size(); ++k) {
    EXPECT_EQ(gCapture.areaTable[k].advance, textAdvance[k]) << gCapture.areaTable[k].number;
  }
  EXPECT_FALSE(std::filesystem::exists(Site().textFileName)) << "no text file beside the packet";
  EXPECT_FALSE(std::filesystem::exists(ThisRun().statsFileName + ".qwk"));

  std::string error;
  const std::vector<ReadQwkMessage> packet = ReadQwkMessages(Packet("MESSAGES.DAT"), error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(packet.size(), text.size());
  std::map<unsigned, unsigned> conferenceOf = {{121, 3}, {122, 3},  {123, 3}, {124, 3},
                                               {126, 3}, {10, 300}, {12, 300}};
  for (size_t k = 0; k < packet.size(); ++k) {
    const ReadQwkMessage& q = packet[k];
    const TextMessage& t = text[k];
    SCOPED_TRACE(t.number);
    EXPECT_EQ(std::stoul(q.numberField), t.number);
    EXPECT_EQ(q.conference, conferenceOf[t.number]);
    EXPECT_EQ(q.From(), t.from);
    EXPECT_EQ(q.To(), t.to);
    EXPECT_EQ(q.Subject(), t.subject);
    EXPECT_EQ(q.status, t.isPrivate ? '+' : ' ');
    std::string body;
    for (const std::string& line : q.body) body += line + "\n";
    // The text file keeps pi (0xE3); in the packet that byte ends a line.
    std::string textBody = t.body;
    std::replace(textBody.begin(), textBody.end(), '\xE3', 'p');
    EXPECT_EQ(body, textBody);
    EXPECT_EQ(body.find('\x01'), std::string::npos);
    EXPECT_EQ(body.find("SEEN-BY"), std::string::npos);
  }
  EXPECT_EQ(packet[0].body.front(), "Hello,");
  EXPECT_EQ(packet[1].replyField, "121     ");
  EXPECT_EQ(packet[2].blockCount, 2) << "an empty message has one blank text block";
  EXPECT_EQ(packet[2].lines, std::vector<std::string>{});
  std::string cp437;
  for (const std::string& line : packet[3].body) cp437 += line + "\n";
  EXPECT_NE(cp437.find("\xE2p\xE4"), std::string::npos) << "pi is written as p, in its line";
  EXPECT_EQ(packet[0].date + " " + packet[0].time, "01-03-91 10:00");
  EXPECT_EQ(packet[5].date + " " + packet[5].time, "01-06-91 23:05");
  const LocalTime now = ToLocalTime(before);
  EXPECT_EQ(packet[6].date, Format("%02d-%02d-%02d", now.month, now.day, now.year % 100))
      << "an unreadable date is the packet's";

  const auto personal = ReadQwkIndex(Packet("PERSONAL.NDX"));
  ASSERT_EQ(personal.size(), 2u);
  EXPECT_EQ(personal[0].record, packet[1].headerRecord);
  EXPECT_EQ(personal[1].record, packet[5].headerRecord);
  EXPECT_EQ(personal[1].conference, 300 & 0xFF);
  EXPECT_EQ(ReadQwkIndex(Packet("300.NDX")).size(), 2u);
  EXPECT_EQ(ReadQwkIndex(Packet("003.NDX")).size(), 5u);
  const ReadQwkControl control = ReadQwkControlFile(Packet("CONTROL.DAT"));
  ASSERT_TRUE(control.wellFormed);
  EXPECT_EQ(control.messageCount, textCount);
  EXPECT_EQ(control.conferences,
            (std::map<unsigned, std::string>{{3, "Local chatter"}, {7, "Quiet"}, {300, "Far away"}}));
  EXPECT_EQ(control.callerName, "CALLER NAME");
  EXPECT_EQ(control.serialAndId, "00000,HARBOUR");
  EXPECT_EQ(control.boardName, "The Quiet Harbour");
  const std::vector<std::string> files = gCapture.qwkPacketFiles;
  EXPECT_EQ(files.size(), 7u)
      << "MESSAGES.DAT, two indexes, PERSONAL.NDX, CONTROL.DAT, DOOR.ID, TOREADER.EXT";
}

// Message numbers are numbers wherever they fall: around 32768 and up to
// 65535 every one is captured in both formats, nothing is "cut short", and
// the pointer reaches the last.
TEST_F(QwkCaptureTest, EveryMessageNumberIsCapturedInBothFormats) {
  WriteHost({Area(5, "High numbers")});
  const std::vector<unsigned> numbers = {32766, 32767, 32768, 32769, 32770, 65530,
                                         65531, 65532, 65533, 65534, 65535};
  for (unsigned n : numbers) Messages(5, n, n);
  for (const bool qwk : {false, true}) {
    SCOPED_TRACE(qwk ? "QWK packet" : "text file");
    EditSiteConfig([&](SiteConfig& site) { site.qwkId = qwk ? "HARBOUR" : ""; });
    SetCallerMailFormat(qwk ? kMailFormatQwk : kMailFormatText);
    EditRunOptions([&](RunOptions& options) { options.updateLastreadPointers = true; });
    WriteLastread(AreaDir(5), 2, 32765);
    ASSERT_EQ(LoadAreaTable(), 1);
    ASSERT_EQ(CaptureRun(), 1);
    EXPECT_EQ(gCapture.capturedCount, numbers.size());
    const AreaEntry& entry = gCapture.areaTable.at(0);
    EXPECT_EQ(entry.startMessage + entry.advance, 65535);
    std::vector<unsigned> taken;
    if (qwk) {
      std::string error;
      for (const ReadQwkMessage& m : ReadQwkMessages(Packet("MESSAGES.DAT"), error))
        taken.push_back(static_cast<unsigned>(std::stoul(m.numberField)));
      EXPECT_EQ(error, "");
      EXPECT_EQ(ReadQwkIndex(Packet("005.NDX")).size(), numbers.size());
    } else {
      for (const TextMessage& m : ReadTextCapture(ReadWholeFile(Site().textFileName)))
        taken.push_back(m.number);
    }
    EXPECT_EQ(taken, numbers);
  }
}

// The caller's own replies stay out of the packet, and the pointer moves
// past them; the text file keeps them.
TEST_F(QwkCaptureTest, TheCallersOwnMessagesStayOutOfThePacket) {
  WriteHost({Area(4, "Replies")});
  Messages(4, 2, 4);
  SampleMessage own;
  own.from = "CALLER NAME";
  own.to = "Sender 2";
  own.subject = "Re: Subject 2";
  own.text = "My own reply.\r";
  WriteStoredMessage(AreaDir(4), 3, own);
  WriteStoredMessage(AreaDir(4), 5, own);
  EditRunOptions([&](RunOptions& options) { options.updateLastreadPointers = true; });
  for (const bool qwk : {false, true}) {
    SCOPED_TRACE(qwk ? "QWK packet" : "text file");
    EditSiteConfig([&](SiteConfig& site) { site.qwkId = qwk ? "HARBOUR" : ""; });
    SetCallerMailFormat(qwk ? kMailFormatQwk : kMailFormatText);
    WriteLastread(AreaDir(4), 2, 1);
    ASSERT_EQ(LoadAreaTable(), 1);
    ASSERT_EQ(CaptureRun(), 1);
    std::vector<unsigned> taken;
    if (qwk) {
      std::string error;
      for (const ReadQwkMessage& m : ReadQwkMessages(Packet("MESSAGES.DAT"), error))
        taken.push_back(static_cast<unsigned>(std::stoul(m.numberField)));
    } else {
      for (const TextMessage& m : ReadTextCapture(ReadWholeFile(Site().textFileName)))
        taken.push_back(m.number);
    }
    EXPECT_EQ(taken, qwk ? std::vector<unsigned>({2, 4}) : std::vector<unsigned>({2, 3, 4, 5}));
    const AreaEntry& entry = gCapture.areaTable.at(0);
    EXPECT_EQ(entry.startMessage + entry.advance, 5) << "past the last message, the caller's own";
  }
}

// The packet lists every area the caller may read, selected or not, and
// TOREADER.EXT gives each its kind and rights and each selected one its
// scan; the scans decide what both formats take.
TEST_F(QwkCaptureTest, EveryReadableAreaIsListedWithItsScanKindAndRights) {
  SampleArea echo = Area(2, "Echo", true);
  SampleArea netmail = Area(3, "Netmail");
  netmail.attributeBits = kAreaNetmailAttribute;
  SampleArea noPrivate = Area(4, "Public only");
  noPrivate.attributeBits = kAreaNoPrivateAttribute;
  SampleArea noPublic = Area(5, "Private only");
  noPublic.attributeBits = kAreaNoPublicAttribute;
  SampleArea closed = Area(6, "Sysops only");
  closed.privilege = 9;
  WriteHost({Area(1, "Local"), echo, netmail, noPrivate, noPublic, closed, Area(7, "Skipped")});
  EditSiteConfig([&](SiteConfig& site) { site.skipAreas = {7}; });
  for (unsigned a : {3u, 4u}) SelectCallerArea(a, false);
  for (unsigned a : {1u, 2u, 5u}) {
    Messages(a, 2, 2, "Caller Name");
    Messages(a, 3, 3, "ALL");
    Messages(a, 4, 4, "Somebody Else");
    WriteLastread(AreaDir(a), 2, 1);
  }
  SetCallerScanMode(1, kScanPersonal);
  SetCallerScanMode(2, kScanPersonalAndAll);
  ASSERT_EQ(LoadAreaTable(), 5);
  for (const bool qwk : {false, true}) {
    SCOPED_TRACE(qwk ? "QWK packet" : "text file");
    EditSiteConfig([&](SiteConfig& site) { site.qwkId = qwk ? "HARBOUR" : ""; });
    SetCallerMailFormat(qwk ? kMailFormatQwk : kMailFormatText);
    ASSERT_EQ(CaptureRun(), 1);
    std::map<unsigned, std::vector<unsigned>> taken;
    if (qwk) {
      std::string error;
      for (const ReadQwkMessage& m : ReadQwkMessages(Packet("MESSAGES.DAT"), error))
        taken[m.conference].push_back(static_cast<unsigned>(std::stoul(m.numberField)));
    } else {
      // The text file's areas follow one another in the table's order.
      const std::vector<TextMessage> text = ReadTextCapture(ReadWholeFile(Site().textFileName));
      unsigned area = 1, last = 0;
      for (const TextMessage& m : text) {
        if (m.number <= last) area = area == 1 ? 2 : 5;
        taken[area].push_back(m.number);
        last = m.number;
      }
    }
    EXPECT_EQ(taken, (std::map<unsigned, std::vector<unsigned>>{{1, {2}}, {2, {2, 3}}, {5, {2, 3, 4}}}));
  }
  const ReadQwkControl control = ReadQwkControlFile(Packet("CONTROL.DAT"));
  ASSERT_TRUE(control.wellFormed);
  EXPECT_EQ(control.conferences,
            (std::map<unsigned, std::string>{
                {1, "Local"}, {2, "Echo"}, {3, "Netmail"}, {4, "Public only"}, {5, "Private only"}}));
  EXPECT_EQ(Packet("TOREADER.EXT"), "AREA 1 pXL\r\nAREA 2 gOER\r\nAREA 3 PNR\r\nAREA 4 OL\r\nAREA 5 aPL\r\n");
  // With the site's network address echomail and netmail take replies.
  EditSiteConfig([&](SiteConfig& site) { site.netAddress = "2:250/10"; });
  ASSERT_EQ(CaptureRun(), 1);
  EXPECT_EQ(Packet("TOREADER.EXT"), "AREA 1 pXL\r\nAREA 2 gOE\r\nAREA 3 PN\r\nAREA 4 OL\r\nAREA 5 aPL\r\n");
}

// MaxPacketSize: what does not fit waits for the next call, and the
// pointers move only over what was packed; a message larger than the whole
// limit still goes, alone, so that it is delivered some day.
TEST_F(QwkCaptureTest, WhatDoesNotFitThePacketWaitsForTheNextCall) {
  WriteHost({Area(1, "One"), Area(2, "Two")});
  Messages(1, 2, 9);
  Messages(2, 2, 3);
  SampleMessage big;
  big.from = "Big Writer";
  big.to = "All";
  big.subject = "Long";
  big.text = std::string(3000, 'x') + "\r";
  WriteStoredMessage(AreaDir(1), 10, big);
  for (unsigned a : {1u, 2u}) WriteLastread(AreaDir(a), 2, 1);
  EditSiteConfig([&](SiteConfig& site) {
    site.qwkId = "HARBOUR";
    site.maxPacketBytes = 1024;
  });
  SetCallerMailFormat(kMailFormatQwk);
  EditRunOptions([&](RunOptions& options) { options.updateLastreadPointers = true; });
  ASSERT_EQ(LoadAreaTable(), 2);
  // The notice and three messages of a header and one text block each fill
  // 896 of the 1024 bytes.
  std::vector<std::vector<unsigned>> calls;
  std::string saw;
  for (int call = 0; call < 5; ++call) {
    // The caller looks at the fourth call's screen, which ends at the limit.
    if (call == 3) ConnectCaller();
    ASSERT_EQ(CaptureRun(), 1);
    if (call == 3) saw = CallerSaw();
    std::string error;
    std::vector<unsigned> taken;
    const std::string messages = Packet("MESSAGES.DAT");
    for (const ReadQwkMessage& m : ReadQwkMessages(messages, error))
      taken.push_back(static_cast<unsigned>(std::stoul(m.numberField)) + 100 * m.conference);
    EXPECT_EQ(error, "");
    if (taken.size() > 1) {
      EXPECT_LE(messages.size(), 1024u);
    }
    calls.push_back(taken);
    // The call delivers: the pointers move as the capture marked them.
    for (AreaEntry& e : gCapture.areaTable) {
      if (e.updateLastread)
        ChangeStartMessage(e.number, static_cast<uint16_t>(e.startMessage + e.advance), false);
    }
  }
  EXPECT_EQ(calls, (std::vector<std::vector<unsigned>>{
                       {102, 103, 104}, {105, 106, 107}, {108, 109}, {110}, {202, 203}}));
  EXPECT_NE(saw.find("Your packet has reached its size limit (1 KB); the rest waits for your next call"),
            std::string::npos)
      << saw;
}

// A message of any length reaches the packet whole, as the text file has it:
// its block count, its index record and the message after it all in place,
// including one written out before its end. A long message that the size
// limit refuses leaves nothing of itself behind.
TEST_F(QwkCaptureTest, ALongMessageReadsWholeInBothFormats) {
  WriteHost({Area(1, "Long")});
  Messages(1, 2, 2);
  SampleMessage m;
  m.from = "Long Writer";
  m.to = "All";
  m.subject = "Sixty-four";
  m.text = SampleMessageText(7, 64 * 1024);
  WriteStoredMessage(AreaDir(1), 3, m);
  m.subject = "Two hundred";
  m.text = SampleMessageText(8, 200 * 1024);
  WriteStoredMessage(AreaDir(1), 4, m);
  Messages(1, 5, 5);
  WriteLastread(AreaDir(1), 2, 1);
  ASSERT_EQ(LoadAreaTable(), 1);
  ASSERT_EQ(CaptureRun(), 1);
  const std::vector<TextMessage> text = ReadTextCapture(ReadWholeFile(Site().textFileName));
  ASSERT_EQ(text.size(), 4u);
  EXPECT_GT(text[2].body.size(), 150000u);

  EditSiteConfig([&](SiteConfig& site) { site.qwkId = "HARBOUR"; });
  SetCallerMailFormat(kMailFormatQwk);
  ASSERT_EQ(CaptureRun(), 1);
  std::string error;
  const std::string bytes = Packet("MESSAGES.DAT");
  const std::vector<ReadQwkMessage> packet = ReadQwkMessages(bytes, error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(packet.size(), 4u);
  const std::vector<ReadQwkIndexRecord> index = ReadQwkIndex(Packet("001.NDX"));
  ASSERT_EQ(index.size(), 4u);
  for (size_t k = 0; k < packet.size(); ++k) {
    SCOPED_TRACE(text[k].number);
    std::string body;
    for (const std::string& line : packet[k].body) body += line + "\n";
    std::string textBody = text[k].body;
    std::replace(textBody.begin(), textBody.end(), '\xE3', 'p');
    EXPECT_TRUE(body == textBody) << body.size() << " / " << textBody.size();
    EXPECT_EQ(index[k].record, packet[k].headerRecord);
    EXPECT_EQ(packet[k].logicalNumber, k + 1);
  }
  EXPECT_EQ(packet[2].subjectField, "Two hundred");

  // The size limit refuses the long message after the first, which was
  // written out in part before its end: the packet holds the first alone,
  // to the byte.
  EditSiteConfig([&](SiteConfig& site) { site.maxPacketBytes = 100 * 1024; });
  WriteLastread(AreaDir(1), 2, 2);
  ASSERT_EQ(LoadAreaTable(), 1);
  ASSERT_EQ(CaptureRun(), 1);
  const std::string limited = Packet("MESSAGES.DAT");
  const std::vector<ReadQwkMessage> first = ReadQwkMessages(limited, error);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].numberField, "3      ");
  EXPECT_EQ(limited.size(), 128u * static_cast<size_t>(1 + first[0].blockCount));
  EXPECT_EQ(ReadQwkIndex(Packet("001.NDX")).size(), 1u);
}

// A stored message whose CHRS kludge names another set reaches the text
// file and the packet in code page 437, its sender and subject too; one
// without the kludge, or with a set the door does not know, as it is
// stored. A long UTF-8 text reads as its code page 437 twin does, with a
// box character across the end of the first read of its file.
TEST_F(QwkCaptureTest, StoredMessagesInOtherSetsArriveInCodePage437) {
  WriteHost({Area(1, "Sets")});
  struct Stored {
    std::string from, subject, text;
    std::string cp437From, cp437Body;
  };
  const std::string rene = "Ren\x82 M\x81ller";
  const Stored stored[] = {
      {rene,
       "Gr\x81\xE1"
       "e",
       "Gr\x81\xE1 \xC4\xC4 caf\x82\r", rene, "Gr\x81\xE1 \xC4\xC4 caf\x82\n"},
      {"Ren\xC3\xA9 M\xC3\xBCller",
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       "\x01MSGID: 1:2/3 0badf00d\r\x01"
       "CHRS: UTF-8 4\rGr\xC3\xBC\xC3\x9F \xE2\x94\x80\xE2\x94\x80 caf\xC3\xA9 \xE2\x82\xAC\r",
       rene, "Gr\x81\xE1 \xC4\xC4 caf\x82 ?\n"},
      {"Ren\xE9 M\xFCller",
       "Gr\xFC\xDF"
       "e",
       "\x01"
       "CHRS: LATIN-1 2\rGr\xFC\xDF caf\xE9 \xA9\r",
       rene, "Gr\x81\xE1 caf\x82 ?\n"},
      {rene,
       "Gr\x81\xE1"
       "e",
       "\x01"
       "CHRS: CP850 2\rGr\x81\xE1 \xC4\xC4 caf\x82 \x9B\xBD\r",
       rene, "Gr\x81\xE1 \xC4\xC4 caf\x82 ?\x9B\n"},
      {"Ren\xC3\xA9",
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       "\x01"
       "CHRS: KOI8-R 2\r\xC3\xA9\r",
       "Ren\xC3\xA9", "\xC3\xA9\n"},
  };
  for (unsigned k = 0; k < std::size(stored); ++k) {
    SampleMessage m;
    m.from = stored[k].from;
    m.to = "All";
    m.subject = stored[k].subject;
    m.text = stored[k].text + std::string(1, '\0');
    WriteStoredMessage(AreaDir(1), 2 + k, m);
  }
  // 7 in UTF-8 and 8 in code page 437, the same characters: the first
  // read of 7 ends inside the box character at 32767.
  std::string utf8 =
      "\x01"
      "CHRS: UTF-8 4\r";
  std::string cp437 =
      "\x01"
      "CHRS: CP437 2\r";
  auto add = [&](const std::string& u, const std::string& c) {
    utf8 += u;
    cp437 += c;
  };
  while (utf8.size() < 32700)
    add("Caf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90 Gr\xC3\xBC\xC3\x9F\r", "Caf\x82 \xC9\xCD Gr\x81\xE1\r");
  add(std::string(32767 - utf8.size(), 'x'), std::string(32767 - utf8.size(), 'x'));
  add("\xE2\x94\x80 after the first read\r", "\xC4 after the first read\r");
  while (utf8.size() < 100000) add("\xC3\xA9t\xC3\xA9 \xE2\x94\x82 \xC3\xB1\r", "\x82t\x82 \xB3 \xA4\r");
  ASSERT_EQ(utf8.substr(32767, 3), "\xE2\x94\x80");
  SampleMessage m;
  m.from = "Long Writer";
  m.to = "All";
  m.subject = "Long";
  m.text = utf8 + std::string(1, '\0');
  WriteStoredMessage(AreaDir(1), 7, m);
  m.text = cp437 + std::string(1, '\0');
  WriteStoredMessage(AreaDir(1), 8, m);
  WriteLastread(AreaDir(1), 2, 1);

  ASSERT_EQ(LoadAreaTable(), 1);
  ASSERT_EQ(CaptureRun(), 1);
  const std::vector<TextMessage> text = ReadTextCapture(ReadWholeFile(Site().textFileName));
  ASSERT_EQ(text.size(), 7u);
  EditSiteConfig([&](SiteConfig& site) { site.qwkId = "HARBOUR"; });
  SetCallerMailFormat(kMailFormatQwk);
  ASSERT_EQ(CaptureRun(), 1);
  std::string error;
  const std::vector<ReadQwkMessage> packet = ReadQwkMessages(Packet("MESSAGES.DAT"), error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(packet.size(), 7u);
  auto bodyOf = [](const ReadQwkMessage& q) {
    std::string body;
    for (const std::string& line : q.body) body += line + "\n";
    return body;
  };
  for (unsigned k = 0; k < std::size(stored); ++k) {
    SCOPED_TRACE(k + 2);
    EXPECT_EQ(text[k].from, stored[k].cp437From);
    EXPECT_EQ(text[k].body, stored[k].cp437Body);
    EXPECT_EQ(packet[k].From(), stored[k].cp437From);
    EXPECT_EQ(bodyOf(packet[k]), stored[k].cp437Body);
  }
  EXPECT_EQ(text[1].subject,
            "Gr\x81\xE1"
            "e");
  EXPECT_EQ(packet[1].Subject(),
            "Gr\x81\xE1"
            "e");
  EXPECT_EQ(text[2].subject,
            "Gr\x81\xE1"
            "e");

  EXPECT_TRUE(text[5].body == text[6].body) << text[5].body.size() << " / " << text[6].body.size();
  EXPECT_NE(text[5].body.find("x\xC4 after the first read\n"), std::string::npos);
  EXPECT_EQ(text[5].body.find('?'), std::string::npos);
  EXPECT_TRUE(bodyOf(packet[5]) == text[6].body);
}

// The sysop's bulletins go into the packet under the names CONTROL.DAT
// gives; one that is missing is left out and its line stays empty.
TEST_F(QwkCaptureTest, BulletinsGoIntoThePacketUnderTheNamesControlDatGives) {
  WriteHost({Area(1, "One")});
  Messages(1, 2, 3);
  WriteLastread(AreaDir(1), 2, 1);
  WriteWholeFile(dir / "welcome.txt", "Welcome aboard.\r\n");
  WriteWholeFile(dir / "news.txt", std::string("News \xE3 of the day.\r\n"));
  EditSiteConfig([&](SiteConfig& site) {
    site.qwkWelcomeFile = "welcome.txt";
    site.qwkNewsFile = "news.txt";
    site.qwkGoodbyeFile = "missing.txt";
    site.qwkId = "HARBOUR";
  });
  SetCallerMailFormat(kMailFormatQwk);
  ASSERT_EQ(LoadAreaTable(), 1);
  ASSERT_EQ(CaptureRun(), 1);
  bool crlf = false;
  const std::vector<std::string> lines = ReadQwkControlLines(Packet("CONTROL.DAT"), crlf);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"WELCOME", "NEWS", ""}));
  EXPECT_EQ(Packet("WELCOME"), "Welcome aboard.\r\n");
  EXPECT_EQ(Packet("NEWS"), std::string("News \xE3 of the day.\r\n"));
  EXPECT_FALSE(std::filesystem::exists(dir / "RkpkQwk.000/GOODBYE"));
  const std::vector<std::string>& files = gCapture.qwkPacketFiles;
  EXPECT_NE(std::find(files.begin(), files.end(), "WELCOME"), files.end());
  EXPECT_NE(std::find(files.begin(), files.end(), "NEWS"), files.end());
}

// The packet holds the same private mail as the captured text file, and its
// files are as private: readable and writable by the door's own user alone.
TEST_F(QwkCaptureTest, EveryFileOfThePacketIsTheDoorsAlone) {
  WriteHost({Area(1, "One"), Area(2, "Two")});
  Messages(1, 2, 4, "Caller Name", 1);
  Messages(2, 2, 3);
  WriteLastread(AreaDir(1), 2, 1);
  WriteLastread(AreaDir(2), 2, 1);
  WriteWholeFile(dir / "welcome.txt", "Welcome aboard.\r\n");
  EditSiteConfig([&](SiteConfig& site) {
    site.qwkWelcomeFile = "welcome.txt";
    site.qwkId = "HARBOUR";
  });
  SetCallerMailFormat(kMailFormatQwk);
  ASSERT_EQ(LoadAreaTable(), 2);
  ASSERT_EQ(CaptureRun(), 1);
  const std::vector<std::string>& files = gCapture.qwkPacketFiles;
  EXPECT_GE(files.size(), 8u)
      << "MESSAGES.DAT, two indexes, PERSONAL.NDX, CONTROL.DAT, DOOR.ID, TOREADER.EXT, WELCOME";
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    const auto permissions = std::filesystem::status(dir / ("RkpkQwk.000/" + name)).permissions();
    EXPECT_EQ(permissions & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

}  // namespace
