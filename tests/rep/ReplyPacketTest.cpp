// Reading REP messages files written by the layout alone, and forming the
// stored message of a reply.
#include <gtest/gtest.h>

#include "rep/RepWriter.h"
#include "rep/Reply.h"

namespace {

// Passes the string's size separately, so NUL bytes inside a packet reach the parser instead of
// ending it. The expected board id defaults to MYBBS; tests for a foreign packet change the id
// inside the file and leave this argument alone.
ReplyPacketFault Parse(const std::string& file, std::vector<ReplyMessage>& replies,
                       const char* id = "MYBBS") {
  return ParseReplyPacket(reinterpret_cast<const uint8_t*>(file.data()), file.size(), id, replies);
}

TEST(ReplyPacket, ReadsEveryHeaderFieldAndTurnsQwkLineEndsIntoCr) {
  RepReply first;
  first.status = '+';
  first.conference = 300;
  first.to = "Sysop Person";
  first.subject = "Re: Meeting";
  first.replyTo = 1234;
  first.text = "Line one\nLine two, longer than nothing \xE9\n\nLast\n";
  RepReply second;
  second.asciiConference = false;  // only the binary field
  second.conference = 7;
  // With its line end this text is 301 bytes, so it needs three 128-byte blocks (384 bytes). The
  // check on replies[1].text therefore also shows that blocks are joined without a seam and that
  // the 83 bytes of fill are removed.
  second.text = std::string(300, 'x') + "\n";
  std::vector<ReplyMessage> replies;
  // The file carries the id in lower case while Parse expects MYBBS, so the None result also shows
  // that the id is compared without regard to case.
  ASSERT_EQ(Parse(RepMessagesFile("mybbs", {first, second}), replies), ReplyPacketFault::None);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_TRUE(replies[0].isPrivate);
  EXPECT_EQ(replies[0].conference, 300);
  EXPECT_EQ(replies[0].to, "Sysop Person");
  EXPECT_EQ(replies[0].from, "Reader Name");
  EXPECT_EQ(replies[0].subject, "Re: Meeting");
  EXPECT_EQ(replies[0].replyTo, 1234u);
  EXPECT_FALSE(replies[0].killed);
  // Each line end becomes one CR, so the empty line shows up as two CRs in a row. The byte 0xE9
  // must come through unchanged: the parser does no character-set conversion.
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
    // Of the six status bytes tried, a space and '-' are public; '+', '*', '~' and '`' are
    // private.
    EXPECT_EQ(replies[0].isPrivate, status != ' ' && status != '-');
  }
}

TEST(ReplyPacket, TakesTheQwkeLongFieldsAndTheBlankLineAfterThem) {
  RepReply r;
  // The name has 26 characters, so the header holds "A Very Long Recipient Nam". The To line in
  // the text starts with exactly those 25 characters, which is what lets it count as the long form
  // of the same name.
  r.to = "A Very Long Recipient Name";  // cut to 25 in the header
  r.subject = "A subject that is much longer than twenty-five";
  r.from = "Someone Else Entirely Who";
  // Three field lines and one blank line come before the body. All four must be consumed, because
  // the expected text starts directly at "The body." with no leading CR.
  r.text =
      "To: A Very Long Recipient Name Indeed\nFrom: Someone Else Entirely Who Claims\nSubject: " + r.subject +
      "\n\nThe body.\n";
  std::vector<ReplyMessage> replies;
  ASSERT_EQ(Parse(RepMessagesFile("MYBBS", {r}), replies), ReplyPacketFault::None);
  EXPECT_EQ(replies[0].to, "A Very Long Recipient Name Indeed");
  EXPECT_EQ(replies[0].subject, r.subject);
  EXPECT_EQ(replies[0].text, "The body.\r");
}

