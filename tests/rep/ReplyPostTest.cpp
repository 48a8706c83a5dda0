// Posting replies into a sample host's areas: the checks, the stored message
// as the door's own reader takes it, echo areas, offline configuration and
// two lines posting into one area at once.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "CallerEdit.h"
#include "base/Log.h"
#include "capture/CaptureHost.h"
#include "capture/CaptureWriter.h"
#include "harness/Installed.h"
#include "menus/Menus.h"
#include "platform/Text.h"
#include "rep/Reply.h"

namespace {

// Each '0' of the shape stands for a digit, 'A' and 'a' for a letter of that
// case, 'f' for a lower-case hex digit; anything else for itself.
bool LooksLike(const std::string& text, const std::string& shape) {
  // Unequal lengths fail at once, which also lets the loop index both strings with the same
  // position.
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char s = shape[i];
    const bool ok = s == '0'   ? (c >= '0' && c <= '9')
                    : s == 'A' ? (c >= 'A' && c <= 'Z')
                    : s == 'a' ? (c >= 'a' && c <= 'z')
                    : s == 'f' ? ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
                               : c == s;
    if (!ok) return false;
  }
  return true;
}

// A stored message read by the FTS-0001 and FTS-0009 layouts alone: the
// fixed header and the body's lines, control lines apart.
struct FtsMessage {
  // ReadFts returns these fields empty or 0 when the file is shorter than a header, so a missing
  // or cut file shows up as failed comparisons.
  std::string from, to, subject, date;
  uint16_t destNode = 0, origNode = 0, origNet = 0, destNet = 0, replyTo = 0, attribute = 0;
  std::vector<std::string> kludges;  // "MSGID: ...", in order, without the 0x01
  std::vector<std::string> lines;    // every other line
  // Tells whether the very last byte of the file is NUL; lines alone cannot show this, since the
  // body is cut at its first NUL.
  bool endsWithNul = false;
};

// Takes a fixed-width field up to its first NUL. A field filled to the last byte has none; find
// then gives npos and the whole width is returned.
std::string HeaderString(const std::string& bytes, size_t at, size_t width) {
  const std::string field = bytes.substr(at, width);
  return field.substr(0, field.find('\0'));
}

// Low byte first. Each char goes through uint8_t so that bytes from 0x80 up are not sign-extended:
// FA 00 must read as 250.
uint16_t HeaderWord(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// Decodes by offsets of its own instead of the program's header code, so an error in the writer
// cannot cancel itself out in the tests. Text fields fill bytes 0 to 163, words follow up to 190,
// and the body starts there.
FtsMessage ReadFts(const std::string& bytes) {
  FtsMessage m;
  if (bytes.size() < 190) return m;
  m.from = HeaderString(bytes, 0, 36);
  m.to = HeaderString(bytes, 36, 36);
  m.subject = HeaderString(bytes, 72, 72);
  m.date = HeaderString(bytes, 144, 20);
  m.destNode = HeaderWord(bytes, 166);
  m.origNode = HeaderWord(bytes, 168);
  m.origNet = HeaderWord(bytes, 172);
  m.destNet = HeaderWord(bytes, 174);
  m.replyTo = HeaderWord(bytes, 184);
  m.attribute = HeaderWord(bytes, 186);
  std::string body = bytes.substr(190);
  // Must be checked before the next step, which cuts the body at the first NUL and takes the
  // terminator away with it.
  m.endsWithNul = !body.empty() && body.back() == '\0';
  body = body.substr(0, body.find('\0'));
  size_t at = 0;
  while (at < body.size()) {
    size_t end = body.find('\r', at);
    // A last line without a CR still counts as a line.
    if (end == std::string::npos) end = body.size();
    const std::string line = body.substr(at, end - at);
    if (!line.empty() && line[0] == '\x01') {
      m.kludges.push_back(line.substr(1));
    } else {
      m.lines.push_back(line);
    }
    // Steps over the CR. A body that ends in CR therefore yields no extra empty line, and after an
    // unterminated last line the position lies past the end and stops the loop.
    at = end + 1;
  }
  return m;
}

// Runs each test inside the sample host's directory, because settings such as echoTossLog are
// given as relative names and the tests look for those files under dir. The old working directory
// is restored before the base fixture tears down.
struct ReplyPost : CaptureHost {
  std::string startDirectory;
  void SetUp() override {
    CaptureHost::SetUp();
    startDirectory = CurrentDirectory();
    ASSERT_TRUE(ChangeDirectory(dir.path));
  }
  void TearDown() override {
    ChangeDirectory(startDirectory);
    CaptureHost::TearDown();
  }

  // Builds one area for each rule a reply can run into, every one holding messages 1 to 5, so the
  // first reply posted gets number 6. Area 2 is the echo and area 6 the netmail area; several
  // tests rely on these numbers. No network address is set here: tests that need one add it.
  void Host() {
    SampleArea local = Area(1, "Local chat");
    SampleArea echo = Area(2, "An echo", true);
    echo.tag = "MY.ECHO";
    SampleArea closed = Area(3, "Sysops only");
    closed.privilege = 9;
    SampleArea noPrivate = Area(4, "Public only");
    noPrivate.attributeBits = kAreaNoPrivateAttribute;
    SampleArea noPublic = Area(5, "Private only");
    noPublic.attributeBits = kAreaNoPublicAttribute;
    SampleArea netmail = Area(6, "Netmail");
    netmail.attributeBits = kAreaNetmailAttribute;
    SampleArea skipped = Area(7, "Skipped");
    WriteHost({local, echo, closed, noPrivate, noPublic, netmail, skipped});
    EditSiteConfig([&](SiteConfig& site) { site.skipAreas = {7}; });
    for (unsigned a = 1; a <= 7; ++a) Messages(a, 1, 5);
    // Loaded last, when areas, skip list and messages are all in place. Messages a test writes
    // after Host() are not in this table, whose highest number stays at 5.
    LoadAreaTable();
  }

  // Returns every name in the area's directory, not just messages, so comparing two sets also
  // catches a temporary file left behind. Names keep their case.
  std::set<std::string> Files(unsigned area) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(AreaDir(area)))
      names.insert(e.path().filename());
    return names;
  }

  // A public reply that an ordinary local area accepts. The sender is deliberately not the caller:
  // tests expect stored messages to carry "Caller Name" whatever the packet claims.
  ReplyMessage Reply(uint16_t conference, const std::string& text = "Hello\r") {
    ReplyMessage r;
    r.conference = conference;
    r.to = "Sender 3";
    r.from = "Forged Name";
    r.subject = "Re: Subject 3";
    r.text = text;
    return r;
  }

  // What the door's own reader makes of a stored message.
  std::string Captured(unsigned area, uint16_t number) {
    // Captures the one message into a text file and returns that file's contents. The area entry
    // is built by hand with the wanted number as its highest, so the result does not depend on the
    // loaded area table.
    File out;
    FileMode mode;
    mode.access = FileAccess::ReadWrite;
    mode.create = true;
    mode.truncate = true;
    mode.text = true;
    EXPECT_EQ(FileOpen(out, dir / "captured.txt", mode), OpenResult::Ok);
    CaptureContext context;
    context.callerName = HostUser().name;
    AreaEntry entry;
    entry.number = static_cast<uint16_t>(area);
    entry.path = AreaDir(area);
    entry.highMessage = number;
    {
      // The inner block ends the writer's life before the file is closed, since the writer works
      // through a pointer to it. Reading the file back comes after both.
      const std::unique_ptr<CaptureWriter> writer = MakeTextCaptureWriter(&out);
      EXPECT_EQ(CaptureMessage(number, 0, *writer, entry, context), CaptureResult::Captured);
    }
    FileClose(out);
    return ReadWholeFile(dir / "captured.txt");
  }
};

