// Whole calls of the real program by a caller who takes QWK packets: the
// door on a socket pair, the configuration dialog answered, the packet made
// with real zip and received with real rz, read back by the tests' own
// reader of the format and opened in MultiMail, driven in tmux.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "harness/Host.h"
#include "harness/Installed.h"
#include "harness/MultiMail.h"
#include "harness/Program.h"
#include "harness/Receiver.h"
#include "harness/StoredMessages.h"
#include "harness/TempDir.h"
#include "platform/Text.h"
#include "qwk/QwkReader.h"
#include "samplehost/SampleHost.h"

namespace {

const char kCaller[] = "Sample Caller";
constexpr int kAreas = 3;
const char kLongSubject[] = "A subject far longer than the twenty-five characters of the header";

class QwkCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Installed({"zip", "unzip", "sz", "rz"}));
    SampleHostOptions options;
    options.callerName = kCaller;
    options.privilege = 5;
    options.areas = kAreas;
    BuildSampleHost(host_.path, options);
    std::ofstream cfg(host_ / "Ruckpak.cfg", std::ios::binary | std::ios::app);
    cfg << "QwkId Harbour\nQwkBoard The Quiet Harbour\nQwkSysop Sample Sysop\n"
           "Receive Zmodem rz _-q_-R_<&%p_>&%p\nExtract Zip unzip _-qq_-j_-o_-C_%a_%f\n";
    cfg.close();
    // A personal message with a subject longer than the header holds.
    SampleMessage m;
    m.from = "Long Subject Sender";
    m.to = kCaller;
    m.subject = kLongSubject;
    m.text = "The whole subject is in the text.\r";
    WriteStoredMessage(AreaDir(2), 11, m);
    for (int a = 1; a <= kAreas; ++a) {
      pointers_[a] = SampleCallerLastread(host_, a);
      expected_[a] = ExpectedOf(AreaDir(a), a % 2 == 0, pointers_[a], kCaller, false);
    }
  }
  std::string AreaDir(int area) const { return host_ / ("areas/" + std::to_string(area) + "/"); }

  void Start(ProgramRun& run) {
    ASSERT_TRUE(StartProgram(RemoteCallOptions(host_), run));
    ASSERT_TRUE(WaitForText(run, "[Press a Key]", 20000, true)) << run.output;
    SendLine(run, " ");
  }

  // A new caller's whole call: areas 1 to 3, Zip, Zmodem, the QWK packet,
  // ENTER at the menu, yes to the download; rz takes the packet.
  void Call(const std::string& areas = "1 2 3") {
    ProgramRun run;
    ASSERT_NO_FATAL_FAILURE(Start(run));
    ASSERT_TRUE(WaitForText(run, "Enter message area numbers", 20000, true)) << run.lineOutput;
    SendLine(run, areas + "\r");
    ASSERT_TRUE(WaitForText(run, "Enter packing method", 20000, true)) << run.lineOutput;
    SendLine(run, "1\r");
    ASSERT_TRUE(WaitForText(run, "Enter default protocol", 20000, true)) << run.lineOutput;
    SendLine(run, "1\r");
    ASSERT_TRUE(WaitForText(run, "[2]QWK packet (HARBOUR.QWK)", 20000, true)) << run.lineOutput;
    SendLine(run, "2\r");
    ASSERT_TRUE(WaitForText(run, "Choice --> ", 20000, true)) << run.lineOutput;
    ASSERT_NO_FATAL_FAILURE(TakePacket(run, received_));
    exitCode_ = WaitExit(run, 30000);
    ASSERT_TRUE(std::filesystem::exists(received_ / "HARBOUR.QWK"));
    ASSERT_EQ(system(("unzip -q -o " + received_ / "HARBOUR.QWK" + " -d " + unpacked_.path).c_str()), 0);
  }

  // ENTER at the main menu, yes to the download; rz takes the packet into
  // `into`.
  void TakePacket(ProgramRun& run, const TempDir& into) {
    const size_t from = run.lineOutput.size();
    SendLine(run, "\r");
    // The archive's listing may pause for a key.
    size_t pausesSeen = from;
    int64_t questionBy = HarnessNowMs() + 60000;
    while (run.lineOutput.find("Are you sure you want to download it?", from) == std::string::npos &&
           HarnessNowMs() < questionBy && run.peerFd >= 0) {
      PumpOutput(run, 50);
      size_t pause = run.lineOutput.find("[Press a Key]", pausesSeen);
      if (pause != std::string::npos) {
        pausesSeen = pause + 1;
        SendLine(run, "\r");
      }
    }
    ASSERT_NE(run.lineOutput.find("Are you sure you want to download it?", from), std::string::npos)
        << run.lineOutput;
    SendLine(run, "y\r");
    ASSERT_TRUE(WaitForText(run, "Prepare to download HARBOUR.QWK using Zmodem", 20000, true, from))
        << run.lineOutput;
    screen_ = run.lineOutput;

    const int rzStatus = ReceiveDownload(run.peerFd, into.path);
    ASSERT_TRUE(WIFEXITED(rzStatus));
    EXPECT_EQ(WEXITSTATUS(rzStatus), 0);
  }

  TempDir host_, received_, unpacked_;
  std::map<int, uint16_t> pointers_;
  std::map<int, Expected> expected_;
  std::string screen_;
  int exitCode_ = -1;
};

