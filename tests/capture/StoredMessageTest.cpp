// CaptureMessage over real stored-message files into the text writer: the
// header block, the body, and the results.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "capture/Capture.h"
#include "capture/CaptureWriter.h"
#include "harness/TempDir.h"
#include "platform/Files.h"
#include "samplehost/SampleHost.h"

namespace {

// The text file is a text-mode stream: each "\n" is CR LF on disk.
std::string OnDisk(const std::string& lines) {
  std::string out;
  for (char c : lines) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Each test gets its own directory, the global text buffer allocated, and text.txt open. Capture
// closes that file, so a test that captures more than once has to open it again before each
// further call.
struct StoredMessageTest : ::testing::Test {
  TempDir dir;
  AreaEntry entry;
  CaptureContext context;
  File textFile;

  void SetUp() override {
    AllocateMessageTextBuffer();
    // The message number is put straight behind this path, as in entry.path + "3.MSG" below, so
    // the separator has to be part of it.
    entry.path = dir.path + "/";
    entry.highMessage = 40;
    context.callerName = "Caller Name";
    ASSERT_EQ(FileOpen(textFile, dir / "text.txt", FileMode{FileAccess::ReadWrite, true, true, true}),
              OpenResult::Ok);
  }
  void TearDown() override { gMessageTextBuffer.clear(); }

  // Captures message `number` and returns what reached the text file when
  // the writer was done.
  std::string Capture(uint16_t number, int flags, CaptureResult* result) {
    {
      // The inner block ends the writer's life before FileClose, because the writer works through
      // a pointer to textFile and must not outlast the open file.
      const std::unique_ptr<CaptureWriter> writer = MakeTextCaptureWriter(&textFile);
      *result = CaptureMessage(number, flags, *writer, entry, context);
    }
    FileClose(textFile);
    return ReadWholeFile(dir / "text.txt");
  }

  // The date stays at the SampleMessage default, which HeaderOf spells out as 03 Jan 91  10:00:00.
  // Sender, recipient and subject are repeated there too, so a change here needs the same change
  // in HeaderOf.
  static SampleMessage Plain(const std::string& text) {
    SampleMessage m;
    m.from = "Sender Name";
    m.to = "All";
    m.subject = "Hello";
    m.text = text;
    return m;
  }
  static std::string HeaderOf(unsigned number) {
    return "\n\nMESSAGE #:   " + std::to_string(number) +
           "  of 40\nFROM:        Sender Name\nTO:          All\nSubject:     Hello\n"
           "Date:        03 Jan 91  10:00:00\n\n";
  }
};

TEST_F(StoredMessageTest, WorkedExampleComesOutByteForByte) {
  SampleMessage m;
  m.from = "Sender Name";
  m.to = "CALLER NAME";
  m.subject = "Meeting";
  m.date = "03 Jan 91  11:16:02";
  m.replyTo = 10;
  m.attributes = 1;
  m.nextReply = 15;
  // The closing NUL is added as a character, since a literal would lose it on conversion. The 0x8D
  // before the line feed becomes a space and the line feed ends the line, giving "see you "; the
  // SEEN-BY line after a CR cuts off the text there.
  m.text = std::string("Hello,\rsee you\x8D\nat 8.\r--- tear\r * Origin: A node\rSEEN-BY: 1/1\r") + '\0';
  WriteStoredMessage(entry.path, 12, m);
  CaptureResult result = CaptureResult::NoBuffer;
  std::string written = Capture(12, 0, &result);
  EXPECT_EQ(result, CaptureResult::Captured);
  EXPECT_EQ(written, OnDisk("\n\nMESSAGE #:   12  of 40  (replies: #15)\n"
                            "FROM:        Sender Name     (PRIVATE) (reply to #10)\n"
                            "TO:          CALLER NAME       <<PERSONAL MESSAGE>>\n"
                            "Subject:     Meeting\n"
                            "Date:        03 Jan 91  11:16:02\n"
                            "\n"
                            "Hello,\n"
                            "see you \n"
                            "at 8.\n"
                            "--- tear\n"
                            " * Origin: A node\n"));
  EXPECT_EQ(context.personalCount, 1);
  EXPECT_EQ(context.personalNumbers, std::vector<uint16_t>{12});
}

// A line of up to 79 characters passes; at 80 it is broken. The break goes to a space before
// position 80, and that space is dropped; with no space up to there it goes to position 10, whose
// character starts the next line. So 85 x become 10 and 75. A kludge takes its line end with it,
// so 20 a and 70 b form one line of 90: 10 a go out, and the remaining 80 break again into 10 a
// and 70 b.
TEST_F(StoredMessageTest, BodyLines) {
  // In the last case 40 a, the NUL and 39 b fill positions 0 to 79, so the space lands on position
  // 80, too late to be chosen. The line breaks at 10, and the NUL then ends the second part after
  // its 30 a.
  const std::string a60(60, 'a'), b39(39, 'b');
  struct Case {
    const char* what;
    // Literals are split after an escape such as \x8D when a hex digit follows, because \x8Dcd
    // would be read as one long escape. Texts with a NUL inside are built with a length or an
    // added character, as a plain literal would end at the first NUL.
    std::string text;
    std::string lines;
  } cases[] = {
      {"empty body", "", ""},
      {"kludges and the empty lines after them", "\x01MSGID: 1:2/3 abc\r\x01PID: X 1\r\rHello\r", "Hello\n"},
      {"79 characters pass", std::string(79, 'a') + "\r", std::string(79, 'a') + "\n"},
      {"100 characters, space at 60", a60 + " " + b39 + "\r", a60 + "\n" + b39 + "\n"},
      {"80 characters, space at 70", std::string(70, 'a') + " bbbbbbbbb\r",
       std::string(70, 'a') + "\nbbbbbbbbb\n"},
      {"space only at position 80 is not chosen", std::string(80, 'a') + " bb\r",
       std::string(10, 'a') + "\n" + std::string(70, 'a') + " bb\n"},
      {"no space: the character at the break is carried", std::string(85, 'x') + "\r",
       std::string(10, 'x') + "\n" + std::string(75, 'x') + "\n"},
      {"last line of 80 with no line end is wrapped", std::string(75, 'a') + " bbbb",
       std::string(75, 'a') + "\nbbbb\n"},
      {"NUL ends what is written of its line", std::string("abc") + '\0' + "def\rnext\r", "abc\nnext\n"},
      {"leading NULs and a final NUL", std::string("\0\0one\r", 6) + '\0', "one\n"},
      {"soft return after a line feed blanks the two bytes before it",
       "ab\n\x8D"
       "cd\r",
       "a  \ncd\n"},
      {"SEEN-BY after a kludge start cuts the text", "text\r\x01SEEN-BY: 1/1\rmore\r", "text\n"},
      {"line feeds alone end lines", "one\ntwo\n", "one\ntwo\n"},
      {"CR LF: the CR is a space", "one\r\ntwo\r\n", "one \ntwo \n"},
      {"a soft return alone ends a line", "one\x8Dtwo\r", "one\ntwo\n"},
      {"two CRs and a line feed", "a\r\r\nb", "a\n \nb\n"},
      {"empty lines are kept", "a\r\r\rb\r", "a\n\n\nb\n"},
      {"a soft return after an empty line blanks the line end before it",
       "ab\n\n\x8D"
       "cd\r",
       "ab  \ncd\n"},
      {"SEEN-BY after CR LF cuts the text", "text\r\nSEEN-BY: 1/1\r", "text \n"},
      {"a line that starts with S is text", "one\rSome\nSEEN\r", "one\nSome\nSEEN\n"},
      {"a soft return after CR LF blanks both",
       "ab\r\n\x8D"
       "cd\r",
       "ab  \ncd\n"},
      {"a soft return as the second byte blanks nothing",
       "\n\x8D"
       "ab\r",
       "\n\nab\n"},
      {"Ctrl-Z, TAB and other controls are text",
       "a\x1A"
       "b\tc\x02"
       "d\r",
       "a\x1A"
       "b\tc\x02"
       "d\n"},
      {"a kludge in mid-line drops the rest of its line", "abc\x01xyz\rdef\r", "abcdef\n"},
      {"control bytes after a kludge line are skipped", "\x01MSGID: 1\r\x02\x1A\tHi\r", "Hi\n"},
      {"kludge lines only", "\x01MSGID: 1\r\x01PID: 2\r", ""},
      {"NULs only", std::string(3, '\0'), ""},
      {"SEEN-BY after a CR cuts the text", "text\rSEEN-BY: 1/1\r\x01PATH: 1/1\rtail\r", "text\n"},
      {"SEEN-BY after a soft return cuts the text", "text\x8DSEEN-BY: 1/1\r", "text\n"},
      {"SEEN-BY at the start or inside a line stays", "SEEN-BY: 1\rsay SEEN-BY: 2\r",
       "SEEN-BY: 1\nsay SEEN-BY: 2\n"},
      {"SEEN-BY in other letter case stays", "a\rSeen-by: 1\r", "a\nSeen-by: 1\n"},
      {"79 characters and no line end", std::string(79, 'a'), std::string(79, 'a') + "\n"},
      {"79 characters and the closing NUL", std::string(79, 'a') + '\0', std::string(79, 'a') + "\n"},
      {"80 characters, no space and no line end", std::string(80, 'x'),
       std::string(10, 'x') + "\n" + std::string(70, 'x') + "\n"},
      {"a kludge inside a line that wraps before it loses nothing",
       std::string(20, 'a') + "\x01kl\r" + std::string(70, 'b') + "\r",
       std::string(10, 'a') + "\n" + std::string(10, 'a') + "\n" + std::string(70, 'b') + "\n"},
      {"a NUL does not stop the wrap of its line", std::string(40, 'a') + '\0' + b39 + " cc\r",
       std::string(10, 'a') + "\n" + std::string(30, 'a') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteStoredMessage(entry.path, 5, Plain(c.text));
    ASSERT_EQ(FileOpen(textFile, dir / "text.txt", FileMode{FileAccess::ReadWrite, true, true, true}),
              OpenResult::Ok);
    CaptureResult result = CaptureResult::NoBuffer;
    std::string written = Capture(5, 0, &result);
    EXPECT_EQ(result, CaptureResult::Captured);
    EXPECT_EQ(written, OnDisk(HeaderOf(5) + c.lines));
  }
}

// A text longer than the buffer is read and written a piece at a time, and
// what is written is what the whole text gives in one go: every line, the
// kludges and the SEEN-BY block left out wherever the pieces meet them.
TEST_F(StoredMessageTest, TextLongerThanTheBufferIsCapturedWhole) {
  std::string lines50;
  while (lines50.size() < 40000) lines50 += std::string(49, 'x') + "\r";
  // One round is 72 bytes: a plain line, a kludge line, a kludge in mid-line, bare line feeds and
  // a soft return behind one. 1250 rounds give the 90000 bytes.
  std::string kludgesAcross;
  while (kludgesAcross.size() < 90000)
    kludgesAcross += "Some words of a line,\r\x01PID: Editor 1\rmid\x01KLUDGE in a line\rrest\nLF line\n\x8d";
  // Most line ends close a line that a kludge joins to the next: the pieces
  // must meet only at the plain lines between them.
  std::string joinedLines;
  // A kludge drops the CR of its line, so the 60 short lines run on into the plain one: 60 times
  // 10 characters and 13 more make one line of 613, to be wrapped. A round is 1094 bytes, and only
  // its last CR ends a line.
  while (joinedLines.size() < 80000) {
    for (int k = 0; k < 60; ++k) joinedLines += "some text \x01KL: x\r";
    joinedLines += "A plain line.\r";
  }
  std::string seenByLater;
  while (seenByLater.size() < 50000) seenByLater += "A line before the routing lines.\r";
  // SEEN-BY cuts the text here because the line before it ended in a CR. The 30000 bytes added
  // next must stay out as well, so the cut has to hold for the pieces that are still to be read.
  seenByLater += "SEEN-BY: 1/1 2/2\r\x01PATH: 1/1\r";
  for (int k = 0; k < 2000; ++k) seenByLater += "Never written.\r";
  // Kept out of the table: the expected text there is rendered in one go, while a line with no end
  // to cut at may break differently when it is read in pieces.
  std::string oneLine(100000, 'y');
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"50-byte lines", lines50},
      {"a sample of 70000", SampleMessageText(1, 70000)},
      {"a sample of 200000", SampleMessageText(2, 200000)},
      {"kludges and line ends of every kind", kludgesAcross},
      {"SEEN-BY in a later piece", seenByLater},
      {"lines joined by kludges", joinedLines},
  };
  uint16_t number = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A text that fits the buffer would be read in one piece and prove nothing about the joins, so
    // a larger buffer has to fail the test here.
    ASSERT_GT(c.text.size(), kMessageTextBufferSize);
    ASSERT_EQ(FileOpen(textFile, dir / "text.txt", FileMode{FileAccess::ReadWrite, true, true, true}),
              OpenResult::Ok);
    WriteStoredMessage(entry.path, number, Plain(c.text + std::string(1, '\0')));
    CaptureResult result = CaptureResult::NoBuffer;
    const std::string written = Capture(number, 0, &result);
    EXPECT_EQ(result, CaptureResult::Captured);
    const std::string whole = c.text + std::string(1, '\0');
    // MessageBodyRoom gives the space to render into, and the count that RenderMessageBody returns
    // trims it. The result already has CR LF, so only the header goes through OnDisk; doing the
    // same to the body would double each CR.
    std::string expected(MessageBodyRoom(whole.size()), '\0');
    expected.resize(RenderMessageBody(reinterpret_cast<const uint8_t*>(whole.data()), whole.size(),
                                      expected.data(), expected.size()));
    EXPECT_EQ(written.size(), OnDisk(HeaderOf(number)).size() + expected.size());
    // Compared inside EXPECT_TRUE, so that a failure gives the offset of the first difference and
    // does not print two very long texts.
    EXPECT_TRUE(written == OnDisk(HeaderOf(number)) + expected)
        << "first difference at "
        << std::mismatch(written.begin(), written.end(), (OnDisk(HeaderOf(number)) + expected).begin())
                   .first -
               written.begin();
    ++number;
  }
  // A text with no line end at all is cut where the buffer ends: a line
  // may break once more there, and no character is lost.
  ASSERT_EQ(FileOpen(textFile, dir / "text.txt", FileMode{FileAccess::ReadWrite, true, true, true}),
            OpenResult::Ok);
  WriteStoredMessage(entry.path, number, Plain(oneLine));
  CaptureResult result = CaptureResult::NoBuffer;
  const std::string written = Capture(number, 0, &result);
  EXPECT_EQ(result, CaptureResult::Captured);
  // Only the letters are counted, as the place of the breaks is left open. The header holds no y,
  // so the body has to supply all 100000.
  EXPECT_EQ(std::count(written.begin(), written.end(), 'y'), 100000);
}