// A From line is the reader's claim about the sender: one that differs
// from the header's (MultiMail writes the long name there) is still a long
// form, and the To and Subject lines after it are taken.
TEST(ReplyPacket, AFromLineNeverStopsTheLongFieldsAfterIt) {
  RepReply r;
  r.to = "Short To";
  r.subject = "Short subject";
  // This name has nothing in common with the From line in the text. If From were held to the
  // prefix rule that To and Subject follow, parsing would stop there and the two lines after it
  // would end up in the body.
  r.from = "READER NAME";
  r.text =
      "From: Quite Another Person\nTo: Short To, the long form\nSubject: Short subject and more words "
      "than fit\n\nBody.\n";
  std::vector<ReplyMessage> replies;
  ASSERT_EQ(Parse(RepMessagesFile("MYBBS", {r}), replies), ReplyPacketFault::None);
  EXPECT_EQ(replies[0].to, "Short To, the long form");
  EXPECT_EQ(replies[0].subject, "Short subject and more words than fit");
  EXPECT_EQ(replies[0].text, "Body.\r");
  // The test sets neither date nor time, so these are the defaults the packet writer put in the
  // header. They are expected back as raw text; turning them into a time is left to
  // ReplyWrittenTime.
  EXPECT_EQ(replies[0].date, "01-02-91");
  EXPECT_EQ(replies[0].time, "11:16");
}

TEST(ReplyPacket, ABodyThatBeginsWithToKeepsItWhenItIsNoLongForm) {
  RepReply r;
  // "whom it may concern" does not begin with "Bob", so the To line in the text is not a
  // continuation of the header field. It stays in the body as the caller's own words, and the
  // header's name stands.
  r.to = "Bob";
  r.text = "To: whom it may concern\nHello.\n";
  std::vector<ReplyMessage> replies;
  ASSERT_EQ(Parse(RepMessagesFile("MYBBS", {r}), replies), ReplyPacketFault::None);
  EXPECT_EQ(replies[0].to, "Bob");
  EXPECT_EQ(replies[0].text, "To: whom it may concern\rHello.\r");
}

TEST(ReplyPacket, KilledRepliesAreMarked) {
  RepReply r;
  // A reply with this active byte is still returned, only flagged. Dropping it in the parser would
  // leave PostReply no chance to report the Killed outcome for it.
  r.active = 0xE2;
  std::vector<ReplyMessage> replies;
  ASSERT_EQ(Parse(RepMessagesFile("MYBBS", {r}), replies), ReplyPacketFault::None);
  EXPECT_TRUE(replies[0].killed);
}

TEST(ReplyPacket, DamagedAndForeignPacketsYieldNoReply) {
  RepReply good;
  RepReply pastEnd;
  // A block count includes the header block, so 3 claims a header and two text blocks where the
  // file has a header and one.
  pastEnd.blockCount = 3;  // one text block only
  RepReply zero;
  zero.blockCount = 0;
  std::string noDigits = RepMessagesFile("MYBBS", {good});
  // Skips the 128-byte id block, then overwrites the six-character block count at offset 116 of
  // the first reply's header. The replacement is also six characters long, so nothing after it
  // shifts.
  noDigits.replace(128 + 116, 6, "  x   ");
  std::string cut = RepMessagesFile("MYBBS", {good, good});
  // Removing 5 bytes leaves the last text block with 123, so the second reply's count reaches past
  // the end of the file although its header is whole.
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
      {"cut inside a block", cut, ReplyPacketFault::BadBlockCount},
      {"a reply after padding",
       RepMessagesFile("MYBBS", {good}) + std::string(128, '\x1A') +
           RepMessagesFile("MYBBS", {good}).substr(128),
       ReplyPacketFault::BadBlockCount},
      {"empty", "", ReplyPacketFault::Empty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with one element in the vector, so the empty check below proves that a failed parse
    // clears what the caller passed in.
    std::vector<ReplyMessage> replies(1);
    EXPECT_EQ(Parse(c.file, replies), c.fault);
    // Several cases begin with a sound reply and fail at a later one. Nothing may be kept even
    // then: a packet is taken whole or not at all.
    EXPECT_TRUE(replies.empty());
    EXPECT_FALSE(ReplyPacketFaultText(c.fault).empty());
  }
}