TEST_F(QwkCallTest, TheCallerTakesAPacketOfEveryNewMessageAndThePointersMove) {
  ASSERT_NO_FATAL_FAILURE(Call());
  EXPECT_EQ(exitCode_, 0);
  std::string error;
  const std::vector<ReadQwkMessage> messages =
      ReadQwkMessages(ReadWholeFile(unpacked_ / "MESSAGES.DAT"), error);
  EXPECT_EQ(error, "");
  std::map<int, std::vector<unsigned>> taken;
  unsigned personal = 0;
  for (const ReadQwkMessage& m : messages) {
    taken[static_cast<int>(m.conference)].push_back(static_cast<unsigned>(std::stoul(m.numberField)));
    if (EqualsNoCase(m.To(), kCaller)) ++personal;
    if (m.Subject() == kLongSubject) {
      EXPECT_EQ(m.subjectField, std::string(kLongSubject).substr(0, 25));
      EXPECT_EQ(m.conference, 2u);
    }
  }
  size_t total = 0;
  unsigned personalExpected = 0;
  for (int a = 1; a <= kAreas; ++a) {
    SCOPED_TRACE(a);
    EXPECT_EQ(taken[a], expected_[a].numbers);
    total += expected_[a].numbers.size();
    personalExpected += expected_[a].personal;
    // Delivered: the pointer moved to the last message, as for the text file.
    EXPECT_EQ(SampleCallerLastread(host_, a), expected_[a].high);
    EXPECT_NE(ReadWholeFile(unpacked_ / Format("%03d.NDX", a)), "");
  }
  EXPECT_GT(personalExpected, 1u);
  EXPECT_EQ(personal, personalExpected);
  EXPECT_EQ(ReadQwkIndex(ReadWholeFile(unpacked_ / "PERSONAL.NDX")).size(), personalExpected);
  const ReadQwkControl control = ReadQwkControlFile(ReadWholeFile(unpacked_ / "CONTROL.DAT"));
  EXPECT_EQ(control.messageCount, static_cast<long>(total));
  EXPECT_EQ(control.serialAndId, "00000,HARBOUR");
  EXPECT_EQ(control.callerName, "SAMPLE CALLER");
  EXPECT_EQ(control.conferences.size(), static_cast<size_t>(kAreas));

  EXPECT_NE(screen_.find(Format("Now packing up %zu messages using Zip", total)), std::string::npos);
  EXPECT_NE(screen_.find("Packed message file (HARBOUR.QWK) is "), std::string::npos);
  const std::string log = ReadWholeFile(host_ / "Ruckpak.log");
  EXPECT_NE(log.find(Format("Packing up %zu messages using zip", total)), std::string::npos) << log;
  EXPECT_NE(log.find("Transmit HARBOUR.QWK using Zmodem"), std::string::npos) << log;
  // Nothing of the packet is left behind in the system directory.
  EXPECT_FALSE(std::filesystem::exists(host_ / "RkpkQwk.000"));
  EXPECT_FALSE(std::filesystem::exists(host_ / "RckMsgs.txt"));
}

