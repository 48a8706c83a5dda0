// The capture run over real hosts: the text and statistics layouts, the
// progress table the caller sees, the limit, the lastread advance, and the
// per-task file names.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>

#include "CallerEdit.h"
#include "CaptureHost.h"
#include "capture/CaptureState.h"
#include "driver/Driver.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace {

using CaptureRunTest = CaptureHost;

// The layout is written with bare line feeds; OnDisk turns each into a return and line feed before
// the comparison, and DATE is swapped for the day text of the run. The number after "of" is the
// area's high message number, not a count, so two captured messages read "121 of 122" and "122 of
// 122".
const char kTextLayout[] =
    "\n"
    " Ruckpak Version 1.00 Custom message archive for Caller Name\n"
    " ---> Messages were captured on DATE\n"
    "\n"
    "\n"
    "\n"
    "\n"
    " *************************************************************\n"
    " ** Echomail Area 3 - Local chatter                         **\n"
    " *************************************************************\n"
    "\n"
    "\n"
    "MESSAGE #:   121  of 122\n"
    "FROM:        Sender Name\n"
    "TO:          All\n"
    "Subject:     Hello\n"
    "Date:        03 Jan 91  10:00:00\n"
    "\n"
    "First line of the text.\n"
    "\n"
    "\n"
    "MESSAGE #:   122  of 122\n"
    "FROM:        Other Sender\n"
    "TO:          Caller Name       <<PERSONAL MESSAGE>>\n"
    "Subject:     Re: Meeting\n"
    "Date:        03 Jan 91  10:00:00\n"
    "\n"
    "See you at 8.\n"
    " \n"
    "\n"
    " ---> 2 Total messages were captured <---\n";

// Start is the lastread pointer and High the last message number, so 122 - 120 gives New 0002. The
// personal message list holds message numbers. The subject summary follows the last area row in
// this same file.
const char kStatsLayout[] =
    "\n"
    "----------------[ Ruckpaka Statistics ]-------------------\n"
    "                              Start    High   New     Your\n"
    "Message Area                    Msg     Msg   Msgs    Msgs\n"
    "----------------------------------------------------------\n"
    "[003] Local chatter            0120    0122   0002    0002\n"
    "      You have 1 personal messages in this area. See messages: \n"
    "      122\n"
    "\n"
    "\n"
    "************ Message Subject Summary ************************\n"
    "** Echomail Area 3 - Local chatter                         **\n"
    "*************************************************************\n"
    "Msg#    From                                  Subject\n"
    "-------------------------------------------------------------\n"
    "121     Sender Name                           Hello\n"
    "122     Other Sender                          Re: Meeting\n";