// Readers pad the file: a Ctrl-Z block, a block cut short, blank blocks.
TEST(ReplyPacket, PaddingAfterTheLastReplyIsNoDamage) {
  RepReply good;
  good.text = "Kept.\n";
  const std::string file = RepMessagesFile("MYBBS", {good, good});
  // The sizes are 1, 127, 168, 256 and 128 bytes, so padding is tried both as whole blocks and as
  // a short tail. Compare the "a reply after padding" case above: once padding has begun, a
  // further reply is damage.
  for (const std::string& padding :
       {std::string(1, '\x1A'), std::string(127, '\x1A'), std::string(128, '\x1A') + std::string(40, ' '),
        std::string(256, ' '), std::string(128, '\0')}) {
    SCOPED_TRACE(padding.size());
    std::vector<ReplyMessage> replies;
    ASSERT_EQ(Parse(file + padding, replies), ReplyPacketFault::None);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].text, "Kept.\r");
  }
}

TEST(ReplyPacket, AnIdBlockAloneHoldsNoReplies) {
  std::vector<ReplyMessage> replies;
  // An id block with nothing after it is a valid packet with zero replies, unlike a file of zero
  // bytes, which gives the Empty fault.
  EXPECT_EQ(Parse(RepMessagesFile("MYBBS", {}), replies), ReplyPacketFault::None);
  EXPECT_TRUE(replies.empty());
}

TEST(ReplyMessageForm, FtsDateText) {
  LocalTime t;
  t.year = 2026, t.month = 12, t.day = 3, t.hour = 9, t.minute = 5, t.second = 7;
  // Day, hour, minute and second are padded to two digits, the year is cut to two, and two spaces
  // stand before the time. That makes 19 characters, which with a closing NUL fills the 20-byte
  // date field of a stored message.
  EXPECT_EQ(FtsDateText(t), "03 Dec 26  09:05:07");
}

TEST(ReplyMessageForm, TheCallersTextLosesControlAndRoutingLinesAndForeignOrigins) {
  // The array keeps the NUL inside "Hello\0there"; building the string with sizeof minus 1 drops
  // just the terminator the compiler adds.
  static const char kHead[] = "\x01MSGID: 9:9/9 deadbeef\rHello\0there\rSEEN-BY: 1/1\r";
  const std::string text =
      std::string(kHead, sizeof kHead - 1) + " * Origin: fake (9:9/9)\r--- my reader\r\r\r";
  // The 0x01 line and the SEEN-BY line vanish whole, and the NUL vanishes without splitting its
  // line. The Origin line is kept but its '*' becomes '+', so it no longer reads as a real one.
  // The tear line stays, and the run of CRs at the end shrinks to one.
  EXPECT_EQ(CleanReplyText(text), "Hellothere\r + Origin: fake (9:9/9)\r--- my reader\r");
  EXPECT_EQ(CleanReplyText("no line end"), "no line end\r");
}

// Deduces the literal's length from its array type, so a text that starts with or contains NULs is
// kept whole. Constructing a std::string from a plain pointer would stop at the first NUL.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// A NUL or a 0x01 in front of a control or routing line must not hide it:
// they go first, and the line is judged as the tosser would see it.
TEST(ReplyMessageForm, HiddenControlAndRoutingLinesAreDroppedToo) {
  struct Case {
    std::string text;
    std::string clean;
  } cases[] = {
      {Bytes("\0\x01MSGID: 1:1/1 12345678\rok\r"), "ok\r"},
      {Bytes("\0\x01INTL 1:1/1 2:2/2\rok\r"), "ok\r"},
      {Bytes("\0SEEN-BY: 1/1 2/2\rok\r"), "ok\r"},
      {Bytes("\0\0\0\x01PATH: 1/1\rok\r"), "ok\r"},
      {"S\x01"
       "EEN-BY: 1/1\rok\r",
       "ok\r"},
      {"mid\x01line\rok\r", "midline\rok\r"},
      {"text\x8DSEEN-BY: 1/1\rok\r", "text\rok\r"},
      {"caf\x82 ok\r", "caf\x82 ok\r"},
  };
  // In the split "S\x01" case the line becomes SEEN-BY once the 0x01 is gone, and must then be
  // dropped. The byte 0x8D counts as a line end, which exposes the SEEN-BY behind it, while 0x82
  // is an ordinary letter and stays.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clean);
    const std::string clean = CleanReplyText(c.text);
    EXPECT_EQ(clean, c.clean);
    EXPECT_EQ(clean.find('\0'), std::string::npos);
    EXPECT_EQ(clean.find('\x01'), std::string::npos);
  }
}