// The reader's own view of a packet made by a whole call: every area with
// its count of letters, the letters addressed to the caller, and a long
// subject and the recipient of a personal letter as its letter window shows
// them.
TEST_F(QwkCallTest, MultiMailOpensThePacketOfAWholeCall) {
  ASSERT_TRUE(Installed({"mm", "tmux"}));
  ASSERT_NO_FATAL_FAILURE(Call());
  const ReadQwkControl control = ReadQwkControlFile(ReadWholeFile(unpacked_ / "CONTROL.DAT"));
  TempDir home;
  MultiMail mm(home.path, received_ / "HARBOUR.QWK");
  // A first start offers to edit the new .mmailrc.
  for (int64_t end = HarnessNowMs() + 30000; HarnessNowMs() < end; usleep(100 * 1000)) {
    const std::string screen = mm.Screen();
    if (screen.find("Letters addressed to you") != std::string::npos) break;
    if (screen.find("Edit .mmailrc now?") != std::string::npos) {
      mm.Keys("n");
      mm.Keys("Enter");
      break;
    }
  }
  ASSERT_TRUE(mm.WaitFor("Letters addressed to you")) << mm.Screen();
  const std::string areas = mm.Screen();
  EXPECT_NE(areas.find("HARBOUR.QWK"), std::string::npos) << areas;
  EXPECT_NE(areas.find("The Quiet Harbour"), std::string::npos) << areas;
  unsigned personal = 0;
  for (int a = 1; a <= kAreas; ++a) {
    SCOPED_TRACE(a);
    const std::string name = control.conferences.at(static_cast<unsigned>(a));
    const std::string row = LineWith(areas, Format("%7d  ", a) + name);
    ASSERT_NE(row, "") << areas;
    const size_t count = expected_[a].numbers.size();
    EXPECT_EQ(Counts(row), Format("%zu %zu", count, count)) << row;
    personal += expected_[a].personal;
  }
  const std::string personalRow = LineWith(areas, "PERS  Letters addressed to you");
  EXPECT_EQ(Counts(personalRow), Format("%u %u", personal, personal)) << personalRow;

  // The letters to the caller: the area list opens on them (the highlighted
  // row is drawn in reverse).
  const std::string drawn = LineWith(mm.Screen(true), "PERS  Letters addressed to you");
  ASSERT_TRUE(drawn.find(";7m") != std::string::npos || drawn.find("[7m") != std::string::npos) << drawn;
  mm.Keys("Enter");
  ASSERT_TRUE(mm.WaitFor("Unread in Letters addressed to you")) << mm.Screen();
  mm.Keys("Enter");
  std::string letter;
  for (unsigned k = 0; k < personal; ++k) {
    ASSERT_TRUE(mm.WaitFor(Format("(%u of %u)", k + 1, personal))) << mm.Screen();
    letter = mm.Screen();
    EXPECT_NE(letter.find("To: Sample Caller"), std::string::npos) << letter;
    if (letter.find(std::string("Subj: ") + kLongSubject) != std::string::npos) break;
    mm.Keys("+");
  }
  EXPECT_NE(letter.find(std::string("Subj: ") + kLongSubject), std::string::npos) << letter;
  EXPECT_NE(letter.find("From: Long Subject Sender"), std::string::npos) << letter;
  EXPECT_NE(letter.find("The whole subject is in the text."), std::string::npos) << letter;
  EXPECT_EQ(letter.find("Subject: A subject"), std::string::npos) << "the QWKE line is read, not shown";
}