// Changes the first match only, and returns the text untouched when there is none. That is enough
// for DATE, which occurs once in the layout; the match is case-sensitive, so the "Date:" lines
// stay as they are.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The search resumes one character after each match, so overlapping matches would count
// separately: "aa" in "aaa" gives 2. The markers counted in these tests cannot overlap themselves.
size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(CaptureRunTest, TextAndStatisticsLayouts) {
  WriteHost({Area(3, "Local chatter", true)});
  SampleMessage first;
  first.from = "Sender Name";
  first.to = "All";
  first.subject = "Hello";
  first.text = "First line of the text.\r";
  WriteStoredMessage(AreaDir(3), 121, first);
  SampleMessage second;
  second.from = "Other Sender";
  second.to = "Caller Name";
  second.subject = "Re: Meeting";
  // The extra zero byte after the return is what puts the line holding a single space below "See
  // you at 8." in the expected text; the first message has no such byte and no such line.
  second.text = std::string("See you at 8.\r") + '\0';
  WriteStoredMessage(AreaDir(3), 122, second);
  // Slot 2 is the lastreadIndex that SetUp gives the host user. A pointer of 120 makes 121 and 122
  // the new messages.
  WriteLastread(AreaDir(3), 2, 120);
  ASSERT_EQ(LoadAreaTable(), 1);
  // SetUp marks the caller as gone, so without this call nothing would reach the socket and
  // CallerSaw would have no peer to read from.
  ConnectCaller();

  // The clock is read on both sides of the run because the date in the file may come from either
  // side of a tick. The earlier text is tried first, and the later one is used if the file does
  // not hold it.
  int64_t before = CalendarTime();
  EXPECT_EQ(CaptureRun(), 1);
  int64_t after = CalendarTime();

  EXPECT_EQ(gCapture.capturedCount, 2);
  EXPECT_TRUE(gCapture.statsFileCreated);
  std::string text = ReadWholeFile(Site().textFileName);
  std::string date = CDateText(before);
  // The last character of the date text is dropped because the layout supplies its own line end
  // after DATE.
  date.pop_back();
  if (text.find(date) == std::string::npos) {
    date = CDateText(after);
    date.pop_back();
  }
  EXPECT_EQ(text, OnDisk(Replace(kTextLayout, "DATE", date)));
  EXPECT_EQ(ReadWholeFile(ThisRun().statsFileName), OnDisk(kStatsLayout));
  // The summary is a working file: its rows have reached the statistics by now and the file itself
  // is gone.
  EXPECT_FALSE(std::filesystem::exists(ThisRun().summaryFileName));
  EXPECT_EQ(gCapture.areaTable[0].updateLastread, 1);
  // The advance is relative to the start message: 120 + 2 = 122, the high message.
  EXPECT_EQ(gCapture.areaTable[0].advance, 2);

  // The backspace before the slash overwrites the last of the five padding spaces, and the next
  // one lets the count overwrite the spinner. The caller's line about personal messages stops
  // before "See messages:", so the numbers are in the statistics file only.
  EXPECT_EQ(CallerSaw(),
            "\r\n\r\n--------[ Grinding the sysop's disk now ]-----------------"
            "\r\n                              Start    High   New     Your"
            "\r\nMessage Area                    Msg     Msg   Msgs    Msgs"
            "\r\n----------------------------------------------------------\r\n"
            "[003] Local chatter            0120    0122   0002     "
            "\b/\b0002\r\n"
            "      You have 1 personal messages in this area.\r\n");
}

// The summary is read back raw: a return in a subject stays in the
// statistics, a line feed in one is a line end there, and a Ctrl-Z ends
// nothing.
TEST_F(CaptureRunTest, SummaryKeepsWhatTheSubjectsHold) {
  WriteHost({Area(3, "Local chatter", true)});
  // The hex escape in the fourth subject ends at the z because z is not a hex digit; a letter from
  // a to f there would be taken into the escape.
  const char* const subjects[] = {"one\rtwo", "cr\r\nlf", "ends in a return\r", "z\x1Az", "\r\r"};
  // The bound repeats the number of subjects above, and both must change together.
  for (unsigned k = 0; k < 5; ++k) {
    SampleMessage m;
    m.from = "Sender Name";
    m.to = "All";
    m.subject = subjects[k];
    m.text = "Text.\r";
    WriteStoredMessage(AreaDir(3), 121 + k, m);
  }
  WriteLastread(AreaDir(3), 2, 120);
  ASSERT_EQ(LoadAreaTable(), 1);
  EXPECT_EQ(CaptureRun(), 1);
  const std::string stats = ReadWholeFile(ThisRun().statsFileName);
  const size_t rows = stats.find("121     ");
  // This must stop the test, since substr throws when given npos.
  ASSERT_NE(rows, std::string::npos);
  // OnDisk adds a return before each line feed and leaves lone returns alone. The second subject
  // therefore ends up as "cr", two returns, a line feed and "lf": its own return plus the one from
  // the line end. Comparing from the first row to the end of the file also proves that nothing
  // follows the summary.
  EXPECT_EQ(stats.substr(rows), OnDisk("121     Sender Name                           one\rtwo\n"
                                       "122     Sender Name                           cr\r\nlf\n"
                                       "123     Sender Name                           ends in a return\r\n"
                                       "124     Sender Name                           z\x1Az\n"
                                       "125     Sender Name                           \r\r\n"));
}

