// Posting replies into a sample host's areas: the checks, the stored message
// as the door's own reader takes it, echo areas, offline configuration and
// two lines posting into one area at once.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "base/Log.h"
#include "capture/CaptureHost.h"
#include "menus/Menus.h"
#include "platform/Text.h"
#include "rep/Reply.h"

namespace {

// Each '0' of the shape stands for a digit, 'A' and 'a' for a letter of that
// case, 'f' for a lower-case hex digit; anything else for itself.
bool LooksLike(const std::string& text, const std::string& shape) {
  // Equal lengths are needed before the loop, which reads both strings by the same index.
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char s = shape[i];
    // The four shape characters cannot stand for themselves: the '0' in a shape's "2:250/10"
    // accepts any digit there.
    const bool ok = s == '0'   ? (c >= '0' && c <= '9')
                    : s == 'A' ? (c >= 'A' && c <= 'Z')
                    : s == 'a' ? (c >= 'a' && c <= 'z')
                    : s == 'f' ? ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
                               : c == s;
    if (!ok) return false;
  }
  return true;
}

// Each test runs inside the sample host's temporary directory, so that relative names from the
// configuration, such as "echotoss.log", land there. SetUp remembers the old directory and
// TearDown returns to it before the base class cleans up.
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

  // Areas 1 and 2 can take a reply, the echo area 2 only once a network address is set. Each of
  // areas 3 to 7 has one property that makes PostReply refuse a public or a private reply. Every
  // area starts with messages 1 to 5, so the next number is 6.
  void Host() {
    SampleArea local = Area(1, "Local chat");
    SampleArea echo = Area(2, "An echo", true);
    echo.tag = "MY.ECHO";
    SampleArea closed = Area(3, "Sysops only");
    closed.privilege = 9;
    SampleArea noPrivate = Area(4, "Public only");
    noPrivate.attributeBits = kAreaNoPrivate;
    SampleArea noPublic = Area(5, "Private only");
    noPublic.attributeBits = kAreaNoPublic;
    SampleArea netmail = Area(6, "Netmail");
    netmail.attributeBits = kAreaNetmail;
    SampleArea skipped = Area(7, "Skipped");
    WriteHost({local, echo, closed, noPrivate, noPublic, netmail, skipped});
    // The skip list must be set before LoadAreaTable below, which is what makes the table leave
    // area 7 out.
    gSiteConfig.skipAreas = {7};
    for (unsigned a = 1; a <= 7; ++a) Messages(a, 1, 5);
    LoadAreaTable();
  }

  // A set makes two listings comparable whatever order the directory gives. It takes in every
  // name, so a temporary file left behind shows up as well.
  std::set<std::string> Files(unsigned area) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(AreaDir(area)))
      names.insert(e.path().filename());
    return names;
  }

  // The text ends its lines with CR, as ParseReplyPacket delivers it. The sender's name differs
  // from the caller's on purpose, so that a test can see which of the two was stored.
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
    File out;
    FileMode mode;
    mode.access = FileAccess::ReadWrite;
    mode.create = true;
    mode.truncate = true;
    mode.text = true;
    EXPECT_EQ(FileOpen(out, dir / "captured.txt", mode), OpenResult::Ok);
    CaptureContext context;
    // The capture runs as the current caller, which matters for the private message the first test
    // stores.
    context.callerName = gHostUser.name;
    AreaEntry entry;
    entry.number = static_cast<uint16_t>(area);
    entry.path = AreaDir(area);
    // The entry is built by hand and ends at the wanted message, so the capture does not depend on
    // the loaded area table.
    entry.highMessage = number;
    EXPECT_EQ(CaptureMessage(number, 0, out, entry, context), number);
    // Closing comes before reading the file back, so that nothing is still held in a buffer.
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
  // The header has 190 bytes, the two lines have 11 + 12 = 23 with their CRs, and one NUL ends the
  // text.
  ASSERT_EQ(bytes.size(), 190u + 23 + 1);
  const auto* h = reinterpret_cast<const uint8_t*>(bytes.data());
  // The stored sender is the caller who is logged on, not the "Forged Name" of the packet.
  EXPECT_EQ(FieldText(h, 36), "Caller Name");
  EXPECT_EQ(FieldText(h + 36, 36), "Sender 3");
  EXPECT_EQ(FieldText(h + 72, 72), "Re: Subject 3");
  EXPECT_TRUE(LooksLike(FieldText(h + 144, 20), "00 Aaa 00  00:00:00")) << FieldText(h + 144, 20);
  EXPECT_EQ(GetLe16(h + 184), 3);
  // The attribute word is compared whole, so no bit other than these two may be set.
  EXPECT_EQ(GetLe16(h + 186), kMessageLocal | kMessagePrivate);
  // The length is given because the NUL belongs to the expected bytes and would otherwise end the
  // string.
  EXPECT_EQ(bytes.substr(190), std::string("First line\rSecond line\r\0", 23 + 1));

  const std::string shown = Captured(1, 6);
  EXPECT_NE(shown.find("FROM:        Caller Name     (PRIVATE) (reply to #3)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\r\nFirst line\r\nSecond line\r\n"), std::string::npos) << shown;
  // The caller's table sees the new message at once.
  EXPECT_EQ(FindAreaEntry(1)->highMessage, 6);
}