// A stored message in UTF-8 (its CHRS kludge says so) reaches the packet
// in code page 437, and MultiMail, which shows code page 437 in the
// terminal's own characters, shows the accented letters the writer typed
// and its Latin-1 drawing of the box characters.
TEST_F(QwkCallTest, AUtf8StoredMessageReadsRightInMultiMail) {
  ASSERT_TRUE(Installed({"mm", "tmux", "luit"}));
  SampleMessage m;
  m.from = "Ren\xC3\xA9 M\xC3\xBCller";
  m.to = kCaller;
  m.subject = "Gr\xC3\xBC\xC3\x9F aus K\xC3\xB6ln";
  m.text =
      "\x01MSGID: 1:2/3 0badf00d\r\x01"
      "CHRS: UTF-8 4\r"
      "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
      "e, se\xC3\xB1or.\r"
      "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x90\xE2\x95\x97 \xE2\x94\x80\xE2\x94\x80 \xE2\x82\xAC"
      "5\r";
  WriteStoredMessage(AreaDir(2), 12, m);
  ASSERT_NO_FATAL_FAILURE(Call());
  TempDir home;
  MultiMail mm(home.path, received_ / "HARBOUR.QWK", true);
  ASSERT_TRUE(mm.WaitFor("Edit .mmailrc now?")) << mm.Screen();
  mm.Keys("n Enter");
  ASSERT_TRUE(mm.WaitFor("Letters addressed to you")) << mm.Screen();
  mm.Keys("Enter");
  ASSERT_TRUE(mm.WaitFor("Unread in Letters addressed to you")) << mm.Screen();
  mm.Keys("Enter");
  std::string letter;
  for (int k = 0; k < 20; ++k) {
    ASSERT_TRUE(mm.WaitFor("Subj: ")) << mm.Screen();
    letter = mm.Screen();
    if (letter.find("Subj: Gr") != std::string::npos) break;
    mm.Keys("+");
    usleep(200 * 1000);
  }
  EXPECT_NE(letter.find("Subj: Gr\xC3\xBC\xC3\x9F aus K\xC3\xB6ln"), std::string::npos) << letter;
  EXPECT_NE(letter.find("From: Ren\xC3\xA9 M\xC3\xBCller"), std::string::npos) << letter;
  EXPECT_NE(letter.find("Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                        "e, se\xC3\xB1or."),
            std::string::npos)
      << letter;
  // The reader draws code page 437's box lines in Latin-1 as it can; the
  // euro sign has no code page 437 form and is a '?'.
  EXPECT_NE(letter.find("\n.==. -- ?5\n"), std::string::npos) << letter;
  EXPECT_EQ(letter.find("CHRS"), std::string::npos) << letter;
}

// The round trip: MultiMail opens the packet of a whole call and writes a
// reply to the first letter of an area, which it packs as its own REP; the
// caller's next call uploads that packet with sz, the door posts the reply
// under the caller's name as the area's next message, linked to the letter
// it answers, and the capture after passes it over.
TEST_F(QwkCallTest, AReplyWrittenInMultiMailIsPostedAndNotSentBackToItsWriter) {
  ASSERT_TRUE(Installed({"mm", "tmux"}));
  ASSERT_NO_FATAL_FAILURE(Call());
  const ReadQwkControl control = ReadQwkControlFile(ReadWholeFile(unpacked_ / "CONTROL.DAT"));
  const std::string areaName = control.conferences.at(1u);

  TempDir home;
  // The editor waits a second so that the reader sees the letter's file
  // changed (it asks whether to cancel a letter left as it was).
  const std::string editor = home / "edit.sh";
  WriteWholeFile(
      editor, "#!/bin/sh\nsleep 1.2\nprintf 'Written offline in the reader.\\nA second line.\\n' > \"$1\"\n");
  ASSERT_EQ(chmod(editor.c_str(), 0700), 0);
  WriteWholeFile(home / ".mmailrc", "UseTaglines: No\neditor: " + editor + "\n");
  const std::string replyPacket = home / "mmail/up/harbour.rep";
  std::string answered, answeredFrom;
  {
    MultiMail mm(home.path, received_ / "HARBOUR.QWK");
    ASSERT_TRUE(mm.WaitFor("Edit .mmailrc now?")) << mm.Screen();
    mm.Keys("n Enter");
    ASSERT_TRUE(mm.WaitFor("Letters addressed to you")) << mm.Screen();
    // The list opens on the personal letters; area 1 is the row below.
    mm.Keys("Down Enter");
    ASSERT_TRUE(mm.WaitFor("Unread in " + areaName)) << mm.Screen();
    mm.Keys("Enter");
    ASSERT_TRUE(mm.WaitFor(Format("(1 of %zu)", expected_[1].numbers.size()))) << mm.Screen();
    const std::string letter = mm.Screen();
    answered = LineWith(letter, "Msg#: ");
    // "  From: Frank Fox          Line: ...": the name ends at a run of blanks.
    const std::string fromLine = LineWith(letter, "From: ");
    const size_t name = fromLine.find("From: ") + 6;
    answeredFrom = fromLine.substr(name, fromLine.find("  ", name) - name);
    mm.Keys("r");
    ASSERT_TRUE(mm.WaitFor("Reply goes to area:")) << mm.Screen();
    mm.Keys("Enter");
    ASSERT_TRUE(mm.WaitFor("From: SAMPLE CALLER")) << mm.Screen();
    mm.Keys("Enter");
    ASSERT_TRUE(mm.WaitFor("Make letter private?")) << mm.Screen();
    mm.Keys("Enter");
    for (int64_t end = HarnessNowMs() + 30000; HarnessNowMs() < end && !std::filesystem::exists(replyPacket);)
      usleep(100 * 1000);
    ASSERT_TRUE(std::filesystem::exists(replyPacket)) << mm.Screen();
    usleep(500 * 1000);  // the reader closes the archive it made
  }
  // "  Msg#: 9 (1 of 6)": the number of the letter answered.
  const size_t at = answered.find("Msg#: ");
  ASSERT_NE(at, std::string::npos);
  const unsigned answeredNumber = static_cast<unsigned>(std::stoul(answered.substr(at + 6)));
  // The reader sorts the letters by subject, so the first is any of them.
  EXPECT_NE(std::find(expected_[1].numbers.begin(), expected_[1].numbers.end(), answeredNumber),
            expected_[1].numbers.end());

  const uint16_t high = expected_[1].high;
  ProgramRun run;
  ASSERT_NO_FATAL_FAILURE(Start(run));
  ASSERT_TRUE(WaitForText(run, "Choice --> ", 20000, true)) << run.lineOutput;
  size_t from = run.lineOutput.size();
  SendLine(run, "P\r");
  ASSERT_TRUE(WaitForText(run, "Start the upload of HARBOUR.REP", 20000, true, from)) << run.lineOutput;
  ASSERT_NO_FATAL_FAILURE(SendWithSz(run, replyPacket));
  ASSERT_TRUE(WaitForText(run, "1 of 1 replies posted.", 30000, true, from)) << run.lineOutput.substr(from);
  const unsigned posted = high + 1;
  EXPECT_NE(run.lineOutput.find(Format("posted in area 1 as #%u", posted), from), std::string::npos)
      << run.lineOutput.substr(from);

  const std::string stored = ReadWholeFile(AreaDir(1) + std::to_string(posted) + ".MSG");
  ASSERT_GE(stored.size(), 190u);
  EXPECT_EQ(Field(stored, 0, 36), kCaller);
  EXPECT_EQ(Field(stored, 36, 36), answeredFrom);
  EXPECT_EQ(Field(stored, 72, 72).rfind("Re: ", 0), 0u) << Field(stored, 72, 72);
  EXPECT_EQ(Le16(stored, 184), answeredNumber);
  EXPECT_NE(stored.find("Written offline in the reader.\rA second line.\r"), std::string::npos)
      << stored.substr(190);

  // MultiMail keeps the packet it sent and offers it again: the same
  // upload posts nothing twice.
  from = run.lineOutput.find("replies posted.", from);
  ASSERT_TRUE(WaitForText(run, "Choice --> ", 20000, true, from)) << run.lineOutput.substr(from);
  from = run.lineOutput.size();
  SendLine(run, "P\r");
  ASSERT_TRUE(WaitForText(run, "Start the upload of HARBOUR.REP", 20000, true, from)) << run.lineOutput;
  ASSERT_NO_FATAL_FAILURE(SendWithSz(run, replyPacket));
  ASSERT_TRUE(WaitForText(run, "0 of 1 replies posted.", 30000, true, from)) << run.lineOutput.substr(from);
  EXPECT_NE(run.lineOutput.find("area 1: skipped: already posted", from), std::string::npos)
      << run.lineOutput.substr(from);
  EXPECT_FALSE(std::filesystem::exists(AreaDir(1) + std::to_string(posted + 1) + ".MSG"));

  // The reader keeps what its caller wrote: the next capture passes the
  // reply over and makes no packet; with nothing delivered no pointer moves,
  // as for a capture that finds only another caller's private mail.
  from = run.lineOutput.find("replies posted.", from);
  ASSERT_TRUE(WaitForText(run, "Choice --> ", 20000, true, from)) << run.lineOutput.substr(from);
  from = run.lineOutput.size();
  SendLine(run, "\r");
  ASSERT_TRUE(WaitForText(run, "No new msgs!", 20000, true, from)) << run.lineOutput.substr(from);
  ASSERT_TRUE(WaitForText(run, "Choice --> ", 20000, true, from)) << run.lineOutput.substr(from);
  EXPECT_EQ(run.lineOutput.find("Now packing up", from), std::string::npos) << run.lineOutput.substr(from);
  SendLine(run, "q\r");
  EXPECT_EQ(WaitExit(run, 30000), 0);
  EXPECT_EQ(SampleCallerLastread(host_, 1), high);
}

// Offline configuration the way MultiMail does it: in its list of all areas
// the caller selects an area the call did not take and drops one it did,
// and writes a RESET to the door's control name; the next call uploads the
// reply packet (TODOOR.EXT beside the messages file), the door carries the
// three out, [L] shows the new selection, and the packet after holds the
// last two messages of the added area and nothing of the dropped one.
TEST_F(QwkCallTest, AreasChangedInMultiMailArriveThroughTheReplyPacket) {
  ASSERT_TRUE(Installed({"mm", "tmux"}));
  ASSERT_NO_FATAL_FAILURE(Call("1 2"));
  const std::string toReader = ReadWholeFile(unpacked_ / "TOREADER.EXT");
  EXPECT_NE(toReader.find("AREA 3 XL\r\n"), std::string::npos) << toReader;
  EXPECT_NE(toReader.find("AREA 1 aXL\r\n"), std::string::npos) << toReader;

  TempDir home;
  const std::string editor = home / "edit.sh";
  WriteWholeFile(editor, "#!/bin/sh\nsleep 1.2\nprintf 'Back two, please.\\n' > \"$1\"\n");
  ASSERT_EQ(chmod(editor.c_str(), 0700), 0);
  WriteWholeFile(home / ".mmailrc", "UseTaglines: No\neditor: " + editor + "\n");
  const std::string replyPacket = home / "mmail/up/harbour.rep";
  {
    MultiMail mm(home.path, received_ / "HARBOUR.QWK");
    ASSERT_TRUE(mm.WaitFor("Edit .mmailrc now?")) << mm.Screen();
    mm.Keys("n Enter");
    ASSERT_TRUE(mm.WaitFor("Letters addressed to you")) << mm.Screen();
    for (int k = 0; k < 3 && mm.Screen().find("All Areas") == std::string::npos; ++k) {
      mm.Keys("L");
      usleep(300 * 1000);
    }
    ASSERT_TRUE(mm.WaitFor("All Areas")) << mm.Screen();
    // The last row is area 3: select it; two rows up is area 1: drop it.
    mm.Keys("Down Down Down Down Down Down S");
    ASSERT_NE(LineWith(mm.Screen(), "+     3  "), "") << mm.Screen();
    mm.Keys("Up Up U");
    ASSERT_NE(LineWith(mm.Screen(), "-     1  "), "") << mm.Screen();
    // A letter in area 3 to RUCKPAK: RESET 2.
    mm.Keys("Down Down E");
    ASSERT_TRUE(mm.WaitFor("Subj:")) << mm.Screen();
    mm.Keys("Up BSpace BSpace BSpace");
    mm.Keys("-l RUCKPAK");
    mm.Keys("Enter");
    mm.Keys("-l 'RESET 2'");
    mm.Keys("Enter");
    ASSERT_TRUE(mm.WaitFor("Make letter private?")) << mm.Screen();
    mm.Keys("Enter");
    for (int64_t end = HarnessNowMs() + 30000; HarnessNowMs() < end && !std::filesystem::exists(replyPacket);)
      usleep(100 * 1000);
    ASSERT_TRUE(std::filesystem::exists(replyPacket)) << mm.Screen();
    usleep(500 * 1000);
  }
  const uint16_t high3 = expected_[3].high;
  const Expected afterReset = ExpectedOf(AreaDir(3), false, static_cast<uint16_t>(high3 - 2), kCaller, false);

  ProgramRun run;
  ASSERT_NO_FATAL_FAILURE(Start(run));
  ASSERT_TRUE(WaitForText(run, "Choice --> ", 20000, true)) << run.lineOutput;
  size_t from = run.lineOutput.size();
  SendLine(run, "P\r");
  ASSERT_TRUE(WaitForText(run, "Start the upload of HARBOUR.REP", 20000, true, from)) << run.lineOutput;
  ASSERT_NO_FATAL_FAILURE(SendWithSz(run, replyPacket));
  ASSERT_TRUE(WaitForText(run, "replies posted.", 30000, true, from)) << run.lineOutput.substr(from);
  const std::string told = run.lineOutput.substr(from);
  EXPECT_NE(told.find("Area 1: area dropped from your selection\r\n"), std::string::npos) << told;
  EXPECT_NE(told.find("Area 3: area added to your selection\r\n"), std::string::npos) << told;
  EXPECT_NE(told.find("\"RESET 2\": area 3: lastread pointer set back"), std::string::npos) << told;
  EXPECT_EQ(SampleCallerLastread(host_, 3), high3 - 2);
  ASSERT_TRUE(WaitPastPauses(run, "Choice --> ", run.lineOutput.find("replies posted.", from)))
      << run.lineOutput.substr(from);

  from = run.lineOutput.size();
  SendLine(run, "L\r");
  ASSERT_TRUE(WaitPastPauses(run, "Default protocol", from)) << run.lineOutput.substr(from);
  const std::string list = run.lineOutput.substr(from);
  EXPECT_EQ(list.find("[001]"), std::string::npos) << list;
  EXPECT_NE(list.find("[002]"), std::string::npos) << list;
  EXPECT_NE(list.find("[003]"), std::string::npos) << list;
  ASSERT_TRUE(WaitPastPauses(run, "Choice --> ", from)) << list;

  TempDir second, secondUnpacked;
  ASSERT_NO_FATAL_FAILURE(TakePacket(run, second));
  EXPECT_EQ(WaitExit(run, 30000), 0);
  ASSERT_EQ(system(("unzip -q -o " + second / "HARBOUR.QWK" + " -d " + secondUnpacked.path).c_str()), 0);
  std::string error;
  std::vector<unsigned> taken;
  for (const ReadQwkMessage& m : ReadQwkMessages(ReadWholeFile(secondUnpacked / "MESSAGES.DAT"), error)) {
    EXPECT_EQ(m.conference, 3u);
    taken.push_back(static_cast<unsigned>(std::stoul(m.numberField)));
  }
  EXPECT_EQ(error, "");
  EXPECT_EQ(taken, afterReset.numbers);
  const std::string nextToReader = ReadWholeFile(secondUnpacked / "TOREADER.EXT");
  EXPECT_NE(nextToReader.find("AREA 1 XL\r\n"), std::string::npos) << nextToReader;
  EXPECT_NE(nextToReader.find("AREA 3 aXL\r\n"), std::string::npos) << nextToReader;
}

}  // namespace