TEST_F(CaptureRunTest, MessageHeaderFileComesAfterTheOpeningLines) {
  WriteHost({Area(1, "One")});
  Messages(1, 2, 2);
  ASSERT_EQ(LoadAreaTable(), 1);
  // The last piece has no line end, and the test expects it to be left out of the capture.
  WriteWholeFile(dir / "header.txt", "Welcome to the board\r\nSecond line\r\nno line end");
  EditSiteConfig([&](SiteConfig& site) { site.messageHeaderFileName = dir / "header.txt"; });
  EXPECT_EQ(CaptureRun(), 1);
  std::string text = ReadWholeFile(Site().textFileName);
  size_t dateLine = text.find(" ---> Messages were captured on ");
  // The match runs through three blank lines into the area banner, which fixes the header's place
  // between the opening lines and the first area.
  size_t header = text.find("Welcome to the board\r\nSecond line\r\n\r\n\r\n\r\n *****");
  ASSERT_NE(dateLine, std::string::npos);
  ASSERT_NE(header, std::string::npos);
  EXPECT_LT(dateLine, header);
  EXPECT_EQ(text.find("no line end"), std::string::npos);
}

TEST_F(CaptureRunTest, LimitSpreadOverTwoAreas) {
  WriteHost({Area(1, "First"), Area(2, "Second"), Area(3, "Third")});
  Messages(1, 1, 8);  // 7 new after message 1
  Messages(2, 1, 9);  // 8 new
  Messages(3, 1, 6);
  ASSERT_EQ(LoadAreaTable(), 3);
  // Area 1 uses 7 of the 10, leaving 3 for area 2: messages 2, 3 and 4 of 9. Message 5 is the
  // first one past the limit, and area 3 is not reached.
  EditSiteConfig([&](SiteConfig& site) { site.maximumMessages = 10; });
  ConnectCaller();
  EXPECT_EQ(CaptureRun(), 1);
  EXPECT_EQ(gCapture.capturedCount, 10);
  std::string text = ReadWholeFile(Site().textFileName);
  EXPECT_EQ(CountOf(text, "MESSAGE #:"), 10u);
  EXPECT_NE(text.find("MESSAGE #:   4  of 9"), std::string::npos);
  EXPECT_EQ(text.find("MESSAGE #:   5  of 9"), std::string::npos);
  EXPECT_EQ(text.find("Third"), std::string::npos);
  EXPECT_NE(text.find(" ---> 10 Total messages were captured <---"), std::string::npos);
  std::string stats = ReadWholeFile(ThisRun().statsFileName);
  EXPECT_NE(stats.find("0007    0007\r\n"), std::string::npos);
  EXPECT_NE(stats.find("0008    0003\r\n"), std::string::npos);
  EXPECT_EQ(stats.find("Third"), std::string::npos);
  EXPECT_EQ(gCapture.areaTable[0].advance, 7);
  // The pointer moves only over what was captured, 1 + 3 = 4, so messages 5 to 9 stay new for the
  // next run. Area 3 is not marked for an update at all.
  EXPECT_EQ(gCapture.areaTable[1].advance, 3);
  EXPECT_EQ(gCapture.areaTable[2].updateLastread, 0);
  std::string saw = CallerSaw();
  EXPECT_NE(saw.find("\r\nPoof! You've gobbled up the maximum # of messages (10) for this run\r\n"),
            std::string::npos);
  EXPECT_EQ(saw.find("Third"), std::string::npos);
}