TEST_F(ReplyPost, TheReplyLinkOnlyToAMessageThatExists) {
  Host();
  ReplyMessage r = Reply(1);
  // The area holds 1 to 5. The reply is still posted as 6, but its link field, at offset 184, is
  // stored as 0.
  r.replyTo = 99;
  ASSERT_EQ(PostReply(r).number, 6);
  EXPECT_EQ(GetLe16(reinterpret_cast<const uint8_t*>(ReadWholeFile(AreaDir(1) + "6.MSG").data()) + 184), 0);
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
      {"deleted in the reader", 1, false, true, ReplyOutcome::Killed},
      {"not an area", 40, false, false, ReplyOutcome::NoSuchArea},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Area 40 has no directory to list, so the listings are compared just for areas 1 to 7.
    const std::set<std::string> before = c.area <= 7 ? Files(c.area) : std::set<std::string>{};
    ReplyMessage r = Reply(c.area);
    r.isPrivate = c.isPrivate;
    r.killed = c.killed;
    const ReplyReport report = PostReply(r);
    EXPECT_EQ(report.outcome, c.outcome);
    EXPECT_EQ(report.number, 0);
    if (c.area <= 7) {
      EXPECT_EQ(Files(c.area), before);
    }
  }
}

TEST_F(ReplyPost, EchoRepliesCarryMsgidTearAndOriginAndTossTheTagOnce) {
  Host();
  gSiteConfig.netAddress = "2:250/10";
  gSiteConfig.originText = "The Test Board";
  gSiteConfig.tearLine = "Ruckpak 1.00";
  gSiteConfig.echoTossLog = "echotoss.log";
  std::vector<uint32_t> serials;
  // Two posts are made so that their serials can be compared and the toss log can show whether the
  // tag is written twice.
  for (uint16_t n : {6, 7}) {
    const ReplyReport report = PostReply(Reply(2, "Echo text\r * Origin: mine (1:1/1)\r"));
    ASSERT_EQ(report.outcome, ReplyOutcome::Posted);
    ASSERT_EQ(report.number, n);
    const std::string bytes = ReadWholeFile(AreaDir(2) + std::to_string(n) + ".MSG");
    const auto* h = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(GetLe16(h + 172), 250);  // origin net
    EXPECT_EQ(GetLe16(h + 168), 10);   // origin node
    const std::string body = bytes.substr(190);
    // One byte 0x01, "MSGID: ", the address and a space make 17 characters, so the eight hex
    // digits of the serial start at 17 and the CR is the 26th.
    ASSERT_TRUE(LooksLike(body.substr(0, 26), "\x01MSGID: 2:250/10 ffffffff\r")) << body;
    serials.push_back(static_cast<uint32_t>(std::stoul(body.substr(17, 8), nullptr, 16)));
    // The CR in front ends the MSGID line, which fixes the order: MSGID, text, tear line, origin.
    // The origin the caller typed is defused with a plus, so the board's own is the one real
    // origin line.
    EXPECT_NE(body.find("\rEcho text\r + Origin: mine (1:1/1)\r--- Ruckpak 1.00\r"
                        " * Origin: The Test Board (2:250/10)\r"),
              std::string::npos);
  }
  // Both posts can fall within the same second, so a serial taken from the clock alone could
  // repeat; it has to rise from one message to the next.
  EXPECT_LT(serials[0], serials[1]);
  EXPECT_EQ(ReadWholeFile(dir / "echotoss.log"), "MY.ECHO\r\n");
}