TEST_F(ReplyPost, PostsAsTheNextNumberUnderTheCallersNameAndReadsBackThroughTheReader) {
  Host();
  ReplyMessage r = Reply(1, "First line\rSecond line\r");
  r.isPrivate = true;
  r.replyTo = 3;
  const ReplyReport report = PostReply(r);
  ASSERT_EQ(report.outcome, ReplyOutcome::Posted);
  EXPECT_EQ(report.number, 6);
  const std::string bytes = ReadWholeFile(AreaDir(1) + "6.MSG");
  // A 190-byte header, the 19-byte PID line with its 0x01 and CR, 23 bytes of text (11 and 12 with
  // their CRs) and the closing NUL: 233 bytes in all.
  ASSERT_EQ(bytes.size(), 190u + 19 + 23 + 1);
  const auto* h = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_EQ(FieldText(h, 36), "Caller Name");
  EXPECT_EQ(FieldText(h + 36, 36), "Sender 3");
  EXPECT_EQ(FieldText(h + 72, 72), "Re: Subject 3");
  EXPECT_TRUE(LooksLike(FieldText(h + 144, 20), "00 Aaa 00  00:00:00")) << FieldText(h + 144, 20);
  EXPECT_EQ(GetLe16(h + 184), 3);
  EXPECT_EQ(GetLe16(h + 186), kStoredLocalAttribute | kStoredPrivateAttribute);
  // The length is passed explicitly so that the closing NUL takes part in the comparison. There is
  // no MSGID line because the board has no network address in this test.
  EXPECT_EQ(bytes.substr(190),
            std::string("\x01PID: Ruckpak 1.00\rFirst line\rSecond line\r\0", 19 + 23 + 1));

  const std::string shown = Captured(1, 6);
  EXPECT_NE(shown.find("FROM:        Caller Name     (PRIVATE) (reply to #3)"), std::string::npos) << shown;
  // The stored lines end in CR alone; the text capture shows them with CR LF.
  EXPECT_NE(shown.find("\r\nFirst line\r\nSecond line\r\n"), std::string::npos) << shown;
  // The caller's table sees the new message at once.
  EXPECT_EQ(FindAreaEntry(1)->highMessage, 6);
}

TEST_F(ReplyPost, TheReplyLinkOnlyToAMessageThatExists) {
  Host();
  ReplyMessage r = Reply(1);
  // Area 1 holds messages 1 to 5. The reply must still be posted, with the link field at 0 rather
  // than pointing at a number that may later belong to an unrelated message.
  r.replyTo = 99;
  ASSERT_EQ(PostReply(r).number, 6);
  EXPECT_EQ(GetLe16(reinterpret_cast<const uint8_t*>(ReadWholeFile(AreaDir(1) + "6.MSG").data()) + 184), 0);
}

// Threads in a local area too: the reply has a MSGID of its own where the
// board has an address, and the REPLY line after it.
TEST_F(ReplyPost, ALocalReplyThreadsByMsgidWhereTheBoardHasAnAddress) {
  Host();
  SampleMessage original;
  original.from = "Sender 6";
  original.to = "All";
  original.subject = "Local question";
  original.text = "\x01MSGID: 2:250/10 00c0ffee\rHow?\r";
  // The MSGID quoted in the expected REPLY line is read from this file, not from the packet, which
  // knows just the number 6.
  WriteStoredMessage(AreaDir(1), 6, original);
  ReplyMessage r = Reply(1, "Like so.\r");
  r.replyTo = 6;
  // Without an address the reply cannot have a MSGID of its own, but the original's can still be
  // named, so REPLY stands first.
  EXPECT_EQ(ReadFts(ReadWholeFile(AreaDir(1) + std::to_string(PostReply(r).number) + ".MSG")).kludges,
            (std::vector<std::string>{"REPLY: 2:250/10 00c0ffee", "PID: Ruckpak 1.00"}));
  EditSiteConfig([&](SiteConfig& site) { site.netAddress = "2:250/10"; });
  // Posts the same reply a second time and expects a second message. PostReply does not look for
  // repeats; that is the work of PostReplyPacket.
  const FtsMessage m = ReadFts(ReadWholeFile(AreaDir(1) + std::to_string(PostReply(r).number) + ".MSG"));
  ASSERT_EQ(m.kludges.size(), 3u);
  EXPECT_TRUE(LooksLike(m.kludges[0], "MSGID: 2:250/10 ffffffff")) << m.kludges[0];
  EXPECT_EQ(m.kludges[1], "REPLY: 2:250/10 00c0ffee");
  EXPECT_EQ(m.lines, std::vector<std::string>{"Like so."});  // no tear or Origin line outside echomail
}

TEST_F(ReplyPost, RefusedRepliesLeaveTheAreaAsItWas) {
  Host();
  struct Case {
    const char* name;
    uint16_t area;
    bool isPrivate;
    bool killed;
    ReplyOutcome outcome;
  } cases[] = {
      {"privilege above the caller's", 3, false, false, ReplyOutcome::NotReadable},
      {"private where none is taken", 4, true, false, ReplyOutcome::NoPrivate},
      {"public where only private is taken", 5, false, false, ReplyOutcome::NoPublic},
      {"netmail", 6, false, false, ReplyOutcome::NetmailArea},
      {"an area SkipAreas hides", 7, false, false, ReplyOutcome::NotReadable},
      {"echo without a network address", 2, false, false, ReplyOutcome::NoNetAddress},
      {"private in an echo", 2, true, false, ReplyOutcome::PrivateEcho},
      {"deleted in the reader", 1, false, true, ReplyOutcome::Killed},
      {"not an area", 40, false, false, ReplyOutcome::NoSuchArea},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Area 40 has no directory to list, so the comparison is limited to the seven areas that
    // exist.
    const std::set<std::string> before = c.area <= 7 ? Files(c.area) : std::set<std::string>{};
    ReplyMessage r = Reply(c.area);
    r.isPrivate = c.isPrivate;
    r.killed = c.killed;
    const ReplyReport report = PostReply(r);
    // The private reply to area 2 breaks two rules, as the board has no address either.
    // PrivateEcho is expected, so the privacy check comes first.
    EXPECT_EQ(report.outcome, c.outcome);
    EXPECT_EQ(report.number, 0);
    if (c.area <= 7) {
      EXPECT_EQ(Files(c.area), before);
    }
  }
}

