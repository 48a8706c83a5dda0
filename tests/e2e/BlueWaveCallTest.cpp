// Whole calls of the real program by a caller who takes Blue Wave packets:
// the door on a socket pair, the configuration dialog answered, the packet
// made with real zip and received with real rz, read back by the tests'
// reader of the format and opened in MultiMail, driven in tmux, which
// writes the replies, a new letter, a netmail and an area change that the
// next call posts and the packet after shows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bluewave/BwReader.h"
#include "harness/Host.h"
#include "harness/Installed.h"
#include "harness/MultiMail.h"
#include "harness/Program.h"
#include "harness/Receiver.h"
#include "harness/StoredMessages.h"
#include "harness/TempDir.h"
#include "msgbase/MessageBase.h"
#include "platform/Text.h"
#include "samplehost/SampleHost.h"

namespace {

const char kCaller[] = "Sample Caller";
const char kLongName[] = "Bartholomew Q. Longname-Smithersons";  // 35 characters
const char kLongSubject[] = "A subject of seventy-one characters, as long as the field can hold it!!";

// The packet's name today: the board's day of the week and the digit.
std::string PacketName(int digit) {
  static const char* const kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return Format("HARBOUR.%s%d", kDays[local.tm_wday], digit);
}

// The three numbers at the end of a Blue Wave area row: its total, unread
// and personal letters ("." for none).
std::string BlueWaveCounts(const std::string& row) {
  std::istringstream in(row);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.size() < 4) return "";
  return words[words.size() - 4] + " " + words[words.size() - 3] + " " + words[words.size() - 2];
}

std::string CountText(size_t n) { return n == 0 ? "." : std::to_string(n); }

class BlueWaveCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Installed({"zip", "unzip", "sz", "rz", "mm", "tmux"}));
    SampleHostOptions options;
    options.callerName = kCaller;
    options.privilege = 5;
    options.areas = 3;
    BuildSampleHost(host_.path, options);
    std::ofstream cfg(host_ / "Ruckpak.cfg", std::ios::binary | std::ios::app);
    cfg << "QwkId Harbour\nQwkBoard The Quiet Harbour\nQwkSysop Sample Sysop\nNetAddress 1:234/5\n"
           "Receive Zmodem rz _-q_-R_<&%p_>&%p\nExtract Zip unzip _-qq_-j_-o_-C_%a_%f\n";
    cfg.close();
    // The sample's three areas with echo tags, and a netmail area.
    std::vector<SampleArea> areas(4);
    const char* const descriptions[] = {"General chatter", "Sysop's corner", "Programming", "Netmail"};
    for (int a = 1; a <= 4; ++a) {
      SampleArea& area = areas[static_cast<size_t>(a - 1)];
      area.number = static_cast<uint16_t>(a);
      area.description = descriptions[a - 1];
      area.directory = AreaDir(a);
    }
    areas[1].echomail = true;
    areas[1].tag = "FIDO_TEST";
    areas[3].attributeBits = kAreaNetmailAttribute;
    areas[3].tag = "NETMAIL";
    std::filesystem::create_directories(AreaDir(4));
    WriteAreaFiles(host_ / "AREA.DAT", host_ / "AREA.IDX", areas);

    // A personal letter with the longest name and subject the packet
    // carries, and a netmail from another zone.
    SampleMessage m;
    m.from = kLongName;
    m.to = kCaller;
    m.subject = kLongSubject;
    m.text = "\x01MSGID: 1:234/5 12345678\rThe whole subject is in the header.\r";
    WriteStoredMessage(AreaDir(1), 11, m);
    // Message 1 is the host's own; the netmail is the next.
    m = SampleMessage();
    m.from = "Sample Sysop";
    m.to = "All";
    m.subject = "Netmail area";
    m.text = "The host's own.\r";
    WriteStoredMessage(AreaDir(4), 1, m);
    m.from = "Net Sender";
    m.to = kCaller;
    m.subject = "Netmail for you";
    m.attributes = 0x0001;
    m.originNet = 250;
    m.originNode = 3;
    m.text = "\x01INTL 1:234/5 2:250/3\r\x01MSGID: 2:250/3 0badf00d\rFrom far away.\r";
    WriteStoredMessage(AreaDir(4), 2, m);
    WriteLastread(AreaDir(4), 2, 1);
    for (int a = 1; a <= 4; ++a) {
      pointers_[a] = SampleCallerLastread(host_, a);
      expected_[a] = ExpectedOf(AreaDir(a), a == 2, pointers_[a], kCaller, true);
    }
  }
  std::string AreaDir(int area) const { return host_ / ("areas/" + std::to_string(area) + "/"); }

  void Start(ProgramRun& run) {
    ASSERT_TRUE(StartProgram(RemoteCallOptions(host_), run));
    ASSERT_TRUE(WaitForText(run, "[Press a Key]", 20000, true)) << run.output;
    SendLine(run, " ");
  }

  // ENTER at the main menu, yes to the download; rz takes the packet
  // `name` into `into`, which it is unpacked in.
  void TakePacket(ProgramRun& run, const TempDir& into, const std::string& name) {
    const size_t from = run.lineOutput.size();
    SendLine(run, "\r");
    ASSERT_TRUE(WaitPastPauses(run, "Are you sure you want to download it?", from))
        << run.lineOutput.substr(from);
    SendLine(run, "y\r");
    ASSERT_TRUE(WaitForText(run, "Prepare to download " + name + " using Zmodem", 20000, true, from))
        << run.lineOutput.substr(from);
    const int rzStatus = ReceiveDownload(run.peerFd, into.path);
    ASSERT_TRUE(WIFEXITED(rzStatus));
    EXPECT_EQ(WEXITSTATUS(rzStatus), 0);
    ASSERT_TRUE(std::filesystem::exists(into / name));
    ASSERT_EQ(system(("cd " + into.path + " && unzip -q -o " + name).c_str()), 0);
  }

  TempDir host_;
  std::map<int, uint16_t> pointers_;
  std::map<int, Expected> expected_;
};