// Numbers above 32767 are message numbers like any other: the reply goes
// above the highest, not into a gap below it.
TEST_F(ReplyPost, AnAreaPastMessage32767PostsAboveItsHighest) {
  Host();
  // Read as a signed 16-bit number, 40000 would be -25536 and 5 would seem the highest. The file
  // also appears after Host() loaded the table, so the number must be found when posting.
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
  SetLogSettings(2, dir / "Ruckpak.log");
  gSiteConfig.netAddress = "2:250/10";
  // No directory "missing" exists in the temporary directory, so the log file cannot be created.
  gSiteConfig.echoTossLog = "missing/echotoss.log";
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
  // Area 4 is taken out of the selection and the table first, so that finding it again below
  // proves the work of ADD.
  SelectCallerArea(4, false);
  LoadAreaTable();
  ASSERT_EQ(FindAreaEntry(4), nullptr);
  const std::set<std::string> before4 = Files(4), before1 = Files(1);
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
  EXPECT_EQ(PostReply(other).outcome, ReplyOutcome::UnknownControl);
  EXPECT_TRUE(IsAreaSelected(CurrentCaller(), 4));
  // The test does not reload the table after the requests: PostReply itself has to bring it in
  // line with the new selection.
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
  // Area 3 was deselected just before, so a selection made in spite of the refusal would show in
  // the next check.
  EXPECT_EQ(PostReply(closed).outcome, ReplyOutcome::NotReadable);
  EXPECT_FALSE(IsAreaSelected(CurrentCaller(), 3));
}

TEST_F(ReplyPost, ConferencesThatAreNoAreaOfThisBoard) {
  Host();
  // Areas 3 and 7 are closed or hidden to the caller, yet they are areas of this board and so not
  // foreign.
  EXPECT_TRUE(ForeignConferences({Reply(1), Reply(3), Reply(7)}).empty());
  // A foreign number is listed once, in the order of first appearance, and 0 counts as foreign.
  EXPECT_EQ(ForeignConferences({Reply(1), Reply(12), Reply(12), Reply(0)}), (std::vector<uint16_t>{12, 0}));
}

TEST_F(ReplyPost, ANewAreaStartsAboveMessageOne) {
  Host();
  std::filesystem::remove_all(AreaDir(1));
  std::filesystem::create_directories(AreaDir(1));
  // The table still dates from when the area had five messages, but the empty directory decides:
  // the first number given is 2, and 1 stays free.
  EXPECT_EQ(PostReply(Reply(1)).number, 2);
}

TEST_F(ReplyPost, AnAreaKeptInLowerCaseGetsALowerCaseName) {
  Host();
  for (unsigned n = 1; n <= 5; ++n) {
    std::filesystem::rename(AreaDir(1) + std::to_string(n) + ".MSG", AreaDir(1) + std::to_string(n) + ".msg");
  }
  // Getting 6 shows that the search for the highest number also counts names ending in ".msg".
  ASSERT_EQ(PostReply(Reply(1)).number, 6);
  EXPECT_TRUE(std::filesystem::exists(AreaDir(1) + "6.msg"));
  EXPECT_EQ(Files(1).count("6.MSG"), 0u);
}

// Two child processes post 40 messages each into area 1, which must end up with numbers 6 to 85
// without a gap. Each body names its line and message, so a message written over another would
// lower the count of distinct bodies.
TEST_F(ReplyPost, TwoLinesPostingIntoOneAreaNeverShareANumber) {
  Host();
  constexpr int kEach = 40;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      gRunOptions.taskNumber = static_cast<int16_t>(c + 1);
      // Each line opens the host's area file itself; a descriptor shared
      // over fork would share its offset between the two.
      CloseAreaDataFile();
      // 100 cannot be mistaken for a count of failed posts, which is at most 40.
      if (TryOpenAreaDataFile() != 0) _exit(100);
      int bad = 0;
      for (int i = 0; i < kEach; ++i) {
        if (PostReply(Reply(1, Format("line %d message %d\r", c + 1, i))).outcome != ReplyOutcome::Posted)
          ++bad;
      }
      // _exit leaves without running destructors or exit handlers, so a child neither cleans up
      // the directory the parent still uses nor goes on with the tests.
      _exit(bad);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    // Both children must have ended before the files are counted, or a post still under way would
    // be missed.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> bodies;
  for (unsigned n = 6; n < 6 + 2 * kEach; ++n) {
    const std::string bytes = ReadWholeFile(AreaDir(1) + std::to_string(n) + ".MSG");
    ASSERT_GT(bytes.size(), 190u) << n;
    bodies.insert(bytes.substr(190));
  }
  EXPECT_EQ(bodies.size(), 2u * kEach);        // every message whole, none over another
  EXPECT_EQ(Files(1).size(), 5u + 2 * kEach);  // no temporary left behind
}

}  // namespace