TEST_F(ReplyPost, EchoRepliesCarryMsgidTearAndOriginAndTossTheTagOnce) {
  Host();
  EditSiteConfig([&](SiteConfig& site) {
    site.netAddress = "2:250/10";
    site.originText = "The Test Board";
    site.tearLine = "Ruckpak 1.00";
    site.echoTossLog = "echotoss.log";
  });
  std::vector<uint32_t> serials;
  for (uint16_t n : {6, 7}) {
    // The same reply is posted twice on purpose. The numbers 6 and 7 and the serials must differ
    // while the toss log gains just one line.
    const ReplyReport report = PostReply(Reply(2, "Echo text\r * Origin: mine (1:1/1)\r"));
    ASSERT_EQ(report.outcome, ReplyOutcome::Posted);
    ASSERT_EQ(report.number, n);
    const std::string bytes = ReadWholeFile(AreaDir(2) + std::to_string(n) + ".MSG");
    const auto* h = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(GetLe16(h + 172), 250);  // origin net
    EXPECT_EQ(GetLe16(h + 168), 10);   // origin node
    const std::string body = bytes.substr(190);
    ASSERT_TRUE(LooksLike(body.substr(0, 26), "\x01MSGID: 2:250/10 ffffffff\r")) << body;
    // The serial starts at offset 17: one byte 0x01, "MSGID: " with 7, the address with 8 and a
    // space. It is eight hex digits long, and a CR closes the line at 26 bytes.
    serials.push_back(static_cast<uint32_t>(std::stoul(body.substr(17, 8), nullptr, 16)));
    EXPECT_NE(body.find("\rEcho text\r + Origin: mine (1:1/1)\r--- Ruckpak 1.00\r"
                        " * Origin: The Test Board (2:250/10)\r"),
              std::string::npos);
  }
  // Serials have to rise from one message to the next even when both are written within the same
  // second, or two messages could share a MSGID.
  EXPECT_LT(serials[0], serials[1]);
  // The tag is added the first time and found present the second, so the scanner is told about the
  // area once.
  EXPECT_EQ(ReadWholeFile(dir / "echotoss.log"), "MY.ECHO\r\n");
}

// Numbers above 32767 are message numbers like any other: the reply goes
// above the highest, not into a gap below it.
TEST_F(ReplyPost, AnAreaPastMessage32767PostsAboveItsHighest) {
  Host();
  // 40000 would be negative in a signed 16-bit number, and the highest would then appear to be 5.
  // Removing message 3 adds a free lower number that must not be filled either.
  std::filesystem::copy_file(AreaDir(1) + "5.MSG", AreaDir(1) + "40000.MSG");
  std::filesystem::remove(AreaDir(1) + "3.MSG");
  const ReplyReport report = PostReply(Reply(1));
  ASSERT_EQ(report.outcome, ReplyOutcome::Posted);
  EXPECT_EQ(report.number, 40001);
  EXPECT_FALSE(std::filesystem::exists(AreaDir(1) + "3.MSG"));
}

// The reply stands when its area cannot be named to the scanner; the log
// says so.
TEST_F(ReplyPost, AnEchoTossLogThatCannotBeWrittenIsLogged) {
  Host();
  // Sends the log to a file in the test directory so that the message can be read back below.
  SetLogSettings(2, dir / "Ruckpak.log");
  EditSiteConfig([&](SiteConfig& site) {
    site.netAddress = "2:250/10";
    // The directory "missing" does not exist, so opening the toss log fails after the reply is
    // already in its area. Undoing the post is not expected.
    site.echoTossLog = "missing/echotoss.log";
  });
  const ReplyReport report = PostReply(Reply(2));
  EXPECT_EQ(report.outcome, ReplyOutcome::Posted);
  EXPECT_TRUE(std::filesystem::exists(AreaDir(2) + std::to_string(report.number) + ".MSG"));
  EXPECT_NE(
      ReadWholeFile(dir / "Ruckpak.log").find("Cannot add MY.ECHO to the echo toss log missing/echotoss.log"),
      std::string::npos)
      << ReadWholeFile(dir / "Ruckpak.log");
}

TEST_F(ReplyPost, AddAndDropChangeTheSelectionAndPostNothing) {
  Host();
  // The area must be out of both the caller's selection and the loaded table before ADD is tried;
  // otherwise the checks below would pass without ADD doing anything.
  SelectCallerArea(4, false);
  LoadAreaTable();
  ASSERT_EQ(FindAreaEntry(4), nullptr);
  const std::set<std::string> before4 = Files(4), before1 = Files(1);
  // The conference a control message was written in names the area it acts on: 4 for the ADD, 1
  // for the DROP.
  ReplyMessage add = Reply(4);
  add.to = "Ruckpak";
  add.subject = "ADD";
  ReplyMessage drop = Reply(1);
  drop.to = "RUCKPAK";
  drop.subject = "DROP";
  ReplyMessage other = Reply(1);
  other.to = "RUCKPAK";
  other.subject = "HELP";
  EXPECT_EQ(PostReply(add).outcome, ReplyOutcome::Added);
  EXPECT_EQ(PostReply(drop).outcome, ReplyOutcome::Dropped);
  // A message to the door with an unknown command is reported, not posted as ordinary mail to
  // somebody named RUCKPAK.
  EXPECT_EQ(PostReply(other).outcome, ReplyOutcome::UnknownControl);
  EXPECT_TRUE(IsAreaSelected(CurrentCaller(), 4));
  // PostReply has to refresh the loaded table as well as the stored selection; the test does not
  // reload it between the two.
  ASSERT_NE(FindAreaEntry(4), nullptr);
  EXPECT_FALSE(IsAreaSelected(CurrentCaller(), 1));
  EXPECT_EQ(FindAreaEntry(1), nullptr);
  EXPECT_EQ(Files(4), before4);
  EXPECT_EQ(Files(1), before1);
  // A control message cannot add an area the caller may not read.
  SelectCallerArea(3, false);
  ReplyMessage closed = Reply(3);
  closed.to = "RUCKPAK";
  closed.subject = "ADD";
  // Area 3 asks for privilege 9. The access check has to come before the selection is changed, or
  // ADD would open a way round it.
  EXPECT_EQ(PostReply(closed).outcome, ReplyOutcome::NotReadable);
  EXPECT_FALSE(IsAreaSelected(CurrentCaller(), 3));
}

TEST_F(ReplyPost, ANewAreaStartsAboveMessageOne) {
  Host();
  // Empties the directory after the table was loaded with a highest message of 5. The expected
  // number 2 shows that numbering follows the files present and not the table.
  std::filesystem::remove_all(AreaDir(1));
  std::filesystem::create_directories(AreaDir(1));
  // Number 1 is left free because tossers keep their high-water mark in 1.msg. A reply stored
  // there could be taken for the mark or overwritten by it.
  EXPECT_EQ(PostReply(Reply(1)).number, 2);
  // Named as a tosser on this system looks for it.
  EXPECT_EQ(Files(1), std::set<std::string>{"2.msg"});
}