// Area 1 starts at message 1 with a high of 6, so a full pass advances by 5. Gaps and unreadable
// messages do not shorten the advance, because the pointer would otherwise stick in front of them.
// A limit of 3 ends at message 4, an advance of 3.
TEST_F(CaptureRunTest, LastreadAdvance) {
  struct Case {
    const char* what;
    std::vector<unsigned> missing;
    unsigned unreadable;  // 0: none
    bool update;
    int16_t maximum;
    uint16_t mark;
    int16_t advance;
  } cases[] = {
      {"all delivered", {}, 0, true, 400, 1, 5},
      {"missing last message still moves the pointer over it", {6}, 0, true, 400, 1, 5},
      {"missing middle message", {3}, 0, true, 400, 1, 5},
      {"an unreadable message is passed over after its retries", {}, 4, true, 400, 1, 5},
      {"the limit stops at the last captured", {}, 0, true, 3, 1, 3},
      {"no update with /U", {}, 0, false, 400, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The area directories are removed before WriteHost, whose Area arguments create them again,
    // so no case inherits files from the one before.
    std::filesystem::remove_all(dir / "areas");
    WriteHost({Area(1, "One"), Area(2, "Two")});
    Messages(1, 1, 6);
    Messages(2, 1, 3);
    ASSERT_EQ(LoadAreaTable(), 2);
    // The files go after LoadAreaTable has counted them, so the run meets gaps inside a range it
    // already holds as new. Removing message 6 earlier would test a lower high message instead.
    for (unsigned n : c.missing) std::filesystem::remove(AreaDir(1) + std::to_string(n) + ".MSG");
    if (c.unreadable != 0) WriteWholeFile(AreaDir(1) + std::to_string(c.unreadable) + ".MSG", "short");
    EditRunOptions([&](RunOptions& options) { options.updateLastreadPointers = c.update; });
    EditSiteConfig([&](SiteConfig& site) { site.maximumMessages = c.maximum; });
    EXPECT_EQ(CaptureRun(), 1);
    EXPECT_EQ(gCapture.areaTable[0].updateLastread, c.mark);
    EXPECT_EQ(gCapture.areaTable[0].advance, c.advance);
    EXPECT_EQ(gCapture.areaTable[0].startMessage, 1);
    // With a limit of 3 the first area uses up the whole allowance, so the second area's advance
    // of 2 is checked only in the cases with a larger limit.
    if (c.maximum > 5) {
      EXPECT_EQ(gCapture.areaTable[1].advance, c.update ? 2 : 0);  // the next area is still scanned
    }
    // WriteHost opens AREA.DAT in each pass, so it is closed before the next pass writes the file
    // again.
    CloseAreaDataFile();
  }
}

TEST_F(CaptureRunTest, RowsThatCountNothingAndPrivateMail) {
  // Area 1: every new message is gone by the time of the scan. Area 2:
  // every new message is private to another caller in a local area.
  WriteHost({Area(1, "Missing"), Area(2, "Private")});
  Messages(1, 1, 4);
  Messages(2, 1, 5, "Someone Else", 1);
  ASSERT_EQ(LoadAreaTable(), 2);
  for (unsigned n = 2; n <= 4; ++n) std::filesystem::remove(AreaDir(1) + std::to_string(n) + ".MSG");
  ConnectCaller();
  EXPECT_EQ(CaptureRun(), 1);
  EXPECT_EQ(gCapture.capturedCount, 0);
  std::string stats = ReadWholeFile(ThisRun().statsFileName);
  // The description is padded to 24 columns and followed by one space: 7 letters leave 17 + 1 = 18
  // spaces.
  EXPECT_NE(stats.find("[001] Missing" + std::string(18, ' ') + "0001    0004   0003    0000\r\n"),
            std::string::npos);
  // The last column reads 0004 although nothing from this area is captured, so it cannot be read
  // as a count of captured messages. The pointer still moves past all four private messages.
  EXPECT_NE(stats.find("[002] Private" + std::string(18, ' ') + "0001    0005   0004    0004\r\n"),
            std::string::npos);
  EXPECT_EQ(CountOf(ReadWholeFile(Site().textFileName), "MESSAGE #:"), 0u);
  EXPECT_EQ(gCapture.areaTable[0].advance, 3);
  EXPECT_EQ(gCapture.areaTable[1].advance, 4);
  std::string saw = CallerSaw();
  // An area whose new messages are all gone ends with the notice right after the spinner, while
  // the private area blanks the spinner and prints its count.
  EXPECT_NE(saw.find("0003     \b/\b-\b\\  No new msgs!\r\n"), std::string::npos);
  EXPECT_NE(saw.find("0004     \b/\b-\b \b0004\r\n"), std::string::npos);
}

TEST_F(CaptureRunTest, SpinnerTurnsEveryStep) {
  WriteHost({Area(1, "One")});
  Messages(1, 1, 8);  // 7 new: the spinner turns every second message
  ASSERT_EQ(LoadAreaTable(), 1);
  ConnectCaller();
  EXPECT_EQ(CaptureRun(), 1);
  std::string saw = CallerSaw();
  // Seven new messages give turns at the second, fourth and sixth, one for each spinner character.
  // The spinner is then blanked with a space and the count written in its place.
  EXPECT_NE(saw.find("0007     \b/\b-\b\\\b \b0007\r\n"), std::string::npos);
}

// A remote capture of many messages gathers its spinner and rows: the
// caller receives every byte the progress table is made of, in order, in
// at most one read per few milliseconds of the capture (a read for each
// turn of the spinner before), the last of it at the end of the call.
TEST_F(CaptureRunTest, ARemoteCapturesProgressGoesOutInFewWrites) {
  WriteHost({Area(1, "One"), Area(2, "Two")});
  Messages(1, 1, 700);
  Messages(2, 1, 500);
  // The areas hold 699 + 499 = 1198 new messages, so the limit is raised to keep it out of this
  // test.
  EditSiteConfig([&](SiteConfig& site) { site.maximumMessages = 2000; });
  ASSERT_EQ(LoadAreaTable(), 2);
  ConnectCaller();
  gDoor.carrierWatch = true;
  std::string expected =
      "\r\n\r\n--------[ Grinding the sysop's disk now ]-----------------"
      "\r\n                              Start    High   New     Your"
      "\r\nMessage Area                    Msg     Msg   Msgs    Msgs"
      "\r\n----------------------------------------------------------\r\n";
  const char* const spinner[] = {"\b/", "\b-", "\b\\"};
  size_t turns = 0;
  for (const AreaEntry& e : AreaTable()) {
    expected += Format("[%03u] %-24s %04u    %04u   %04u     ", e.number, e.number == 1 ? "One" : "Two",
                       e.startMessage, e.highMessage, e.newCount);
    // At these sizes the spinner turns at every third message and cycles through three characters:
    // 3 gives the slash, 6 the dash, 9 the backslash, 12 the slash again. That makes 233 + 166 =
    // 399 turns.
    for (unsigned k = 3; k <= e.newCount; k += 3) expected += spinner[(k / 3 - 1) % 3], ++turns;
    expected += Format("\b \b%04u\r\n", e.newCount);
  }
  ASSERT_GT(turns, 300u);

  std::atomic<bool> ended{false};
  std::string received;
  size_t reads = 0;
  // The caller reads while the capture runs, so that each read stands for output as it arrives.
  // One read may gather several writes but the order of bytes is kept.
  std::thread caller([&] {
    char buffer[65536];
    for (;;) {
      pollfd p{peer, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        const ssize_t got = read(peer, buffer, sizeof buffer);
        if (got > 0) {
          received.append(buffer, static_cast<size_t>(got));
          ++reads;
          continue;
        }
      }
      // The flag is looked at only when a poll or read brings nothing, so bytes still waiting in
      // the socket are collected before the thread ends.
      if (ended.load()) return;
    }
  });
  const int64_t start = ProcessClockMs();
  EXPECT_EQ(CaptureRun(), 1);
  // Output still held back is sent before the flag is set; sent later, it could miss the reader.
  PortFlushPending();
  const int64_t elapsed = ProcessClockMs() - start;
  ended = true;
  // received and reads are plain variables shared with the thread, so they are examined only after
  // the join.
  caller.join();
  EXPECT_TRUE(received == expected) << received;
  // One write when the capture begins, one at the end, and at most one for
  // every few milliseconds between.
  EXPECT_LE(reads, static_cast<size_t>(elapsed / 5 + 2))
      << reads << " reads in " << elapsed << " ms for " << turns << " turns of the spinner";
}

TEST_F(CaptureRunTest, TwentyFivePersonalMessages) {
  WriteHost({Area(1, "One")});
  // The lower-case name must still match "Caller Name", so the comparison ignores case. With
  // message 1 as the start, 2 to 26 are the 25 personal ones.
  Messages(1, 1, 26, "caller name");
  ASSERT_EQ(LoadAreaTable(), 1);
  EXPECT_EQ(CaptureRun(), 1);
  std::string list = "      You have 25 personal messages in this area. See messages: \n      ";
  // The first row holds 2 to 22: 8 numbers of two characters and 13 of three, commas included,
  // make 55, or 61 with the indent. A broken row keeps its trailing comma; the last row has none.
  for (int n = 2; n <= 22; ++n) list += std::to_string(n) + ",";
  list += "\n      23,24,25,26\n";
  EXPECT_NE(ReadWholeFile(ThisRun().statsFileName).find(OnDisk(list)), std::string::npos);
}

TEST_F(CaptureRunTest, NoAreasOrPendingArchiveStartsNothing) {
  // SetUp leaves the area table empty, which is enough for the run to return 0. The second call
  // has areas and new messages, so there the pending archive alone stops it. The text file is
  // checked after both.
  EXPECT_EQ(CaptureRun(), 0);
  WriteHost({Area(1, "One")});
  Messages(1, 1, 3);
  ASSERT_EQ(LoadAreaTable(), 1);
  SetArchivePending(true);
  EXPECT_EQ(CaptureRun(), 0);
  EXPECT_FALSE(std::filesystem::exists(Site().textFileName));
}

TEST_F(CaptureRunTest, StatisticsFileThatCannotBeCreated) {
  WriteHost({Area(1, "One")});
  Messages(1, 1, 3);
  ASSERT_EQ(LoadAreaTable(), 1);
  // The directories do not exist, so creating the file fails. The capture still succeeds and
  // reports the lack of statistics through statsFileCreated.
  EditRunOptions([&](RunOptions& options) { options.statsFileName = dir / "no/such/dir/MsgStats"; });
  EXPECT_EQ(CaptureRun(), 1);
  EXPECT_FALSE(gCapture.statsFileCreated);
  EXPECT_EQ(gCapture.capturedCount, 2);
}

// A task number cuts the text file's base name to six characters and adds two digits, dropping the
// directory: RckMsgs with task 3 becomes RckMsg03.txt. The statistics name gets the unpadded
// number as its extension, and an empty one stays empty. Task 0 leaves both names alone, directory
// included.
TEST_F(CaptureRunTest, TaskFileNames) {
  struct Case {
    const char* text;
    const char* stats;
    int16_t task;
    const char* textName;
    const char* statsName;
  } cases[] = {
      {"C:\\MAX\\RckMsgs.txt", "MsgStats", 3, "RckMsg03.txt", "MsgStats.3"},
      {"/var/bbs/ab.txt", "Stats", 12, "ab12.txt", "Stats.12"},
      {"LongNameNoExt", "", 7, "LongNa07", ""},
      {"C:\\MAX\\RckMsgs.txt", "MsgStats", 0, "C:\\MAX\\RckMsgs.txt", "MsgStats"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both names are set anew in each case because FormTaskFileNames writes its results back over
    // them.
    EditSiteConfig([&](SiteConfig& site) { site.textFileName = c.text; });
    EditRunOptions([&](RunOptions& options) {
      options.statsFileName = c.stats;
      options.taskNumber = c.task;
    });
    FormTaskFileNames();
    EXPECT_EQ(Site().textFileName, c.textName);
    EXPECT_EQ(ThisRun().statsFileName, c.statsName);
  }
}

TEST_F(CaptureRunTest, BuiltHostCapturesEveryNewMessage) {
  SampleHostOptions options;
  options.areas = 4;
  options.messagesPerArea = 12;
  // Privilege and name repeat what SetUp gives the host user, so the built areas and personal
  // messages fit the caller of the run.
  options.privilege = 5;
  options.callerName = "Caller Name";
  std::string root = dir / "host";
  BuildSampleHost(root, options);
  ASSERT_EQ(ReadHostParameters(root + "/Max.Prm"), 1);
  OpenAreaDataFile();
  for (unsigned n = 1; n <= 4; ++n) SelectCallerArea(n, true);
  ASSERT_EQ(LoadAreaTable(), 4);
  unsigned expected = 0;
  for (const AreaEntry& e : gCapture.areaTable) {
    EXPECT_GT(e.startMessage, 1);
    EXPECT_EQ(e.highMessage, 12);
    expected += e.newCount;
  }
  EXPECT_EQ(CaptureRun(), 1);
  // One message of the first local area is private to another caller.
  EXPECT_EQ(gCapture.capturedCount, expected - 1);
  std::string text = ReadWholeFile(Site().textFileName);
  EXPECT_EQ(CountOf(text, "MESSAGE #:"), expected - 1);
  EXPECT_GT(CountOf(text, "<<PERSONAL MESSAGE>>"), 0u);
  // Control lines of the stored messages are left out of the capture, while the origin line is
  // kept.
  EXPECT_EQ(text.find("SEEN-BY"), std::string::npos);
  EXPECT_EQ(text.find("MSGID"), std::string::npos);
  EXPECT_NE(text.find(" * Origin: The Sample Board"), std::string::npos);
  size_t lineStart = 0;
  while (lineStart < text.size()) {
    size_t end = text.find("\r\n", lineStart);
    // The assertion also protects the loop: npos + 2 wraps round to 1, and the scan would start
    // over without end. The length checked leaves out the line end itself.
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - lineStart, 79u);
    lineStart = end + 2;
  }
}

}  // namespace