// The QWK body is rendered in one pass in the packet's own form: what the
// text capture writes, with each CR LF the one byte 0xE3 and a 0xE3 of the
// text (pi) written as 'p', wherever it stands: in a plain line, where a
// line wraps, beside the returns that blank it, in a long run of them.
TEST(QwkMessageBody, IsTheTextBodyInThePacketsForm) {
  // Both replacements are made in a single pass over the finished text. Turning line ends into
  // 0xE3 first and pi into p afterwards would turn the new line ends into p as well.
  auto packetForm = [](const std::string& crlf) {
    std::string out;
    for (size_t k = 0; k < crlf.size(); ++k) {
      if (crlf[k] == '\r' && k + 1 < crlf.size() && crlf[k + 1] == '\n') {
        out += '\xE3';
        ++k;
      } else {
        out += crlf[k] == '\xE3' ? 'p' : crlf[k];
      }
    }
    return out;
  };
  // In the text with two SEEN-BY lines the first stands behind a pi, so not at the start of its
  // line, and only the second cuts. A renderer that took the pi for a line end it had written
  // itself would cut one line too early.
  std::vector<std::string> texts = {
      "pi \xE3 in a line\r",
      std::string(85, '\xE3') + "\r",
      std::string(75, 'a') +
          "\xE3"
          "bbbb \xE3\xE3",
      "ab\xE3\n\x8D"
      "cd\r",
      "\xE3\r\n\x8D\xE3",
      std::string("\xE3\x01kludge \xE3\r\xE3") + '\0' + "\xE3",
      "text\r\xE3SEEN-BY: 1/1\rSEEN-BY: 1/1\r",
      SampleMessageText(3, 5000),
  };
  // Texts of every kind of byte that acts, at random places.
  std::mt19937 random(7);
  // The NUL needs std::string(1, '\0'), since as a literal it would be an empty piece. SEEN-BY
  // brings its own CR, as it acts only behind a line end.
  const std::string pieces[] = {"\r",           "\n", "\x8D", "\x01", "\xE3", std::string(1, '\0'),
                                "\rSEEN-BY: 1", " ",  "S"};
  for (int k = 0; k < 300; ++k) {
    std::string text;
    const size_t length = random() % 2000;
    while (text.size() < length) {
      if (random() % 2 == 0) {
        // Runs have 0 to 89 letters; those of 80 and more have to wrap with no space in them.
        text += std::string(random() % 90, static_cast<char>('a' + random() % 26));
      } else {
        text += pieces[random() % std::size(pieces)];
      }
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text.substr(0, 60)));
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    std::string crlf(MessageBodyRoom(text.size()), '\0');
    bool crlfSeenBy = false;
    crlf.resize(RenderMessageBody(bytes, text.size(), crlf.data(), crlf.size(), &crlfSeenBy));
    std::string qwk(MessageBodyRoom(text.size()), '\0');
    bool qwkSeenBy = false;
    qwk.resize(RenderQwkMessageBody(bytes, text.size(), qwk.data(), qwk.size(), &qwkSeenBy));
    // This shows only that the two renderers agree; BodyLines is what pins the text form, case by
    // case.
    EXPECT_EQ(qwk, packetForm(crlf));
    EXPECT_EQ(qwkSeenBy, crlfSeenBy);
  }
}