TEST_F(ReplyPost, AnAreaKeptInLowerCaseGetsALowerCaseName) {
  Host();
  // Puts all five existing names into lower case, so the new file has a clear example to follow.
  // With upper-case names in the area, the other tests find 6.MSG.
  for (unsigned n = 1; n <= 5; ++n) {
    std::filesystem::rename(AreaDir(1) + std::to_string(n) + ".MSG", AreaDir(1) + std::to_string(n) + ".msg");
  }
  ASSERT_EQ(PostReply(Reply(1)).number, 6);
  EXPECT_TRUE(std::filesystem::exists(AreaDir(1) + "6.msg"));
  EXPECT_EQ(Files(1).count("6.MSG"), 0u);
}

// Two processes post 40 replies each into area 1 at the same time. Choosing a number and
// publishing the file must act as one step between them, or one message would replace another.
TEST_F(ReplyPost, TwoLinesPostingIntoOneAreaNeverShareANumber) {
  Host();
  constexpr int kEach = 40;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      // The two children need different task numbers to stand for two lines; both copies would
      // otherwise have inherited the same one.
      EditRunOptions([&](RunOptions& options) { options.taskNumber = static_cast<int16_t>(c + 1); });
      // Each line opens the host's area file itself; a descriptor shared
      // over fork would share its offset between the two.
      CloseAreaDataFile();
      // _exit ends the child without running the fixture's teardown or the test framework's exit
      // code, both of which belong to the parent. The value 100 is above the 40 failures a child
      // can count, so it cannot be mistaken for them.
      if (TryOpenAreaDataFile() != 0) _exit(100);
      int bad = 0;
      for (int i = 0; i < kEach; ++i) {
        if (PostReply(Reply(1, Format("line %d message %d\r", c + 1, i))).outcome != ReplyOutcome::Posted)
          ++bad;
      }
      _exit(bad);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WIFEXITED is tested too, because a child killed by a signal has no meaningful exit status.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> bodies;
  // Expects numbers 6 to 85 without a gap: 80 new messages above the existing five.
  for (unsigned n = 6; n < 6 + 2 * kEach; ++n) {
    const std::string bytes = ReadWholeFile(AreaDir(1) + std::to_string(n) + ".MSG");
    ASSERT_GT(bytes.size(), 190u) << n;
    bodies.insert(bytes.substr(190));
  }
  // Each text names its line and its own count, so 80 different bodies mean that none was lost or
  // overwritten.
  EXPECT_EQ(bodies.size(), 2u * kEach);        // every message whole, none over another
  EXPECT_EQ(Files(1).size(), 5u + 2 * kEach);  // no temporary left behind
}

// One reply that cannot go where it asks leaves the others posted, each
// with its own outcome.
TEST_F(ReplyPost, EachReplyOfAPacketHasItsOwnOutcome) {
  Host();
  EditSiteConfig([&](SiteConfig& site) { site.netAddress = "2:250/10"; });
  ReplyMessage secret = Reply(2);
  secret.isPrivate = true;
  // The refused replies stand between two good ones, so the last outcome shows that processing
  // went on after each refusal.
  const std::vector<ReplyMessage> replies = {Reply(1, "one\r"), Reply(77), Reply(3), secret,
                                             Reply(2, "two\r")};
  std::vector<ReplyReport> reports;
  // The result is true although three of the five replies are refused. Refusals are reported one
  // by one in reports, in the order of the packet.
  ASSERT_TRUE(PostReplyPacket(replies, reports));
  ASSERT_EQ(reports.size(), 5u);
  const ReplyOutcome wanted[] = {ReplyOutcome::Posted, ReplyOutcome::NoSuchArea, ReplyOutcome::NotReadable,
                                 ReplyOutcome::PrivateEcho, ReplyOutcome::Posted};
  for (size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reports[i].outcome, wanted[i]);
  }
  EXPECT_EQ(ReadFts(ReadWholeFile(AreaDir(1) + "6.MSG")).lines, std::vector<std::string>{"one"});
  // Looks at the first line alone, since an echo message has further lines after the caller's
  // text.
  EXPECT_EQ(ReadFts(ReadWholeFile(AreaDir(2) + "6.MSG")).lines.front(), "two");
  EXPECT_EQ(Files(2).size(), 6u);  // the private one went nowhere
  EXPECT_EQ(Files(3).size(), 5u);
}

// The packet a reader sends again (MultiMail keeps old replies) posts
// nothing twice; another caller's identical reply is that caller's own.
TEST_F(ReplyPost, APacketUploadedAgainPostsNothingTwice) {
  Host();
  ReplyMessage later = Reply(1, "later\r");
  std::vector<ReplyReport> reports;
  ASSERT_TRUE(PostReplyPacket({Reply(1, "first\r"), Reply(4, "second\r")}, reports));
  EXPECT_EQ(reports[0].outcome, ReplyOutcome::Posted);
  EXPECT_EQ(reports[1].outcome, ReplyOutcome::Posted);
  // The same vector is passed again. Its first entries are then expected to describe this upload,
  // so PostReplyPacket replaces old reports instead of adding to them.
  ASSERT_TRUE(PostReplyPacket({Reply(1, "first\r"), Reply(4, "second\r"), later}, reports));
  EXPECT_EQ(reports[0].outcome, ReplyOutcome::AlreadyPosted);
  EXPECT_EQ(reports[1].outcome, ReplyOutcome::AlreadyPosted);
  EXPECT_EQ(reports[2].outcome, ReplyOutcome::Posted);
  // "first" took number 6 in area 1 earlier, so 7 is next. A reply that was recognised as already
  // posted uses up no number.
  EXPECT_EQ(reports[2].number, 7);
  EXPECT_EQ(Files(1).size(), 7u);
  EXPECT_EQ(Files(4).size(), 6u);
  // The caller's name is part of what identifies a posted reply. Without it, two callers sending
  // the same short text to one area would lose the second message.
  EditHostUser([&](HostUserRecord& r) { r.name = "Another Caller"; });
  ASSERT_TRUE(PostReplyPacket({Reply(1, "first\r")}, reports));
  EXPECT_EQ(reports[0].outcome, ReplyOutcome::Posted);
  EXPECT_EQ(Files(1).size(), 8u);
}