TEST(ReplyMessageForm, HeaderFieldsLoseTheirControlCharacters) {
  // Each control character, DEL included, becomes one '?', so the length stays the same. A CR LF
  // can then no longer start a line of its own, such as a second FROM, when the field is shown.
  // Bytes from 0x80 up pass, as 0xE9 does here.
  EXPECT_EQ(StorableFieldText("Re: hi\r\nFROM: Sysop\x1B[2J\x7F\xE9"), "Re: hi??FROM: Sysop?[2J?\xE9");
}

TEST(ReplyMessageForm, TheWrittenTimeWhenItIsBelievable) {
  // The latest acceptable moment is 4 January 2027, 07:00, and it is inclusive: 07:00 passes and
  // 07:01 fails. Two-digit years from 80 on belong to the 1900s and lower ones to the 2000s, so 80
  // gives 1980 and 79 gives 2079.
  LocalTime latest;
  latest.year = 2027, latest.month = 1, latest.day = 4, latest.hour = 7, latest.minute = 0;
  struct Case {
    const char* date;
    const char* time;
    bool ok;
    const char* fts;
  } cases[] = {
      {"01-02-91", "11:16", true, "02 Jan 91  11:16:00"},
      {"12-31-79", "23:59", false, ""},  // 2079: far ahead
      {"01-01-80", "00:00", true, "01 Jan 80  00:00:00"},
      {"01-04-27", "07:00", true, "04 Jan 27  07:00:00"},
      {"01-04-27", "07:01", false, ""},  // past the latest
      {"02-29-24", "10:00", true, "29 Feb 24  10:00:00"},
      {"02-29-23", "10:00", false, ""},
      {"13-01-91", "10:00", false, ""},
      {"04-31-91", "10:00", false, ""},
      {"01-02-91", "24:00", false, ""},
      {"1-2-91  ", "11:16", false, ""},
      {"        ", "     ", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.time);
    LocalTime t;
    ASSERT_EQ(ReplyWrittenTime(c.date, c.time, latest, t), c.ok);
    if (c.ok) {
      EXPECT_EQ(FtsDateText(t), c.fts);
    }
  }
}

