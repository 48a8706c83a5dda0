// Reading REP messages files written by the layout alone, and forming the
// stored message of a reply.
#include <gtest/gtest.h>

#include "rep/RepWriter.h"
#include "rep/Reply.h"

namespace {

// The parser gets the file as a pointer and a byte count, as a packet may hold NULs and is not
// ended by one. Tests that pass no id check against the board ID "MYBBS".
ReplyPacketFault Parse(const std::string& file, std::vector<ReplyMessage>& replies,
                       const char* id = "MYBBS") {
  return ParseReplyPacket(reinterpret_cast<const uint8_t*>(file.data()), file.size(), id, replies);
}

TEST(ReplyPacket, ReadsEveryHeaderFieldAndTurnsQwkLineEndsIntoCr) {
  // 300 is 0x012C, so both bytes of the binary conference field are used. The 0xE9 in the text
  // must survive, since 0xE3 is the byte that becomes a CR.
  RepReply first;
  first.status = '+';
  first.conference = 300;
  first.to = "Sysop Person";
  first.subject = "Re: Meeting";
  first.replyTo = 1234;
  first.text = "Line one\nLine two, longer than nothing \xE9\n\nLast\n";
  RepReply second;
  // The number field is then blank, and 7 can come only from header bytes 123 and 124.
  second.asciiConference = false;  // only the binary field
  second.conference = 7;
  // 301 bytes with the line end fill three text blocks, 384 bytes, and the header makes the count
  // 4. The 83 spaces of padding must not reach the reply's text.
  second.text = std::string(300, 'x') + "\n";
  std::vector<ReplyMessage> replies;
  // The ID block says "mybbs" while the board is "MYBBS": the two are compared without regard to
  // case.
  ASSERT_EQ(Parse(RepMessagesFile("mybbs", {first, second}), replies), ReplyPacketFault::None);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_TRUE(replies[0].isPrivate);
  EXPECT_EQ(replies[0].conference, 300);
  EXPECT_EQ(replies[0].to, "Sysop Person");
  EXPECT_EQ(replies[0].from, "Reader Name");
  EXPECT_EQ(replies[0].subject, "Re: Meeting");
  EXPECT_EQ(replies[0].replyTo, 1234u);
  EXPECT_FALSE(replies[0].killed);
  EXPECT_EQ(replies[0].text, "Line one\rLine two, longer than nothing \xE9\r\rLast\r");
  EXPECT_FALSE(replies[1].isPrivate);
  EXPECT_EQ(replies[1].conference, 7);
  EXPECT_EQ(replies[1].text, std::string(300, 'x') + "\r");
}

TEST(ReplyPacket, StatusBytesThatMeanPrivate) {
  for (char status : std::string(" -+*~`")) {
    SCOPED_TRACE(status);
    RepReply r;
    r.status = status;
    std::vector<ReplyMessage> replies;
    ASSERT_EQ(Parse(RepMessagesFile("MYBBS", {r}), replies), ReplyPacketFault::None);
    EXPECT_EQ(replies[0].isPrivate, status != ' ' && status != '-');
  }
}

TEST(ReplyPacket, TakesTheQwkeLongFieldsAndTheBlankLineAfterThem) {
  RepReply r;
  // The name has 26 characters, so the header loses its last letter; the whole name stands only in
  // the body's "To:" line.
  r.to = "A Very Long Recipient Name";  // cut to 25 in the header
  r.subject = "A subject that is much longer than twenty-five";
  r.from = "Someone Else Entirely Who";
  r.text =
      "To: A Very Long Recipient Name Indeed\nFrom: Someone Else Entirely Who Claims\nSubject: " + r.subject +
      "\n\nThe body.\n";
  std::vector<ReplyMessage> replies;
  ASSERT_EQ(Parse(RepMessagesFile("MYBBS", {r}), replies), ReplyPacketFault::None);
  EXPECT_EQ(replies[0].to, "A Very Long Recipient Name Indeed");
  EXPECT_EQ(replies[0].subject, r.subject);
  // The three long-field lines and one blank line are taken off, so the text starts at the body
  // proper.
  EXPECT_EQ(replies[0].text, "The body.\r");
}

TEST(ReplyPacket, ABodyThatBeginsWithToKeepsItWhenItIsNoLongForm) {
  RepReply r;
  r.to = "Bob";
  // "Bob" fits its field and is not the start of "whom it may concern", so the line is the
  // caller's own text and has to stay.
  r.text = "To: whom it may concern\nHello.\n";
  std::vector<ReplyMessage> replies;
  ASSERT_EQ(Parse(RepMessagesFile("MYBBS", {r}), replies), ReplyPacketFault::None);
  EXPECT_EQ(replies[0].to, "Bob");
  EXPECT_EQ(replies[0].text, "To: whom it may concern\rHello.\r");
}

TEST(ReplyPacket, KilledRepliesAreMarked) {
  RepReply r;
  // Header byte 122 is 0xE2 here instead of the writer's usual 0xE1. The reply is still returned,
  // with its mark, and it is left to PostReply to refuse it.
  r.active = 0xE2;
  std::vector<ReplyMessage> replies;
  ASSERT_EQ(Parse(RepMessagesFile("MYBBS", {r}), replies), ReplyPacketFault::None);
  EXPECT_TRUE(replies[0].killed);
}

TEST(ReplyPacket, DamagedAndForeignPacketsYieldNoReply) {
  RepReply good;
  RepReply pastEnd;
  // A count includes the header, so 3 promises two text blocks where the file has one.
  pastEnd.blockCount = 3;  // one text block only
  RepReply zero;
  zero.blockCount = 0;
  std::string noDigits = RepMessagesFile("MYBBS", {good});
  // 128 steps over the ID block and 116 is the place of the six-byte count field in the first
  // header.
  noDigits.replace(128 + 116, 6, "  x   ");
  std::string cut = RepMessagesFile("MYBBS", {good, good});
  // 128 + 2 * 256 = 640 bytes become 635, which is no multiple of 128.
  cut.resize(cut.size() - 5);
  struct Case {
    const char* name;
    std::string file;
    ReplyPacketFault fault;
  } cases[] = {
      {"another board", RepMessagesFile("OTHER", {good}), ReplyPacketFault::WrongId},
      {"a longer id", RepMessagesFile("MYBBS2", {good}), ReplyPacketFault::WrongId},
      {"count past the end", RepMessagesFile("MYBBS", {good, pastEnd}), ReplyPacketFault::BadBlockCount},
      {"count 0", RepMessagesFile("MYBBS", {zero, good}), ReplyPacketFault::BadBlockCount},
      {"count without digits", noDigits, ReplyPacketFault::BadBlockCount},
      {"cut inside a block", cut, ReplyPacketFault::PartialBlock},
      {"empty", "", ReplyPacketFault::Empty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The vector starts with one element, so finding it empty shows that the parser clears it on a
    // fault. The good reply before a bad count is dropped too: a packet is taken whole or not at
    // all.
    std::vector<ReplyMessage> replies(1);
    EXPECT_EQ(Parse(c.file, replies), c.fault);
    EXPECT_TRUE(replies.empty());
    EXPECT_FALSE(ReplyPacketFaultText(c.fault).empty());
  }
}

TEST(ReplyPacket, AnIdBlockAloneHoldsNoReplies) {
  std::vector<ReplyMessage> replies;
  // The file is 128 bytes long and valid. That differs from a file of no bytes, which is the fault
  // Empty.
  EXPECT_EQ(Parse(RepMessagesFile("MYBBS", {}), replies), ReplyPacketFault::None);
  EXPECT_TRUE(replies.empty());
}

TEST(ReplyMessageForm, NetAddresses) {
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
    // A node of 0 is accepted and a zone of 0 is not; a dot needs a point after it, nothing may
    // follow the address, and 70000 is more than 16 bits hold.
    ASSERT_EQ(ParseNetAddress(c.text, a), c.ok);
    if (c.ok) {
      EXPECT_EQ(NetAddressText(a), c.back);
    }
  }
}

TEST(ReplyMessageForm, FtsDateText) {
  // The result is 19 characters, with two spaces before the time, so it leaves one byte for a NUL
  // in the 20-byte date field of a stored message.
  LocalTime t;
  t.year = 2026, t.month = 12, t.day = 3, t.hour = 9, t.minute = 5, t.second = 7;
  EXPECT_EQ(FtsDateText(t), "03 Dec 26  09:05:07");
}

TEST(ReplyMessageForm, TheCallersTextLosesControlAndRoutingLinesAndForeignOrigins) {
  static const char kHead[] = "\x01MSGID: 9:9/9 deadbeef\rHello\0there\rSEEN-BY: 1/1\r";
  const std::string text =
      std::string(kHead, sizeof kHead - 1) + " * Origin: fake (9:9/9)\r--- my reader\r\r\r";
  // The line starting with 0x01 and the SEEN-BY line go, and the NUL inside "Hello" and "there" is
  // dropped. The star of the foreign origin becomes a plus, the tear line stays, and the run of
  // CRs at the end shrinks to one.
  EXPECT_EQ(CleanReplyText(text), "Hellothere\r + Origin: fake (9:9/9)\r--- my reader\r");
  EXPECT_EQ(CleanReplyText("no line end"), "no line end\r");
}

TEST(ReplyMessageForm, EchoBodyCarriesMsgidTearAndOriginCutTo79) {
  EchoIdentity id;
  ASSERT_TRUE(ParseNetAddress("2:250/10.3", id.address));
  id.tearLine = "Ruckpak 1.00";
  // SiteConfig cuts an origin to 60 characters, but even that would give 11 + 60 + 13 = 84 with
  // this address, so the cut to 79 has to be made here as well.
  id.origin = std::string(100, 'o');
  const std::string body = EchoReplyBody("Text\r", id, 0x1234abcd);
  // " * Origin: " takes 11 characters and " (2:250/10.3)" takes 13, which leaves 55 for the text.
  // The text is what gets shortened, never the address.
  const std::string origin = " * Origin: " + std::string(79 - 11 - 13, 'o') + " (2:250/10.3)\r";
  EXPECT_EQ(body, "\x01MSGID: 2:250/10.3 1234abcd\rText\r--- Ruckpak 1.00\r" + origin);
  EXPECT_EQ(origin.size(), 80u);  // 79 and the CR
}

TEST(ReplyMessageForm, ControlRequests) {
  struct Case {
    const char* to;
    const char* subject;
    ControlRequest request;
  } cases[] = {
      {"RUCKPAK", "ADD", ControlRequest::Add},   {"ruckpak", "drop", ControlRequest::Drop},
      {"Ruckpak", "ADD  ", ControlRequest::Add}, {"RUCKPAK", "RESET", ControlRequest::Unknown},
      {"Someone", "ADD", ControlRequest::None},  {"RUCKPAKS", "ADD", ControlRequest::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.to) + "/" + c.subject);
    ReplyMessage r;
    r.to = c.to;
    r.subject = c.subject;
    // Name and subject match in either case, and spaces after the subject do not count. Unknown is
    // a message to the program with a word it does not know, None is ordinary mail; "RUCKPAKS"
    // shows that the whole name must match.
    EXPECT_EQ(ControlRequestOf(r), c.request);
  }
}

}  // namespace