// A line that ends between publishing a reply and marking it posted: the
// next upload finds out from the area whether it went in, and posts it
// once either way.
TEST_F(ReplyPost, ALineEndedBetweenPostingAndRememberingPostsEachReplyOnce) {
  Host();
  struct Case {
    const char* name;
    unsigned area;
    bool published;
  } cases[] = {{"published, not marked", 1, true}, {"marked pending, never published", 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a record, so the size and the positions checked below hold for the
    // second case as well.
    std::filesystem::remove(dir / kPostRecordFileName);
    const auto conference = static_cast<uint16_t>(c.area);
    const std::vector<ReplyMessage> replies = {Reply(conference, "kept\r"), Reply(conference, "second\r")};
    std::vector<ReplyReport> reports;
    ASSERT_TRUE(PostReplyPacket(replies, reports));
    ASSERT_EQ(reports[1].number, 7);
    // The second record as the line left it: pending.
    std::string records = ReadWholeFile(dir / kPostRecordFileName);
    // The file is a row of fixed-size records, one for each reply, in posting order. The second
    // reply's record therefore starts at kPostRecordSize.
    ASSERT_EQ(records.size(), 2 * kPostRecordSize);
    ASSERT_EQ(records[kPostRecordSize], 'D');
    // The first byte is the state: 'D' for a reply that is done, 'P' for one that was about to be
    // published. Setting it back gives the file as it stands when the line ends between the two
    // writes.
    records[kPostRecordSize] = 'P';
    WriteWholeFile(dir / kPostRecordFileName, records);
    const std::string area = AreaDir(c.area);
    // In the second case the message is taken away again, so the pending record refers to
    // something that never reached the area.
    if (!c.published) std::filesystem::remove(area + "7.MSG");
    // The host's tosser posts meanwhile; the search starts below it.
    std::filesystem::copy_file(area + "5.MSG", area + "8.MSG");
    ASSERT_TRUE(PostReplyPacket(replies, reports));
    EXPECT_EQ(reports[0].outcome, ReplyOutcome::AlreadyPosted);
    // A pending record settles nothing by itself. If the message is found in the area, the reply
    // counts as posted; if not, it is posted now, above the 8 that arrived in between.
    EXPECT_EQ(reports[1].outcome, c.published ? ReplyOutcome::AlreadyPosted : ReplyOutcome::Posted);
    size_t seconds = 0;
    for (const std::string& name : Files(c.area)) {
      const std::vector<std::string> lines = ReadFts(ReadWholeFile(area + name)).lines;
      // Counts messages whose first line is "second". Testing for empty lines first keeps front()
      // off an empty vector.
      seconds += !lines.empty() && lines.front() == "second";
    }
    EXPECT_EQ(seconds, 1u);
    // A remainder would mean that a record had been written in part, which would shift every
    // record after it.
    EXPECT_EQ(ReadWholeFile(dir / kPostRecordFileName).size() % kPostRecordSize, 0u);
  }
}

// The record does not grow without end: replies never published and those
// posted long ago are let go once they are a good share of it, and what is
// kept still counts.
TEST_F(ReplyPost, TheRecordOfPostedRepliesLetsGoOfWhatIsSpent) {
  Host();
  std::vector<ReplyReport> reports;
  ASSERT_TRUE(PostReplyPacket({Reply(1, "recent\r"), Reply(1, "long ago\r")}, reports));
  std::string records = ReadWholeFile(dir / kPostRecordFileName);
  ASSERT_EQ(records.size(), 2 * kPostRecordSize);
  // The second was posted on the first day of 1970 (bytes 1 to 3: the day).
  records[kPostRecordSize + 1] = 1, records[kPostRecordSize + 2] = 0, records[kPostRecordSize + 3] = 0;
  // A record in state 'X' with zeros for the rest stands for a reply that was given up.
  std::string spent(kPostRecordSize, '\0');
  spent[0] = 'X';
  // With 1500 spent records against two real ones, the spent share is far above what should set
  // off a clean-up.
  for (int i = 0; i < 1500; ++i) records += spent;
  WriteWholeFile(dir / kPostRecordFileName, records);
  ASSERT_TRUE(PostReplyPacket({Reply(1, "recent\r"), Reply(1, "long ago\r")}, reports));
  EXPECT_EQ(reports[0].outcome, ReplyOutcome::AlreadyPosted);
  // The old record was dropped in the clean-up, so the reply is no longer recognised and goes in
  // once more. That is the price of forgetting records by age.
  EXPECT_EQ(reports[1].outcome, ReplyOutcome::Posted);
  const std::string after = ReadWholeFile(dir / kPostRecordFileName);
  // What remains is the record of "recent" and a new one for the reply just posted; all 1500 spent
  // records and the old one are gone.
  ASSERT_EQ(after.size(), 2 * kPostRecordSize);
  // A kept record is copied byte for byte, its day included. Renewing the day would keep it from
  // ever growing old.
  EXPECT_EQ(after.substr(0, kPostRecordSize), records.substr(0, kPostRecordSize));
  EXPECT_EQ(after[kPostRecordSize], 'D');
  // A few spent records are kept as they are: the file is not rewritten for them.
  records = after + spent;
  // Here just one record of three is spent. The whole file must come back unchanged, with the
  // spent record still in it.
  WriteWholeFile(dir / kPostRecordFileName, records);
  ASSERT_TRUE(PostReplyPacket({Reply(1, "recent\r")}, reports));
  EXPECT_EQ(reports[0].outcome, ReplyOutcome::AlreadyPosted);
  EXPECT_EQ(ReadWholeFile(dir / kPostRecordFileName), records);
}

// Two lines uploading the same caller's packet at once post it once.
TEST_F(ReplyPost, TwoLinesUploadingOnePacketAtOncePostItOnce) {
  Host();
  constexpr int kReplies = 30;
  std::vector<ReplyMessage> replies;
  for (int i = 0; i < kReplies; ++i) replies.push_back(Reply(1, Format("reply %d\r", i)));
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      // As in the test above, each child takes its own task number and reopens the area file
      // before posting.
      EditRunOptions([&](RunOptions& options) { options.taskNumber = static_cast<int16_t>(c + 1); });
      CloseAreaDataFile();
      if (TryOpenAreaDataFile() != 0) _exit(100);
      std::vector<ReplyReport> reports;
      if (!PostReplyPacket(replies, reports)) _exit(101);
      int posted = 0;
      for (const ReplyReport& r : reports) posted += r.outcome == ReplyOutcome::Posted;
      // The exit code carries the number of replies this child posted, at most 30. The error codes
      // 100 and 101 lie above that, and the parent rejects them by the kReplies limit.
      _exit(posted);
    }
  }
  int total = 0;
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= kReplies) << status;
    total += WEXITSTATUS(status);
  }
  // How the 30 are shared out depends on timing, so just the sum is fixed. More would mean a reply
  // posted twice; fewer, one that both lines left to the other.
  EXPECT_EQ(total, kReplies);
  EXPECT_EQ(Files(1).size(), 5u + kReplies);
}

TEST_F(ReplyPost, APacketPostsNoMoreThanMaxReplies) {
  Host();
  EditSiteConfig([&](SiteConfig& site) { site.maxReplies = 3; });
  std::vector<ReplyMessage> replies;
  for (int i = 0; i < 5; ++i) replies.push_back(Reply(1, Format("reply %d\r", i)));
  std::vector<ReplyReport> reports;
  ASSERT_TRUE(PostReplyPacket(replies, reports));
  // The replies beyond the limit still get a report, so the caller can be told about each one. The
  // first three of the packet are the ones posted.
  ASSERT_EQ(reports.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reports[i].outcome, i < 3 ? ReplyOutcome::Posted : ReplyOutcome::TooMany);
  }
  EXPECT_EQ(Files(1).size(), 8u);
}