TEST(ReplyMessageForm, BodyControlLinesInOrderAndOneTearLine) {
  ReplyBodyForm echo;
  ASSERT_TRUE(ParseNetAddress("2:250/10.3", echo.address));
  echo.msgid = true;
  echo.serial = 0x1234abcd;
  echo.replyId = "1:2/3 0badf00d";
  echo.program = "Ruckpak 1.00";
  echo.echo = true;
  echo.tearLine = "Ruckpak 1.00";
  echo.origin = std::string(100, 'o');
  // " * Origin: " takes 11 characters and " (2:250/10.3)" takes 13, which leaves 55 of the 79 for
  // the text. The origin text is what gets shortened, from 100 to 55 characters; the address has
  // to survive whole.
  const std::string origin = " * Origin: " + std::string(79 - 11 - 13, 'o') + " (2:250/10.3)\r";
  EXPECT_EQ(origin.size(), 80u);  // 79 and the CR
  EXPECT_EQ(ComposeReplyBody("Text\r", echo),
            "\x01MSGID: 2:250/10.3 1234abcd\r\x01REPLY: 1:2/3 0badf00d\r\x01PID: Ruckpak 1.00\rText\r"
            "--- Ruckpak 1.00\r" +
                origin);
  // The reader's own tear line stays the only one; 8-bit text says its set.
  EXPECT_EQ(ComposeReplyBody("Gr\x81\xE1\r--- MultiMail/Linux\r", echo),
            "\x01MSGID: 2:250/10.3 1234abcd\r\x01REPLY: 1:2/3 0badf00d\r\x01"
            "CHRS: CP437 2\r\x01PID: Ruckpak "
            "1.00\rGr\x81\xE1\r--- MultiMail/Linux\r" +
                origin);
  // A name or subject in 8-bit characters is covered as well.
  ReplyBodyForm local;
  local.eightBitHeader = true;
  // The body is plain ASCII, so the CHRS line comes from the header flag alone. No serial, program
  // or echo setting is given, and so no MSGID, PID, tear or Origin line appears.
  EXPECT_EQ(ComposeReplyBody("plain\r", local),
            "\x01"
            "CHRS: CP437 2\rplain\r");
  // Three dashes alone make a tear line, more than three in a row do not, and the line must be the
  // last one of the text.
  EXPECT_TRUE(EndsWithTearLine("a\r---\r"));
  EXPECT_FALSE(EndsWithTearLine("a\r----- cut here\r"));
  EXPECT_FALSE(EndsWithTearLine("--- first\rmore\r"));

  ReplyBodyForm net;
  ASSERT_TRUE(ParseNetAddress("2:250/10.3", net.address));
  ASSERT_TRUE(ParseNetAddress("1:100/200.7", net.destination));
  net.netmail = true;
  net.msgid = true;
  net.serial = 1;
  net.program = "Ruckpak 1.00";
  // INTL names the destination first, then the origin, both without their points; the points 3 and
  // 7 follow in FMPT and TOPT. The serial 1 is padded to eight hex digits. Netmail gets neither a
  // tear line nor an Origin line.
  EXPECT_EQ(ComposeReplyBody("Hi\r", net),
            "\x01INTL 1:100/200 2:250/10\r\x01"
            "FMPT 3\r\x01TOPT 7\r\x01MSGID: 2:250/10.3 00000001\r"
            "\x01PID: Ruckpak 1.00\rHi\r");
}

TEST(ReplyMessageForm, Sha256KnownAnswers) {
  const auto hex = [](const std::vector<uint8_t>& d) {
    std::string out;
    for (uint8_t b : d) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
    return out;
  };
  EXPECT_EQ(hex(Sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(Sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes plus the padding byte and the 8-byte length make 65, one more than a 64-byte
  // block, so the padding has to spill into a second block.
  EXPECT_EQ(hex(Sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes is exactly 15625 blocks of 64, so the padding forms a block of its own after a
  // long run of full ones.
  EXPECT_EQ(hex(Sha256(std::string(1000000, 'a'))),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(ReplyMessageForm, ControlRequests) {
  struct Case {
    const char* to;
    const char* subject;
    ControlRequest request;
    bool counted = false;
    uint32_t count = 0;
  } cases[] = {
      {"RUCKPAK", "ADD", ControlRequest::Add},
      {"ruckpak", "drop", ControlRequest::Drop},
      {"Ruckpak", "ADD  ", ControlRequest::Add},
      {"RUCKPAK", "RESET", ControlRequest::Reset},
      {"RUCKPAK", "reset  30 ", ControlRequest::Reset, true, 30},
      {"RUCKPAK", "RESET 3O", ControlRequest::Unknown},
      {"RUCKPAK", "RESETS", ControlRequest::Unknown},
      {"RUCKPAK", "HELP", ControlRequest::Unknown},
      {"Someone", "ADD", ControlRequest::None},
      {"RUCKPAKS", "ADD", ControlRequest::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.to) + "/" + c.subject);
    ReplyMessage r;
    r.to = c.to;
    r.subject = c.subject;
    // Both outputs start with values no case expects for a bare RESET, so the checks prove that
    // ControlRequestOf writes 0 and false itself rather than leaving them untouched.
    uint32_t count = 77;
    bool counted = true;
    // Name and command ignore case and trailing spaces, but each must match as a whole: RESETS is
    // Unknown, and RUCKPAKS is somebody else, hence None. "RESET 3O" ends in a letter O, so it is
    // refused rather than read as 3.
    EXPECT_EQ(ControlRequestOf(r, &count, &counted), c.request);
    if (c.request != ControlRequest::Reset) continue;
    EXPECT_EQ(counted, c.counted);
    EXPECT_EQ(count, c.count);
  }
}

}  // namespace