// The whole round trip. The first call takes areas 1, 2 and 4 as a Blue
// Wave packet, which MultiMail opens as the door wrote it: every area with
// its counts, the caller's letters, a 35-character name and a 71-character
// subject whole, a netmail's origin. In it the caller answers the long
// letter, writes a new one into the echo area, answers the netmail to its
// origin and adds area 3. The next call's [P] posts the three and takes the
// area, and the packet after holds area 3's messages and none of the
// caller's own.
TEST_F(BlueWaveCallTest, MultiMailReadsAndAnswersThePacketOfAWholeCall) {
  TempDir received;
  {
    ProgramRun run;
    ASSERT_NO_FATAL_FAILURE(Start(run));
    ASSERT_TRUE(WaitForText(run, "Enter message area numbers", 20000, true)) << run.lineOutput;
    SendLine(run, "1 2 4\r");
    ASSERT_TRUE(WaitForText(run, "Enter packing method", 20000, true)) << run.lineOutput;
    SendLine(run, "1\r");
    ASSERT_TRUE(WaitForText(run, "Enter default protocol", 20000, true)) << run.lineOutput;
    SendLine(run, "1\r");
    ASSERT_TRUE(WaitForText(run, "[3]Blue Wave packet (HARBOUR.SU0-SA9)", 20000, true)) << run.lineOutput;
    SendLine(run, "3\r");
    ASSERT_TRUE(WaitForText(run, "[P]ost replies (upload a NEW packet)", 20000, true)) << run.lineOutput;
    ASSERT_TRUE(WaitForText(run, "Choice --> ", 20000, true)) << run.lineOutput;
    ASSERT_NO_FATAL_FAILURE(TakePacket(run, received, PacketName(0)));
    EXPECT_EQ(WaitExit(run, 30000), 0);
  }
  size_t total = 0;
  unsigned personal = 0;
  for (int a : {1, 2, 4}) {
    EXPECT_EQ(SampleCallerLastread(host_, a), expected_[a].high) << "delivered: the pointer moved";
    total += expected_[a].numbers.size();
    personal += expected_[a].personal;
  }
  EXPECT_EQ(SampleCallerLastread(host_, 3), pointers_[3]);
  const bwread::Packet first = bwread::ReadPacket(received.path + "/", "HARBOUR");
  ASSERT_EQ(first.why, "");
  EXPECT_EQ(first.messages.size(), total);
  ASSERT_EQ(first.inf.areas.size(), 4u);
  EXPECT_EQ(first.inf.areas[2].flags & 0x0001, 0u) << "area 3 is listed, not taken";

  TempDir home;
  // The editor waits a second so that the reader sees the letter's file
  // changed (it asks whether to cancel a letter left as it was).
  const std::string editor = home / "edit.sh";
  WriteWholeFile(editor, "#!/bin/sh\nsleep 1.2\nprintf 'Written offline in the reader.\\n' > \"$1\"\n");
  ASSERT_EQ(chmod(editor.c_str(), 0700), 0);
  WriteWholeFile(home / ".mmailrc", "UseTaglines: No\neditor: " + editor + "\n");
  const std::string replyPacket = home / "mmail/up/harbour.new";
  {
    MultiMail mm(home.path, received / PacketName(0));
    ASSERT_TRUE(mm.WaitFor("Edit .mmailrc now?")) << mm.Screen();
    mm.Keys("n Enter");
    ASSERT_TRUE(mm.WaitFor("Letters addressed to you")) << mm.Screen();
    const std::string areas = mm.Screen();
    EXPECT_NE(areas.find(PacketName(0) + " | Subscribed Areas"), std::string::npos) << areas;
    EXPECT_NE(areas.find("Name: The Quiet Harbour"), std::string::npos) << areas;
    EXPECT_NE(areas.find("Type: Blue Wave"), std::string::npos) << areas;
    EXPECT_NE(areas.find("Sysop: Sample Sysop"), std::string::npos) << areas;
    const char* const names[] = {"", "General chatter", "Sysop's corner", "Programming", "Netmail"};
    for (int a : {1, 2, 4}) {
      SCOPED_TRACE(a);
      const std::string row = LineWith(areas, Format("%7d  ", a) + names[a]);
      ASSERT_NE(row, "") << areas;
      const size_t count = expected_[a].numbers.size();
      EXPECT_EQ(BlueWaveCounts(row),
                CountText(count) + " " + CountText(count) + " " + CountText(expected_[a].personal))
          << row;
    }
    EXPECT_EQ(LineWith(areas, "      3  Programming"), "") << "area 3 is not subscribed";
    const std::string personalRow = LineWith(areas, "PERS  Letters addressed to you");
    EXPECT_EQ(BlueWaveCounts(personalRow), Format("%u %u %u", personal, personal, personal)) << personalRow;

    // The caller's letters; the list opens on them. The long one is shown
    // whole and answered in its own area.
    mm.Keys("Enter");
    ASSERT_TRUE(mm.WaitFor("Unread in Letters addressed to you")) << mm.Screen();
    mm.Keys("Enter");
    std::string letter, netmail;
    for (unsigned k = 0; k < personal && (letter.empty() || netmail.empty()); ++k) {
      ASSERT_TRUE(mm.WaitFor(Format("(%u of %u)", k + 1, personal))) << mm.Screen();
      const std::string screen = mm.Screen();
      EXPECT_NE(screen.find("To: Sample Caller"), std::string::npos) << screen;
      if (screen.find(std::string("Subj: ") + kLongSubject) != std::string::npos) letter = screen;
      if (screen.find("From: Net Sender @ 2:250/3") != std::string::npos) netmail = screen;
      if (k + 1 < personal) mm.Keys("+");
    }
    ASSERT_NE(letter, "") << "the 71-character subject shown whole";
    EXPECT_NE(letter.find(std::string("From: ") + kLongName), std::string::npos) << letter;
    EXPECT_NE(letter.find("The whole subject is in the header."), std::string::npos) << letter;
    EXPECT_EQ(letter.find("MSGID"), std::string::npos) << "kludges are the reader's, not shown";
    ASSERT_NE(netmail, "") << "the netmail's origin zone, net and node";
    EXPECT_NE(netmail.find("From far away."), std::string::npos) << netmail;

    // Back to the long letter: "-" until it is shown, then the answer.
    for (int k = 0; k < static_cast<int>(personal) &&
                    mm.Screen().find(std::string("Subj: ") + kLongSubject) == std::string::npos;
         ++k) {
      mm.Keys("-");
      usleep(300 * 1000);
    }
    ASSERT_NE(mm.Screen().find(std::string("Subj: ") + kLongSubject), std::string::npos) << mm.Screen();
    mm.Keys("r");
    ASSERT_TRUE(mm.WaitFor("Reply goes to area:")) << mm.Screen();
    mm.Keys("Enter");
    ASSERT_TRUE(mm.WaitFor(std::string("To: ") + kLongName)) << mm.Screen();
    mm.Keys("Enter");
    ASSERT_TRUE(mm.WaitFor("Make letter private?")) << mm.Screen();
    mm.Keys("Enter");
    for (int64_t end = HarnessNowMs() + 30000; HarnessNowMs() < end && !std::filesystem::exists(replyPacket);)
      usleep(100 * 1000);
    ASSERT_TRUE(std::filesystem::exists(replyPacket)) << mm.Screen();

    // The netmail answered to where it came from.
    for (int k = 0; k < static_cast<int>(personal) &&
                    mm.Screen().find("From: Net Sender @ 2:250/3") == std::string::npos;
         ++k) {
      mm.Keys("+");
      usleep(300 * 1000);
    }
    ASSERT_NE(mm.Screen().find("From: Net Sender @ 2:250/3"), std::string::npos) << mm.Screen();
    mm.Keys("r");
    ASSERT_TRUE(mm.WaitFor("Reply goes to area:")) << mm.Screen();
    mm.Keys("Enter");
    ASSERT_TRUE(mm.WaitFor("Addr: 2:250/3")) << mm.Screen();
    mm.Keys("Enter");
    usleep(3000 * 1000);  // the editor

    // A new letter in the echo area: the rows are REPLY, PERS, 1, 2, 4.
    mm.Keys("q");
    usleep(500 * 1000);
    mm.Keys("q");
    ASSERT_TRUE(mm.WaitFor("Subscribed Areas")) << mm.Screen();
    mm.Keys("Home Down Down Down E");
    ASSERT_TRUE(mm.WaitFor("Subj:")) << mm.Screen();
    mm.Keys("-l 'A new topic'");
    mm.Keys("Enter");
    usleep(3000 * 1000);  // the editor
    ASSERT_TRUE(mm.WaitFor("Subscribed Areas")) << mm.Screen();
    EXPECT_NE(LineWith(mm.Screen(), "REPLY  Letters written by you"), "") << mm.Screen();
    EXPECT_EQ(BlueWaveCounts(LineWith(mm.Screen(), "REPLY  Letters written by you")), "3 . .") << mm.Screen();

    // Area 3 added in the list of all areas: REPLY, PERS, 1, 2, 3, 4.
    for (int k = 0; k < 3 && mm.Screen().find("All Areas") == std::string::npos; ++k) {
      mm.Keys("L");
      usleep(300 * 1000);
    }
    ASSERT_TRUE(mm.WaitFor("All Areas")) << mm.Screen();
    mm.Keys("Home Down Down Down Down S");
    ASSERT_TRUE(mm.WaitFor("+     3  Programming")) << mm.Screen();
    // Leaving the packet writes the reply packet with the area list.
    const auto written = std::filesystem::last_write_time(replyPacket);
    mm.Keys("q");
    for (int64_t end = HarnessNowMs() + 30000;
         HarnessNowMs() < end && std::filesystem::last_write_time(replyPacket) == written;)
      usleep(100 * 1000);
    usleep(500 * 1000);  // the reader closes the archive it made
  }
  const std::string members = CommandOutput("unzip -Z1 " + replyPacket);
  EXPECT_NE(members.find("HARBOUR.UPL"), std::string::npos) << members;
  EXPECT_NE(members.find("HARBOUR.OLC"), std::string::npos) << members;

  // The next call posts the three and takes area 3.
  const Expected area3 = ExpectedOf(AreaDir(3), false, pointers_[3], kCaller, true);
  ProgramRun run;
  ASSERT_NO_FATAL_FAILURE(Start(run));
  ASSERT_TRUE(WaitForText(run, "Choice --> ", 20000, true)) << run.lineOutput;
  size_t from = run.lineOutput.size();
  SendLine(run, "P\r");
  ASSERT_TRUE(WaitForText(run, "Start the upload of HARBOUR.NEW", 20000, true, from)) << run.lineOutput;
  ASSERT_NO_FATAL_FAILURE(SendWithSz(run, replyPacket));
  ASSERT_TRUE(WaitForText(run, "3 of 3 replies posted.", 30000, true, from)) << run.lineOutput.substr(from);
  ASSERT_TRUE(WaitPastPauses(run, "Choice --> ", run.lineOutput.find("replies posted.", from)))
      << run.lineOutput.substr(from);
  const std::string told = run.lineOutput.substr(from);
  const unsigned posted1 = expected_[1].high + 1u, posted2 = expected_[2].high + 1u;
  const unsigned posted4 = expected_[4].high + 1u;
  EXPECT_NE(told.find(Format("posted in area 1 as #%u", posted1)), std::string::npos) << told;
  EXPECT_NE(told.find(Format("posted in area 2 as #%u", posted2)), std::string::npos) << told;
  EXPECT_NE(told.find(Format("posted as netmail to 2:250/3 in area 4 as #%u", posted4)), std::string::npos)
      << told;
  EXPECT_NE(told.find("Area 3: area added to your selection"), std::string::npos) << told;

  const std::string reply = ReadWholeFile(AreaDir(1) + std::to_string(posted1) + ".MSG");
  ASSERT_GE(reply.size(), 190u);
  EXPECT_EQ(Field(reply, 0, 36), kCaller);
  EXPECT_EQ(Field(reply, 36, 36), kLongName);
  EXPECT_EQ(Le16(reply, 184), 11u) << "linked to the letter it answers";
  EXPECT_NE(reply.find("Written offline in the reader.\r"), std::string::npos) << reply.substr(190);
  const std::string topic = ReadWholeFile(AreaDir(2) + std::to_string(posted2) + ".MSG");
  ASSERT_GE(topic.size(), 190u);
  EXPECT_EQ(Field(topic, 36, 36), "All");
  EXPECT_EQ(Field(topic, 72, 72), "A new topic");
  const std::string answer = ReadWholeFile(AreaDir(4) + std::to_string(posted4) + ".MSG");
  ASSERT_GE(answer.size(), 190u);
  EXPECT_EQ(Field(answer, 36, 36), "Net Sender");
  EXPECT_EQ(Le16(answer, 174), 250u) << "to the net it came from";
  EXPECT_EQ(Le16(answer, 166), 3u) << "and its node";
  EXPECT_NE(answer.find("\x01INTL 2:250/3 1:234/5"), std::string::npos) << answer.substr(190);

  // The packet after: area 3's messages, none of the caller's own, under
  // the day's next name.
  TempDir second;
  ASSERT_NO_FATAL_FAILURE(TakePacket(run, second, PacketName(1)));
  EXPECT_EQ(WaitExit(run, 30000), 0);
  const bwread::Packet next = bwread::ReadPacket(second.path + "/", "HARBOUR");
  ASSERT_EQ(next.why, "");
  std::vector<unsigned> taken;
  for (const bwread::Message& m : next.messages) {
    EXPECT_NE(m.from, kCaller);
    taken.push_back(m.number);
  }
  EXPECT_EQ(taken, area3.numbers);
  ASSERT_EQ(next.inf.areas.size(), 4u);
  EXPECT_EQ(next.inf.areas[2].flags & 0x0001, 0x0001u) << "area 3 is taken now";
  std::vector<std::string> mixAreas;
  for (const bwread::Mix& m : next.mix) mixAreas.push_back(m.area);
  EXPECT_EQ(mixAreas, (std::vector<std::string>{"1", "2", "3", "4"}));

  // MultiMail shows the area added among the subscribed ones, with its
  // letters.
  TempDir nextHome;
  MultiMail mm(nextHome.path, second / PacketName(1));
  ASSERT_TRUE(mm.WaitFor("Edit .mmailrc now?")) << mm.Screen();
  mm.Keys("n Enter");
  ASSERT_TRUE(mm.WaitFor(PacketName(1) + " | Subscribed Areas")) << mm.Screen();
  const std::string row = LineWith(mm.Screen(), "      3  Programming");
  const std::string count = CountText(area3.numbers.size());
  EXPECT_EQ(BlueWaveCounts(row), count + " " + count + " " + CountText(area3.personal)) << mm.Screen();
}

}  // namespace