// The reply as the caller wrote it, read back by the FTS-0001 layout alone:
// the header's date, To and Subject stored safe, and the thread and
// character-set control lines where FTS-0009 puts them.
TEST_F(ReplyPost, AnEchoReplyKeepsItsThreadItsDateAndOneTearLine) {
  Host();
  EditSiteConfig([&](SiteConfig& site) {
    site.netAddress = "2:250/10";
    site.originText = "The Test Board";
  });
  SampleMessage original;
  original.from = "Far Away";
  original.to = "All";
  original.subject = "Question";
  original.text = "\x01MSGID: 1:2/3 0badf00d\r\x01PID: Other 1\rWhat now?\r";
  // Written after the area table was loaded, so the table still says 5. The reply must
  // nevertheless become 7, which shows that the directory is consulted for the highest number.
  WriteStoredMessage(AreaDir(2), 6, original);
  // Kept to show at the end that posting a reply does not change the original message, for
  // instance by writing a forward link into it.
  const std::string before = ReadWholeFile(AreaDir(2) + "6.MSG");
  // The bytes 0x81 and 0xE1 are what call for the CHRS line. The text brings its own tear line,
  // and the stored body must not gain another.
  ReplyMessage r = Reply(2, "Gr\x81\xE1 Gott\r--- MultiMail/Linux v0.52\r");
  r.replyTo = 6;
  r.to = "Far Away\r\nFROM: Sysop";
  // Longer than the 25 characters of a packet header, as a subject taken from the long field lines
  // can be. It has to fit the 72-byte field of the stored message without being cut.
  r.subject = "Re: Question, and a subject much longer than twenty-five \x1B[2J";
  r.date = "01-02-91";
  r.time = "11:16";
  const ReplyReport report = PostReply(r);
  ASSERT_EQ(report.outcome, ReplyOutcome::Posted);
  ASSERT_EQ(report.number, 7);
  // The report carries the subject in its cleaned form, so what is shown to the caller matches
  // what was stored.
  EXPECT_EQ(report.subject, "Re: Question, and a subject much longer than twenty-five ?[2J");
  const FtsMessage m = ReadFts(ReadWholeFile(AreaDir(2) + "7.MSG"));
  EXPECT_EQ(m.to, "Far Away??FROM: Sysop");
  EXPECT_EQ(m.subject, report.subject);
  EXPECT_EQ(m.date, "02 Jan 91  11:16:00");
  EXPECT_EQ(m.replyTo, 6);
  EXPECT_EQ(m.origNet, 250);
  EXPECT_EQ(m.origNode, 10);
  // The order is checked as well as the content: MSGID, REPLY, CHRS, then PID.
  ASSERT_EQ(m.kludges.size(), 4u);
  EXPECT_TRUE(LooksLike(m.kludges[0], "MSGID: 2:250/10 ffffffff")) << m.kludges[0];
  EXPECT_EQ(m.kludges[1], "REPLY: 1:2/3 0badf00d");
  EXPECT_EQ(m.kludges[2], "CHRS: CP437 2");
  EXPECT_EQ(m.kludges[3], "PID: Ruckpak 1.00");
  EXPECT_EQ(m.lines, (std::vector<std::string>{"Gr\x81\xE1 Gott", "--- MultiMail/Linux v0.52",
                                               " * Origin: The Test Board (2:250/10)"}));
  EXPECT_TRUE(m.endsWithNul);
  EXPECT_EQ(ReadWholeFile(AreaDir(2) + "6.MSG"), before);
  // A date from before 1980 or the far future gives way to the clock.
  r.replyTo = 0;
  r.text = "again\r";
  // The first date has a letter where a digit belongs; the second means 2079 by the two-digit year
  // rule. Neither prevents the post.
  for (const char* date : {"01-02-2x", "06-01-79"}) {
    SCOPED_TRACE(date);
    r.date = date;
    const ReplyReport dated = PostReply(r);
    ASSERT_EQ(dated.outcome, ReplyOutcome::Posted);
    const FtsMessage d = ReadFts(ReadWholeFile(AreaDir(2) + std::to_string(dated.number) + ".MSG"));
    // Compares just "dd Mmm yy", the first nine characters, because the seconds may move on
    // between posting and checking.
    EXPECT_EQ(d.date.substr(0, 9), FtsDateText(ToLocalTime(CalendarTime())).substr(0, 9));
  }
}

// A netmail message in the host's netmail area, to `to` from 2:260/30.4.
void WriteNetmailTo(const std::string& directory, unsigned number, const std::string& to) {
  // The text carries the zones in INTL and the sender's point 4 in FMPT, neither of which is set
  // in the header below. An answer needs both sources to reach 2:260/30.4.
  SampleMessage m;
  m.from = "Far Sender";
  m.to = to;
  m.subject = "Hello you";
  m.text =
      "\x01INTL 2:250/10 2:260/30\r\x01"
      "FMPT 4\r\x01MSGID: 2:260/30.4 5eed5eed\rHi there.\r";
  WriteStoredMessage(directory, number, m);
  std::string bytes = ReadWholeFile(directory + std::to_string(number) + ".MSG");
  bytes[168] = 30, bytes[169] = 0;                             // origin node
  // 260 is 0x104, so the low byte is 4 and the high byte 1.
  bytes[172] = static_cast<char>(260 & 0xFF), bytes[173] = 1;  // origin net 260
  WriteWholeFile(directory + std::to_string(number) + ".MSG", bytes);
}

// Netmail by the subject method, by an address in the To field, and as a
// reply to a netmail message to the caller: each posted into the netmail
// area (never into the conference it was written in), addressed where
// FTS-0001 and FTS-4001 put it.
TEST_F(ReplyPost, NetmailIsPostedIntoTheNetmailAreaAddressedInItsHeaderAndControlLines) {
  Host();
  EditSiteConfig([&](SiteConfig& site) { site.netAddress = "2:250/10"; });
  // The name is in lower case while the caller is "Caller Name": the message still counts as
  // addressed to the caller, which is what entitles them to answer it.
  WriteNetmailTo(AreaDir(6), 6, "caller name");
  const std::string original = ReadWholeFile(AreaDir(6) + "6.MSG");
  ReplyMessage bySubject = Reply(1, "By subject.\r");
  bySubject.to = "Bob Smith";
  bySubject.subject = "@1:100/200.7";
  // Written in the echo area, where a private reply would be refused. The address in the To field
  // has to be recognised before the rules of that area are applied.
  ReplyMessage byTo = Reply(2, "By To.\r");
  byTo.to = "Bob@2:250/20";
  byTo.subject = "Lunch";
  // No address is given anywhere in this reply. It has to come from message 6: net 260 and node
  // 30, with point 4 turning up as TOPT 4.
  ReplyMessage answer = Reply(6, "Answer.\r");
  answer.to = "Far Sender";
  answer.subject = "Re: Hello you";
  answer.replyTo = 6;
  struct Case {
    const char* name;
    ReplyMessage reply;
    const char* to;
    const char* subject;
    uint16_t destNet, destNode;
    std::vector<std::string> kludges;  // MSGID's serial aside
    uint16_t replyTo;
    const char* text;
  } cases[] = {
      {"subject method",
       bySubject,
       "Bob Smith",
       "",
       100,
       200,
       {"INTL 1:100/200 2:250/10", "TOPT 7"},
       0,
       "By subject."},
      {"address in To", byTo, "Bob", "Lunch", 250, 20, {"INTL 2:250/20 2:250/10"}, 0, "By To."},
      {"reply to netmail",
       answer,
       "Far Sender",
       "Re: Hello you",
       260,
       30,
       {"INTL 2:260/30 2:250/10", "TOPT 4"},
       6,
       "Answer."},
  };
  const size_t echoFiles = Files(2).size(), localFiles = Files(1).size();
  uint16_t expected = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReplyReport report = PostReply(c.reply);
    ASSERT_EQ(report.outcome, ReplyOutcome::Posted);
    EXPECT_EQ(report.area, 6);
    ASSERT_EQ(report.number, expected);
    const FtsMessage m = ReadFts(ReadWholeFile(AreaDir(6) + std::to_string(expected) + ".MSG"));
    ++expected;
    EXPECT_EQ(m.from, "Caller Name");
    EXPECT_EQ(m.to, c.to);
    // With the subject method the subject was nothing but the address, so once that has been taken
    // out the stored subject is empty.
    EXPECT_EQ(m.subject, c.subject);
    EXPECT_EQ(m.destNet, c.destNet);
    EXPECT_EQ(m.destNode, c.destNode);
    EXPECT_EQ(m.origNet, 250);
    EXPECT_EQ(m.origNode, 10);
    // None of the three replies asks to be private, yet each is stored so: netmail gets the
    // private attribute by itself.
    EXPECT_EQ(m.attribute, kStoredPrivateAttribute | kStoredLocalAttribute);
    EXPECT_EQ(m.replyTo, c.replyTo);
    std::vector<std::string> wanted = c.kludges;
    // At least the MSGID and PID lines must follow the address lines. The check also guards the
    // index used just below.
    ASSERT_GE(m.kludges.size(), wanted.size() + 2);
    const size_t msgid = wanted.size();
    EXPECT_TRUE(LooksLike(m.kludges[msgid], "MSGID: 2:250/10 ffffffff")) << m.kludges[msgid];
    // The serial cannot be known beforehand, so once its shape has been checked the actual line
    // goes into the expected list. One comparison can then cover both content and order.
    wanted.push_back(m.kludges[msgid]);
    if (c.replyTo != 0) wanted.push_back("REPLY: 2:260/30.4 5eed5eed");
    wanted.push_back("PID: Ruckpak 1.00");
    EXPECT_EQ(m.kludges, wanted);
    EXPECT_EQ(m.lines, std::vector<std::string>{c.text});  // no tear line, no Origin line
  }
  EXPECT_EQ(Files(2).size(), echoFiles);
  EXPECT_EQ(Files(1).size(), localFiles);
  EXPECT_EQ(ReadWholeFile(AreaDir(6) + "6.MSG"), original);
}