// Message 4 exists and could be captured with flags 0, so the empty buffer is the one thing that
// stops the first case. The last case takes the same message with the buffer back, and there the
// flag alone stops it.
TEST_F(StoredMessageTest, FailuresWriteNothing) {
  WriteWholeFile(entry.path + "3.MSG", std::string(100, 'z'));  // shorter than the header
  SampleMessage other = Plain("secret\r");
  other.to = "Someone Else";
  other.attributes = 1;
  WriteStoredMessage(entry.path, 4, other);
  struct Case {
    const char* what;
    uint16_t number;
    int flags;
    bool buffer;
    CaptureResult result;
  } cases[] = {
      {"buffer not allocated", 4, 0, false, CaptureResult::NoBuffer},
      {"file shorter than its header", 3, 0, true, CaptureResult::CutShort},
      {"no such message", 9, 0, true, CaptureResult::Missing},
      {"private to someone else with flag 2", 4, kSkipOthersPrivate, true, CaptureResult::OthersPrivate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The buffer is global and the first case empties it, so each case sets the state it needs.
    if (c.buffer) {
      AllocateMessageTextBuffer();
    } else {
      gMessageTextBuffer.clear();
    }
    ASSERT_EQ(FileOpen(textFile, dir / "text.txt", FileMode{FileAccess::ReadWrite, true, true, true}),
              OpenResult::Ok);
    CaptureResult result = CaptureResult::NoBuffer;
    EXPECT_EQ(Capture(c.number, c.flags, &result), "");
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(context.personalCount, 0);
  }
}

// The flag holds back private mail only when it is for someone else: the second case is private
// and has the flag, yet it is written because the caller is its recipient. A trailing space in the
// name is enough to lose the personal mark.
TEST_F(StoredMessageTest, PrivateAndPersonalMarks) {
  struct Case {
    const char* what;
    std::string to;
    uint16_t attributes;
    int flags;
    bool personal;
    bool privateMark;
  } cases[] = {
      {"private to someone else without flag 2 is written", "Someone Else", 1, 0, false, true},
      {"recipient differing in letter case is personal", "caller NAME", 1, kSkipOthersPrivate, true, true},
      {"recipient with a trailing space is not personal", "Caller Name ", 0, kSkipOthersPrivate, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SampleMessage m = Plain("hi\r");
    m.to = c.to;
    m.attributes = c.attributes;
    WriteStoredMessage(entry.path, 8, m);
    ASSERT_EQ(FileOpen(textFile, dir / "text.txt", FileMode{FileAccess::ReadWrite, true, true, true}),
              OpenResult::Ok);
    // The context lasts for the whole test and each personal message adds to it, so without this
    // reset the third case would still see the 1 counted by the second.
    context.personalCount = 0;
    context.personalNumbers.clear();
    CaptureResult result = CaptureResult::NoBuffer;
    std::string written = Capture(8, c.flags, &result);
    EXPECT_EQ(result, CaptureResult::Captured);
    std::string expected = "\n\nMESSAGE #:   8  of 40\nFROM:        Sender Name";
    if (c.privateMark) expected += "     (PRIVATE)";
    expected += "\nTO:          " + c.to + (c.personal ? "       <<PERSONAL MESSAGE>>\n" : "\n");
    expected += "Subject:     Hello\nDate:        03 Jan 91  10:00:00\n\nhi\n";
    EXPECT_EQ(written, OnDisk(expected));
    EXPECT_EQ(context.personalCount, c.personal ? 1 : 0);
  }
}

}  // namespace