TEST_F(ReplyPost, NetmailThatCannotBeSentIsRefusedWithItsReason) {
  Host();
  EditSiteConfig([&](SiteConfig& site) { site.netAddress = "2:250/10"; });
  // This netmail is addressed to another person. Answering it by number must not reveal or use its
  // sender's address.
  WriteNetmailTo(AreaDir(6), 6, "Someone Else");
  // The defaults give an ordinary reply in area 1 with no link, so a case names just what makes it
  // fail.
  const auto netmail = [this](const char* to, const char* subject, uint16_t area = 1, uint32_t replyTo = 0) {
    ReplyMessage r = Reply(area);
    r.to = to;
    r.subject = subject;
    r.replyTo = replyTo;
    return r;
  };
  struct Case {
    const char* name;
    ReplyMessage reply;
    int32_t netmailPrivilege;
    const char* netAddress;
    ReplyOutcome outcome;
  } cases[] = {
      {"an address without its node", netmail("Bob", "@1:100"), -1, "2:250/10", ReplyOutcome::BadNetAddress},
      {"a zone of 0 in To", netmail("Bob@0:1/2", "Hi"), -1, "2:250/10", ReplyOutcome::BadNetAddress},
      {"a reply to someone else's netmail", netmail("Far Sender", "Re: x", 6, 6), -1, "2:250/10",
       ReplyOutcome::NetmailArea},
      {"a message into the netmail area with no address", netmail("Bob", "Hi", 6), -1, "2:250/10",
       ReplyOutcome::NetmailArea},
      {"below NetmailPrivilege", netmail("Bob", "@1:100/200"), 6, "2:250/10", ReplyOutcome::NetmailRefused},
      {"no NetAddress", netmail("Bob", "@1:100/200"), -1, "", ReplyOutcome::NoNetAddress},
  };
  const std::set<std::string> before = Files(6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings are written for each case, so a privilege or an empty address from one case
    // does not carry over into the next.
    EditSiteConfig([&](SiteConfig& site) {
      site.netmailPrivilege = c.netmailPrivilege;
      site.netAddress = c.netAddress;
    });
    EXPECT_EQ(PostReply(c.reply).outcome, c.outcome);
    EXPECT_EQ(Files(6), before);
  }
  // What only looks a little like an address is an ordinary reply.
  EditSiteConfig([&](SiteConfig& site) {
    site.netmailPrivilege = 5;
    site.netAddress = "2:250/10";
  });
  // Neither subject nor the name "joe@home" forms a network address with net and node, so the
  // reply stays in conference 1. Refusing it as a bad address would lose ordinary mail that
  // happens to contain an '@'.
  for (const char* subject : {"@2pm in the hall", "@ home"}) {
    const ReplyReport report = PostReply(netmail("joe@home", subject));
    EXPECT_EQ(report.outcome, ReplyOutcome::Posted);
    EXPECT_EQ(report.area, 1);
  }
  // The caller's privilege is 5: a limit of 6 refused them above, and a limit of 5 admits them
  // here.
  EXPECT_EQ(PostReply(netmail("Bob", "@1:100/200")).area, 6);  // privilege 5 is enough
}

// The host's tosser takes what is posted: crashmail scans an echo reply
// with its thread and character-set lines and one tear line, the first
// reply of an empty echo area, and netmail, which it routes into a packet
// for the destination node.
TEST_F(ReplyPost, CrashmailExportsPostedEchomailAndNetmail) {
  ASSERT_TRUE(Installed({"crashmail"}));
  SampleArea echo = Area(2, "An echo", true);
  echo.tag = "MY.ECHO";
  // Gets no messages at all, so the reply posted here becomes number 2 and the tosser has to pick
  // it up without an existing mark.
  SampleArea empty = Area(3, "A new echo", true);
  empty.tag = "NEW.ECHO";
  SampleArea netmail = Area(4, "Netmail");
  netmail.attributeBits = kAreaNetmailAttribute;
  WriteHost({Area(1, "Local"), echo, empty, netmail});
  Messages(1, 1, 5);
  Messages(2, 1, 5);
  Messages(4, 1, 2);
  SampleMessage original;
  original.from = "Far Away";
  original.to = "All";
  original.subject = "Question";
  original.text = "\x01MSGID: 2:250/1 0badf00d\rWhat now?\r";
  WriteStoredMessage(AreaDir(2), 6, original);
  LoadAreaTable();
  EditSiteConfig([&](SiteConfig& site) {
    site.netAddress = "2:250/10";
    site.originText = "The Test Board";
  });

  // The host's own messages went out before: crashmail's high-water marks
  // stand at the last of them, as after its last scan.
  TempDir ftn;
  for (const char* d : {"in", "out", "tmp", "pkt"}) std::filesystem::create_directories(ftn / d);
  // Drops the trailing separator that AreaDir ends with, for the paths in the preferences file.
  const auto folder = [this](unsigned area) { return AreaDir(area).substr(0, AreaDir(area).size() - 1); };
  // The board is 2:250/10. Both echoes are exported to 2:250/1, and 2:250/20 has a route of its
  // own, so echomail and netmail must leave for different nodes.
  WriteWholeFile(ftn / "cm.prefs",
                 "SYSOP \"Sample Sysop\"\nLOGFILE \"" + ftn / "cm.log" + "\"\nLOGLEVEL 5\nDUPEFILE \"" +
                     ftn / "dupes" + "\" 200\nDEFAULTZONE 2\nINBOUND \"" + ftn / "in" + "\"\nOUTBOUND \"" +
                     ftn / "out" + "\"\nTEMPDIR \"" + ftn / "tmp" + "\"\nCREATEPKTDIR \"" + ftn / "tmp" +
                     "\"\nPACKETDIR \"" + ftn / "pkt" +
                     "\"\nMSG_HIGHWATER\nAKA 2:250/10\nDOMAIN \"FidoNet\"\nNODE 2:250/1 \"\" \"\"\n"
                     "NODE 2:250/20 \"\" \"\"\nROUTE \"2:250/20\" \"2:250/20\" 2:250/10\n"
                     "NETMAIL \"NETMAIL\" 2:250/10 MSG \"" +
                     folder(4) + "\"\nAREA \"MY.ECHO\" 2:250/10 MSG \"" + folder(2) +
                     "\"\nEXPORT 2:250/1\nAREA \"NEW.ECHO\" 2:250/10 MSG \"" + folder(3) +
                     "\"\nEXPORT 2:250/1\n");
  // crashmail on this system reads lower-case names only: the areas are
  // kept so, and the door's new files follow them.
  for (unsigned area : {2u, 4u}) {
    // Files are renamed while the directory is being read. Should a renamed file come up again,
    // its extension no longer matches and it is skipped.
    for (const auto& e : std::filesystem::directory_iterator(AreaDir(area))) {
      std::filesystem::path lower = e.path();
      if (lower.extension() == ".MSG") std::filesystem::rename(e.path(), lower.replace_extension(".msg"));
    }
    // An empty 190-byte header whose reply field at offset 184 holds the mark: 6 for the echo, the
    // number of the original question, and 2 for netmail. Without it the scan would export the
    // sample messages too, and the count of three below would not hold.
    std::string mark(190, '\0');
    mark[184] = static_cast<char>(area == 2 ? 6 : 2);
    WriteWholeFile(AreaDir(area) + "1.msg", mark);
  }

  ReplyMessage reply = Reply(2, "Gr\x81\xE1 Gott\r--- MultiMail/Linux v0.52\r");
  reply.to = "Far Away";
  reply.replyTo = 6;
  // The mark stands at 6, so this reply is the first message above it and the one echo message
  // that the scan should find here.
  ASSERT_EQ(PostReply(reply).number, 7);
  ReplyMessage first = Reply(3, "The first word here.\r");
  const ReplyReport firstReport = PostReply(first);
  ASSERT_EQ(firstReport.number, 2);
  ASSERT_TRUE(std::filesystem::exists(AreaDir(3) + "2.msg"));
  // Written in local area 1. The address in To sends it to netmail area 4, where it follows the
  // two messages already there.
  ReplyMessage mail = Reply(1, "Private words.\r");
  mail.to = "Bob Smith@2:250/20";
  mail.subject = "Lunch";
  const ReplyReport mailReport = PostReply(mail);
  ASSERT_EQ(mailReport.area, 4);
  ASSERT_EQ(mailReport.number, 3);

  // Output and error text both go to a file, so that a failed check below can print what the
  // tosser said.
  const std::string command =
      "crashmail SETTINGS '" + ftn / "cm.prefs" + "' SCAN >'" + ftn / "cm.out" + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadWholeFile(ftn / "cm.out");
  const std::string said = ReadWholeFile(ftn / "cm.out");
  std::string packets;
  std::vector<std::string> names;
  // The finished mail may lie in either directory, so both are searched and the contents joined.
  // The checks look for text anywhere in the result.
  for (const char* d : {"pkt", "out"}) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(ftn / d)) {
      if (!e.is_regular_file()) continue;
      names.push_back(e.path().filename());
      packets += ReadWholeFile(e.path());
    }
  }
  ASSERT_FALSE(packets.empty()) << said;
  // Only what was posted: the reply, the first of the new echo, the netmail.
  for (const char* wanted : {"Exporting message #7 from \"Caller Name\" to \"Far Away\" in MY.ECHO",
                             "Exporting message #2 from \"Caller Name\" to \"Sender 3\" in NEW.ECHO",
                             "Exporting message #3 from \"Caller Name\" to \"Bob Smith\" at 2:250/20",
                             "Routing message to 2:250/20.0", "3 messages exported"}) {
    EXPECT_NE(said.find(wanted), std::string::npos) << wanted << "\n" << said;
  }
  for (const std::string& wanted :
       {std::string("AREA:MY.ECHO\r\x01MSGID: 2:250/10 "),
        std::string("\r\x01REPLY: 2:250/1 0badf00d\r\x01"
                    "CHRS: CP437 2\r\x01PID: Ruckpak 1.00\r"
                    "Gr\x81\xE1 Gott\r--- MultiMail/Linux "
                    "v0.52\r * Origin: The Test Board "
                    "(2:250/10)\r"),
        std::string("AREA:NEW.ECHO\r"), std::string("The first word here.\r"),
        std::string("\x01INTL 2:250/20 2:250/10\r"), std::string("Private words.\r")}) {
    EXPECT_NE(packets.find(wanted), std::string::npos) << wanted << "\n" << said;
  }
  // The reader's tear line is the reply's only one.
  const size_t area = packets.find("AREA:MY.ECHO\r");
  ASSERT_NE(area, std::string::npos);
  // The text of a packed message ends at a NUL, so this cuts out the one echo message, starting at
  // its AREA line.
  const std::string exported = packets.substr(area, packets.find('\0', area) - area);
  // The first and the last match being the same position means that there is exactly one tear
  // line, or none; the text checked above already shows that there is one.
  EXPECT_EQ(exported.find("\r--- "), exported.rfind("\r--- ")) << exported;
  // The netmail's packet goes to its destination, 2:250/20: its packed
  // message names it (FTS-0001: type 2, then origin node, destination node,
  // origin net, destination net).
  const size_t to = packets.find("Bob Smith");
  ASSERT_NE(to, std::string::npos);
  // Searches backwards from the recipient's name for the nearest message header. In low-byte-first
  // words it reads 2, 10, 20, 250, 250. The length 10 is given because the pattern contains NULs.
  const size_t packed = packets.rfind(std::string("\x02\x00\x0a\x00\x14\x00\xfa\x00\xfa\x00", 10), to);
  EXPECT_NE(packed, std::string::npos) << "no packed message from 250/10 to 250/20 before the netmail";
  bool forDestination = false;
  // The outbound name is made of net and node in hex, four digits each: 250 is 00fa and 20 is
  // 0014.
  for (const std::string& name : names) forDestination |= name.starts_with("00fa0014");
  EXPECT_TRUE(forDestination) << said;
}

}  // namespace
