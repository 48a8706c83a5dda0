// Whole remote calls that upload a reply packet: the real binary on a socket
// pair, the caller's side sending ID.REP with sz, and the door posting what
// the packet holds, or refusing all of it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/Host.h"
#include "harness/Installed.h"
#include "harness/Program.h"
#include "harness/Receiver.h"
#include "harness/TempDir.h"
#include "platform/Files.h"
#include "rep/RepWriter.h"
#include "rep/Reply.h"
#include "samplehost/SampleHost.h"

namespace {

// Waits for the caller's transfer program; one that hangs is killed after
// 30 seconds, so that the test fails instead of stopping.
int WaitTransfer(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(100 * 1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  ADD_FAILURE() << "the caller's transfer program hung";
  return status;
}

struct ReplyUpload : ::testing::Test {
  TempDir host;
  TempDir caller;  // where the caller's reader made the packet
  ProgramRun run;

  void SetUp() override {
    ASSERT_TRUE(Installed({"sz", "rz", "zip", "unzip"}));
    SampleHostOptions options;
    options.privilege = 5;
    BuildSampleHost(host.path, options);
    std::ofstream cfg(host / "Ruckpak.cfg", std::ios::binary | std::ios::app);
    cfg << "QwkId MYBBS\n"
           "Receive Zmodem rz _-q_-R_<&%p_>&%p\n"
           "Extract Zip unzip _-qq_-j_-o_-C_%a_%f\n"
           "MaxRepSize 64\n";
  }
  void TearDown() override {
    if (run.pid > 0 && run.exitCode < 0) {
      kill(run.pid, SIGKILL);
      WaitExit(run, 5000);
    }
  }

  void AddConfig(const std::string& lines) {
    std::ofstream cfg(host / "Ruckpak.cfg", std::ios::binary | std::ios::app);
    cfg << lines;
  }

  std::string AreaDir(int area) const { return host.path + "/areas/" + std::to_string(area) + "/"; }
  size_t MessageFiles(int area) const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(AreaDir(area))) {
      if (e.path().extension() == ".MSG" || e.path().extension() == ".msg") ++n;
    }
    return n;
  }
  std::string Log() const { return ReadWholeFile(host / "Ruckpak.log"); }

  // Zips a messages file as a reader does; the name inside is ID.MSG.
  std::string Packet(const std::string& messages, const std::string& name = "MYBBS.REP",
                     const std::string& member = "MYBBS.MSG") {
    WriteWholeFile(caller / member, messages);
    const std::string command = "cd '" + caller.path + "' && zip -q -j '" + name + "' '" + member + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return caller / name;
  }

  // Starts a call and answers the new caller's configuration: every area,
  // Zip, Zmodem, the text file. Ends at the main menu's prompt.
  void CallToMenu() {
    ProgramOptions options;
    options.cwd = host.path;
    options.line = LineType::Socket;
    options.args = {"/H5", "/B38400"};
    ASSERT_TRUE(StartProgram(options, run));
    ASSERT_TRUE(WaitForText(run, "[Press a Key]", 20000, true)) << run.output;
    SendLine(run, " ");
    // Areas, packer, protocol, and the mail format (the board offers QWK):
    // the text file.
    for (const char* answer : {"1,2,3,4\r", "1\r", "1\r", "1\r"}) {
      const size_t from = run.lineOutput.size();
      ASSERT_TRUE(WaitForText(run, "--> ", 20000, true, from)) << run.lineOutput;
      SendLine(run, answer);
    }
    ASSERT_TRUE(WaitForText(run, "Choice --> ", 30000, true)) << run.lineOutput;
  }

  // Waits for `needle`, pressing a key at every "[Press a Key]" on the way.
  bool WaitPressingKeys(const std::string& needle, size_t from) {
    size_t pauses = from;
    const int64_t until = HarnessNowMs() + 60000;
    while (HarnessNowMs() < until) {
      if (WaitForText(run, needle, 200, true, from)) return true;
      const size_t pause = run.lineOutput.find("[Press a Key]", pauses);
      if (pause != std::string::npos) {
        pauses = pause + 1;
        SendLine(run, " ");
      }
    }
    return false;
  }

  // [P], then sz sends the file over the caller's end of the line.
  int Upload(const std::string& file, const std::string& expected = "MYBBS.REP") {
    const size_t from = run.lineOutput.size();
    SendLine(run, "P\r");
    if (!WaitForText(run, "Start the upload of " + expected, 20000, true, from)) {
      ADD_FAILURE() << run.lineOutput.substr(from);
      return -1;
    }
    const int status = SendWithSz({"-q", file.c_str()});
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // sz on the caller's end of the line, started in `folder` when one is
  // given; its wait status.
  int SendWithSz(std::vector<const char*> arguments, const std::string& folder = "") {
    const int peer = run.peerFd;
    fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) & ~O_NONBLOCK);
    arguments.insert(arguments.begin(), "sz");
    arguments.push_back(nullptr);
    pid_t sz = fork();
    if (sz == 0) {
      dup2(peer, 0);
      dup2(peer, 1);
      if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
      execvp("sz", const_cast<char* const*>(arguments.data()));
      _exit(127);
    }
    const int status = WaitTransfer(sz);
    HarnessSetNonBlocking(peer);
    return status;
  }

  void ExportWithCrashmail();

  // Quits at the main menu prompt that follows `from`.
  void Quit(size_t from) {
    ASSERT_TRUE(WaitForText(run, "Choice --> ", 30000, true, from)) << run.lineOutput;
    SendLine(run, "Q\r");
    EXPECT_EQ(WaitExit(run, 30000), 0) << run.output;
    EXPECT_FALSE(std::filesystem::exists(host / "RkpkRep.000"));
  }
};

TEST_F(ReplyUpload, RepliesSentWithSzArePostedReportedAndCaptured) {
  AddConfig("NetAddress 2:250/10\nOrigin The Sample Board\nEchoTossLog echotoss.log\n");
  // Area 2 is kept as the echo tools of this system keep theirs: lower case.
  for (const auto& e : std::filesystem::directory_iterator(AreaDir(2))) {
    if (e.path().extension() == ".MSG") {
      std::filesystem::path lower = e.path();
      std::filesystem::rename(e.path(), lower.replace_extension(".msg"));
    }
  }
  CallToMenu();
  RepReply local;
  local.conference = 1;
  local.to = "Someone";
  local.subject = "Re: the meeting";
  local.from = "Not The Caller";
  local.text = "See you there.\nBye\n";
  RepReply echo;
  echo.conference = 2;
  echo.subject = "Echo reply";
  echo.text = "To the echo.\n";
  const size_t before1 = MessageFiles(1), before2 = MessageFiles(2);
  ASSERT_EQ(Upload(Packet(RepMessagesFile("MYBBS", {local, echo}))), 0);
  ASSERT_TRUE(WaitForText(run, "2 of 2 replies posted.", 30000, true)) << run.lineOutput;
  const std::string number1 = std::to_string(before1 + 1);  // the sample areas are numbered 1..n
  EXPECT_NE(run.lineOutput.find("Reply 1 to Someone, \"Re: the meeting\": posted in area 1 as #" + number1),
            std::string::npos)
      << run.lineOutput;
  EXPECT_NE(run.lineOutput.find("Reply 2 to All, \"Echo reply\": posted in area 2 as #"), std::string::npos);
  // The next capture takes the new message: the captured text is looked at
  // while the download question waits.
  const size_t scan = run.lineOutput.size();
  SendLine(run, "S\r");
  ASSERT_TRUE(WaitPressingKeys("Are you sure you want to download it? [y,N] -> ", scan)) << run.lineOutput;
  const std::string text = ReadWholeFile(host / "RckMsgs.txt");
  EXPECT_NE(text.find("FROM:        Sample Caller\r\nTO:          Someone\r\nSubject:     Re: the meeting"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("See you there.\r\nBye\r\n"), std::string::npos);
  const size_t declined = run.lineOutput.size();
  SendLine(run, "n\r");
  Quit(declined);
  EXPECT_EQ(MessageFiles(1), before1 + 1);
  EXPECT_EQ(MessageFiles(2), before2 + 1);
  EXPECT_EQ(ReadWholeFile(host / "echotoss.log"), "2\r\n");
  ExportWithCrashmail();
  EXPECT_NE(Log().find("Receive MYBBS.REP using Zmodem"), std::string::npos) << Log();
  EXPECT_NE(Log().find("posted in area 1 as #" + number1), std::string::npos) << Log();
}

// The host's tosser takes the echo reply: crashmail scans the areas the toss
// log names and exports the new message into a packet for its uplink, with
// the door's MSGID, tear line and Origin line.
void ReplyUpload::ExportWithCrashmail() {
  ASSERT_TRUE(Installed({"crashmail"}));
  TempDir ftn;
  for (const char* d : {"in", "out", "tmp", "pkt"}) std::filesystem::create_directories(ftn / d);
  WriteWholeFile(ftn / "cm.prefs", "SYSOP \"Sample Sysop\"\nLOGFILE \"" + ftn / "cm.log" +
                                       "\"\nLOGLEVEL 5\nDUPEFILE \"" + ftn / "dupes" +
                                       "\" 200\nDEFAULTZONE 2\nINBOUND \"" + ftn / "in" + "\"\nOUTBOUND \"" +
                                       ftn / "out" + "\"\nTEMPDIR \"" + ftn / "tmp" + "\"\nCREATEPKTDIR \"" +
                                       ftn / "tmp" + "\"\nPACKETDIR \"" + ftn / "pkt" +
                                       "\"\nAKA 2:250/10\nDOMAIN \"FidoNet\"\nNODE 2:250/1 \"\" \"\"\n"
                                       "AREA \"2\" 2:250/10 MSG \"" +
                                       AreaDir(2).substr(0, AreaDir(2).size() - 1) + "\"\nEXPORT 2:250/1\n");
  const std::string command = "cd '" + host.path + "' && crashmail SETTINGS '" + ftn / "cm.prefs" +
                              "' SCANLIST echotoss.log >'" + ftn / "cm.out" + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadWholeFile(ftn / "cm.out");
  std::string packet;
  for (const auto& e : std::filesystem::directory_iterator(ftn / "pkt")) packet += ReadWholeFile(e.path());
  ASSERT_FALSE(packet.empty()) << ReadWholeFile(ftn / "cm.out");
  // Only the reply is exported: the host's own messages were sent before.
  EXPECT_NE(ReadWholeFile(ftn / "cm.out").find("1 message exported"), std::string::npos)
      << ReadWholeFile(ftn / "cm.out");
  for (const std::string& wanted :
       {std::string("AREA:2\r"), std::string("\x01MSGID: 2:250/10 "), std::string("\rTo the echo.\r"),
        std::string("\r--- Ruckpak 1.00\r * Origin: The Sample Board (2:250/10)\r")}) {
    EXPECT_NE(packet.find(wanted), std::string::npos) << wanted << "\n" << packet;
  }
}

TEST_F(ReplyUpload, HostilePacketsPostNothing) {
  RepReply good;
  good.conference = 1;
  RepReply pastEnd = good;
  pastEnd.blockCount = 9;
  std::string big;
  for (int i = 0; big.size() < 200000; ++i) big += std::to_string(i * 7919u % 100003u) + ":";
  struct Case {
    const char* name;
    std::string messages;
    std::string packetName;
    std::string caller;  // what the caller is told
  } cases[] = {
      {"another board's packet", RepMessagesFile("OTHER", {good}), "MYBBS.REP", "made for another board"},
      {"a block count past the end", RepMessagesFile("MYBBS", {good, pastEnd}), "MYBBS.REP",
       "a message runs past the end"},
      {"a packet of another name", RepMessagesFile("MYBBS", {good}), "OTHER.REP",
       "No file named MYBBS.REP arrived"},
      {"a packet above MaxRepSize", big, "MYBBS.REP", "The upload did not complete"},
  };
  CallToMenu();
  const size_t before = MessageFiles(1);
  size_t last = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = Packet(c.messages, c.packetName);
    if (c.messages == big) {
      // Stored, not compressed: the packet itself is over the limit.
      std::filesystem::remove(file);
      std::string command = "cd '" + caller.path + "' && zip -q -0 -j '" + c.packetName + "' MYBBS.MSG";
      ASSERT_EQ(std::system(command.c_str()), 0);
    }
    const size_t from = run.lineOutput.size();
    Upload(file);
    ASSERT_TRUE(WaitForText(run, "Nothing was posted.", 30000, true, from)) << run.lineOutput.substr(from);
    EXPECT_NE(run.lineOutput.find(c.caller, from), std::string::npos) << run.lineOutput.substr(from);
    EXPECT_EQ(MessageFiles(1), before);
    std::filesystem::remove(file);
    last = from;
  }
  Quit(last);
  EXPECT_EQ(MessageFiles(1), before);
  EXPECT_NE(Log().find("Reply packet refused: The reply packet was made for another board."),
            std::string::npos)
      << Log();
}

// Each reply has its own outcome: a reply to an area the board lacks and a
// private echo reply are refused with their reasons beside posted ones; the
// same packet uploaded again (a reader that keeps its old replies) posts
// nothing twice.
TEST_F(ReplyUpload, BadRepliesBesideGoodOnesAndAPacketSentTwice) {
  AddConfig("NetAddress 2:250/10\n");
  CallToMenu();
  RepReply good;
  good.conference = 1;
  good.subject = "A subject well past twenty-five characters";
  const std::string longSubject = "Subject: A subject well past twenty-five characters, whole\n\n";
  good.text = longSubject + "Good text.\n";
  RepReply foreign = good;
  foreign.conference = 77;
  foreign.text = longSubject + "Nowhere.\n";
  RepReply secret = good;
  secret.conference = 2;
  secret.status = '*';
  secret.text = longSubject + "Private echo.\n";
  RepReply echo = good;
  echo.conference = 2;
  echo.text = longSubject + "Public echo.\n";
  const size_t before1 = MessageFiles(1), before2 = MessageFiles(2);
  const std::string file = Packet(RepMessagesFile("MYBBS", {good, foreign, secret, echo}) + "\x1A");
  size_t from = run.lineOutput.size();
  ASSERT_EQ(Upload(file), 0);
  ASSERT_TRUE(WaitForText(run, "2 of 4 replies posted.", 30000, true, from)) << run.lineOutput.substr(from);
  const std::string first = run.lineOutput.substr(from);
  for (const std::string& wanted :
       {std::string(
            "Reply 1 to All, \"A subject well past twenty-five characters, whole\": posted in area 1 as #"),
        std::string(
            "Reply 2 to All, \"A subject well past twenty-five characters, whole\": area 77: refused: no "
            "such message area"),
        std::string("Reply 3 to All, \"A subject well past twenty-five characters, whole\": area 2: refused: "
                    "echomail goes to every system of the echo, so it cannot be private"),
        std::string("Reply 4 to All, \"A subject well past twenty-five characters, whole\": posted in area 2 "
                    "as #")}) {
    EXPECT_NE(first.find(wanted), std::string::npos) << wanted << "\n" << first;
  }
  EXPECT_EQ(MessageFiles(1), before1 + 1);
  EXPECT_EQ(MessageFiles(2), before2 + 1);
  ASSERT_TRUE(WaitPressingKeys("Choice --> ", from)) << run.lineOutput.substr(from);
  from = run.lineOutput.size();
  ASSERT_EQ(Upload(file), 0);
  ASSERT_TRUE(WaitForText(run, "0 of 4 replies posted.", 30000, true, from)) << run.lineOutput.substr(from);
  EXPECT_NE(run.lineOutput.find("\": area 1: skipped: already posted", from), std::string::npos);
  EXPECT_NE(run.lineOutput.find("\": area 2: skipped: already posted", from), std::string::npos);
  ASSERT_TRUE(WaitPressingKeys("Choice --> ", from)) << run.lineOutput.substr(from);
  Quit(run.lineOutput.rfind("Choice --> "));
  EXPECT_EQ(MessageFiles(1), before1 + 1);
  EXPECT_EQ(MessageFiles(2), before2 + 1);
  EXPECT_NE(Log().find("\"A subject well past twenty-five characters, whole\": posted in area 1 as #"),
            std::string::npos)
      << Log();
}

// A packet of more replies than the sysop takes: the first are posted, and
// the rest are refused in one line with the reason.
TEST_F(ReplyUpload, RepliesBeyondMaxRepliesAreRefusedInOneLine) {
  AddConfig("MaxReplies 2\n");
  CallToMenu();
  std::vector<RepReply> replies(4);
  for (size_t i = 0; i < replies.size(); ++i) replies[i].text = "Reply number " + std::to_string(i) + ".\n";
  const size_t before = MessageFiles(1);
  const size_t from = run.lineOutput.size();
  ASSERT_EQ(Upload(Packet(RepMessagesFile("MYBBS", replies))), 0);
  ASSERT_TRUE(WaitForText(run, "2 of 4 replies posted.", 30000, true, from)) << run.lineOutput.substr(from);
  const std::string told = run.lineOutput.substr(from);
  EXPECT_NE(told.find("Reply 2 to All, \"Hello\": posted in area 1 as #"), std::string::npos) << told;
  EXPECT_NE(told.find("Replies 3 to 4: refused: this system takes at most 2 replies in one packet\r\n"),
            std::string::npos)
      << told;
  EXPECT_EQ(told.find("Reply 3 "), std::string::npos) << told;
  EXPECT_EQ(MessageFiles(1), before + 2);
  ASSERT_TRUE(WaitPressingKeys("Choice --> ", from)) << told;
  Quit(run.lineOutput.rfind("Choice --> "));
  EXPECT_NE(Log().find("Replies 3 to 4: refused: this system takes at most 2 replies in one packet"),
            std::string::npos)
      << Log();
}

TEST_F(ReplyUpload, NamesWithPathsAreNotTaken) {
  CallToMenu();
  RepReply good;
  good.conference = 1;
  const size_t before = MessageFiles(1);
  std::filesystem::create_directories(caller / "sub");
  WriteWholeFile(caller / "sub/MYBBS.MSG", RepMessagesFile("MYBBS", {good}));
  ASSERT_EQ(std::system(("cd '" + caller.path + "/sub' && zip -q MYBBS.REP MYBBS.MSG").c_str()), 0);
  const size_t from = run.lineOutput.size();
  SendLine(run, "P\r");
  ASSERT_TRUE(WaitForText(run, "Start the upload of MYBBS.REP", 20000, true, from)) << run.lineOutput;
  // --full-path sends the name with its folder.
  SendWithSz({"-q", "--full-path", "sub/MYBBS.REP"}, caller.path);
  ASSERT_TRUE(WaitForText(run, "Nothing was posted.", 30000, true, from)) << run.lineOutput.substr(from);
  Quit(from);
  EXPECT_EQ(MessageFiles(1), before);
  EXPECT_FALSE(std::filesystem::exists(host / "sub"));
}

TEST_F(ReplyUpload, AHangUpDuringTheUploadPostsNothing) {
  AddConfig("MaxRepSize 8192\n");
  CallToMenu();
  RepReply good;
  good.conference = 1;
  const size_t before = MessageFiles(1);
  // A packet large enough to be cut in the middle.
  std::string messages = RepMessagesFile("MYBBS", {good});
  std::string filler;
  for (int i = 0; filler.size() < 3000000; ++i) filler += std::to_string(i * 2654435761u) + " ";
  WriteWholeFile(caller / "FILLER.TXT", filler);
  std::string file = Packet(messages);
  ASSERT_EQ(std::system(("cd '" + caller.path + "' && zip -q -0 MYBBS.REP FILLER.TXT").c_str()), 0);
  const size_t from = run.lineOutput.size();
  SendLine(run, "P\r");
  ASSERT_TRUE(WaitForText(run, "Start the upload of MYBBS.REP", 20000, true, from)) << run.lineOutput;
  // sz talks to a socket pair of its own; the bytes go on to the door until
  // 200 KB have, and then the caller hangs up.
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  pid_t sz = fork();
  if (sz == 0) {
    dup2(pair[0], 0);
    dup2(pair[0], 1);
    execlp("sz", "sz", "-q", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pair[0]);
  HarnessSetNonBlocking(pair[1]);
  size_t forwarded = 0;
  const int64_t giveUp = HarnessNowMs() + 30000;
  while (forwarded < 200000 && HarnessNowMs() < giveUp) {
    pollfd fds[2] = {{pair[1], POLLIN, 0}, {run.peerFd, POLLIN, 0}};
    poll(fds, 2, 50);
    char buffer[8192];
    ssize_t n = read(pair[1], buffer, sizeof buffer);
    if (n > 0) {
      ASSERT_TRUE(SendAll(run.peerFd, buffer, static_cast<size_t>(n)));
      forwarded += static_cast<size_t>(n);
    }
    n = read(run.peerFd, buffer, sizeof buffer);
    if (n > 0 && !SendAll(pair[1], buffer, static_cast<size_t>(n))) break;
  }
  EXPECT_GE(forwarded, 200000u);
  kill(sz, SIGKILL);
  waitpid(sz, nullptr, 0);
  close(pair[1]);
  close(run.peerFd);
  run.peerFd = -1;
  EXPECT_EQ(WaitExit(run, 60000), 5) << run.output;
  EXPECT_EQ(MessageFiles(1), before);
  EXPECT_FALSE(std::filesystem::exists(host / "RkpkRep.000"));
  EXPECT_EQ(Log().find("posted in area"), std::string::npos) << Log();
}

}  // namespace

namespace {

// A Blue Wave reply file laid out here by hand from the published layout:
// the 256-byte UPL header, then 320-byte records.
void PutText(std::string& b, size_t at, const std::string& text) { b.replace(at, text.size(), text); }
void PutWord(std::string& b, size_t at, unsigned v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

struct UplReply {
  std::string to = "All";
  std::string subject;
  unsigned attributes = 0;  // 0x0002 private, 0x0010 netmail
  std::string file;
  std::string tag;
};

std::string UplFile(const std::vector<UplReply>& replies) {
  std::string b(256, '\0');
  PutText(b, 32, "MultiMail/Linux");
  PutWord(b, 112, 256);
  PutWord(b, 114, 320);
  PutText(b, 116, "SAMPLE CALLER");
  for (const UplReply& r : replies) {
    std::string rec(320, '\0');
    PutText(rec, 0, "Someone Else Entirely");  // never the sender posted
    PutText(rec, 36, r.to);
    PutText(rec, 72, r.subject);
    PutWord(rec, 152, r.attributes);
    PutText(rec, 164, r.file);
    PutText(rec, 177, r.tag);
    b += rec;
  }
  return b;
}

}  // namespace

// A Blue Wave caller's ID.NEW: the replies of its UPL posted by the same
// poster as QWK replies (the sender the caller, a private echo reply
// refused), a reply to a tag the board lacks told, the OLC's area list
// carried out as changes, and the file requests answered.
// A first call that configures the caller, then a second one as a Blue
// Wave caller, at the main menu; the caller's slot in the caller file.
size_t CallAsBlueWaveCaller(ReplyUpload& t) {
  t.CallToMenu();
  t.Quit(t.run.lineOutput.size() > 20 ? t.run.lineOutput.size() - 20 : 0);
  // The caller's mail format becomes Blue Wave, as the dialog stores it.
  std::string callers = ReadWholeFile(t.host / "Ruckpak.usr");
  const std::vector<CallerConfigRecord> records = ReadCallerRecords(t.host / "Ruckpak.usr");
  size_t slot = 0;
  while (slot < records.size() && CallerName(records[slot]) != "Sample Caller") ++slot;
  EXPECT_LT(slot, records.size());
  if (slot >= records.size()) return slot;
  callers[slot * kCallerRecordSize + 354] = static_cast<char>(kMailFormatBlueWave);
  WriteWholeFile(t.host / "Ruckpak.usr", callers);

  t.run = ProgramRun{};
  ProgramOptions options;
  options.cwd = t.host.path;
  options.line = LineType::Socket;
  options.args = {"/H5", "/B38400"};
  EXPECT_TRUE(StartProgram(options, t.run));
  EXPECT_TRUE(WaitForText(t.run, "[Press a Key]", 20000, true)) << t.run.output;
  SendLine(t.run, " ");
  EXPECT_TRUE(t.WaitPressingKeys("Choice --> ", 0)) << t.run.lineOutput;
  return slot;
}

TEST_F(ReplyUpload, ABlueWaveReplyPacketIsPostedAndItsConfigurationCarriedOut) {
  const size_t slot = CallAsBlueWaveCaller(*this);
  ASSERT_FALSE(HasFailure());

  WriteWholeFile(caller / "MYBBS.UPL", UplFile({{"Someone", "Re: the meeting", 0x0020, "00000.MSG", "1"},
                                                {"All", "Secret", 0x0002, "00001.MSG", "2"},
                                                {"All", "Lost", 0, "00002.MSG", "NOPE"}}));
  WriteWholeFile(caller / "00000.MSG", "See you there.\r\nBye\r\n \r\n");
  WriteWholeFile(caller / "00001.MSG", "Between us.\r\n");
  WriteWholeFile(caller / "00002.MSG", "Nowhere.\r\n");
  WriteWholeFile(caller / "MYBBS.OLC",
                 "[Global Mail Host Configuration]\r\nAreaChanges = ON\r\n\r\n"
                 "[1]\r\nScan = PERSONLY\r\n\r\n[3]\r\nScan = ALL\r\n");
  WriteWholeFile(caller / "MYBBS.REQ", std::string("FILES.ZIP") + std::string(4, '\0'));
  ASSERT_EQ(std::system(("cd '" + caller.path + "' && zip -q -j -k MYBBS.NEW MYBBS.UPL 00000.MSG 00001.MSG " +
                         "00002.MSG MYBBS.OLC MYBBS.REQ")
                            .c_str()),
            0);
  const size_t before1 = MessageFiles(1), before2 = MessageFiles(2);
  const size_t from = run.lineOutput.size();
  ASSERT_EQ(Upload(caller / "MYBBS.NEW", "MYBBS.NEW"), 0);
  ASSERT_TRUE(WaitForText(run, "File requests are not offered", 30000, true, from))
      << run.lineOutput.substr(from);
  const std::string said = run.lineOutput.substr(from);
  EXPECT_NE(said.find("Reply 3 (Lost): no area of this board has the tag NOPE."), std::string::npos) << said;
  EXPECT_NE(said.find("to Someone, \"Re: the meeting\": posted in area 1 as #"), std::string::npos) << said;
  EXPECT_NE(said.find("\"Secret\": area 2: refused: echomail goes to every system of the echo"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Area 1: area added to your selection (only your messages)"), std::string::npos)
      << said;
  EXPECT_NE(said.find("Area 2: area dropped from your selection"), std::string::npos) << said;
  EXPECT_NE(said.find("Area 4: area dropped from your selection"), std::string::npos) << said;
  EXPECT_EQ(said.find("Area 3:"), std::string::npos) << "area 3 was selected and scanned whole already";
  EXPECT_EQ(MessageFiles(1), before1 + 1);
  EXPECT_EQ(MessageFiles(2), before2);
  ASSERT_TRUE(WaitPressingKeys("Choice --> ", from)) << run.lineOutput.substr(from);
  Quit(from);
  const std::string posted = ReadWholeFile(AreaDir(1) + std::to_string(before1 + 1) + ".MSG");
  EXPECT_EQ(posted.substr(0, 14), std::string("Sample Caller\0", 14));
  EXPECT_NE(posted.find("See you there.\rBye\r"), std::string::npos);
  const std::vector<CallerConfigRecord> after = ReadCallerRecords(host / "Ruckpak.usr");
  EXPECT_TRUE(IsAreaSelected(after[slot], 1));
  EXPECT_FALSE(IsAreaSelected(after[slot], 2));
  EXPECT_TRUE(IsAreaSelected(after[slot], 3));
  EXPECT_FALSE(IsAreaSelected(after[slot], 4));
}

// Records passed over keep their numbers in what the caller is told, and a
// packet of more records than the system posts has the texts past the limit
// never unpacked: one line refuses them, numbered as the reader numbered them.
TEST_F(ReplyUpload, BlueWaveRepliesKeepTheirNumbersAndTheLimitComesBeforeUnpacking) {
  AddConfig("MaxReplies 2\n");
  CallAsBlueWaveCaller(*this);
  ASSERT_FALSE(HasFailure());
  WriteWholeFile(caller / "MYBBS.UPL", UplFile({{"All", "Lost", 0, "00000.MSG", "NOPE"},
                                                {"All", "First", 0, "00001.MSG", "1"},
                                                {"All", "Second", 0, "00002.MSG", "1"},
                                                {"All", "Third", 0, "00003.MSG", "1"},
                                                {"All", "Fourth", 0, "00004.MSG", "1"}}));
  std::string members = "MYBBS.UPL";
  for (int i = 0; i < 5; ++i) {
    const std::string name = "0000" + std::to_string(i) + ".MSG";
    WriteWholeFile(caller / name, "Text " + std::to_string(i) + ".\r\n");
    members += " " + name;
  }
  ASSERT_EQ(std::system(("cd '" + caller.path + "' && zip -q -j -k MYBBS.NEW " + members).c_str()), 0);
  const size_t before = MessageFiles(1);
  const size_t from = run.lineOutput.size();
  ASSERT_EQ(Upload(caller / "MYBBS.NEW", "MYBBS.NEW"), 0);
  ASSERT_TRUE(WaitForText(run, "1 of 5 replies posted.", 30000, true, from)) << run.lineOutput.substr(from);
  const std::string said = run.lineOutput.substr(from);
  EXPECT_NE(said.find("Reply 1 (Lost): no area of this board has the tag NOPE."), std::string::npos) << said;
  EXPECT_NE(said.find("Reply 2 to All, \"First\": posted in area 1 as #"), std::string::npos) << said;
  EXPECT_NE(said.find("Replies 3 to 5: refused: this system takes at most 2 replies in one packet"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("Reply 1 to"), std::string::npos) << said;
  EXPECT_EQ(said.find("Second"), std::string::npos) << said;
  EXPECT_EQ(MessageFiles(1), before + 1);
  ASSERT_TRUE(WaitPressingKeys("Choice --> ", from)) << run.lineOutput.substr(from);
  Quit(from);
  // The unpacker's command lines, on the console: the reply file and the
  // one text within the limit.
  EXPECT_NE(run.output.find("00001.MSG"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("00002.MSG"), std::string::npos) << run.output;
}

// While another line posts, this one waits for the post record; what the
// caller was told of the packet before the wait reaches the screen at once.
TEST_F(ReplyUpload, WhatABlueWavePacketToldIsShownWhileAnotherLinePosts) {
  CallAsBlueWaveCaller(*this);
  ASSERT_FALSE(HasFailure());
  WriteWholeFile(caller / "MYBBS.UPL",
                 UplFile({{"All", "Kept", 0, "00000.MSG", "1"}, {"All", "Lost", 0, "00001.MSG", "NOPE"}}));
  WriteWholeFile(caller / "00000.MSG", "Kept text.\r\n");
  WriteWholeFile(caller / "00001.MSG", "Lost text.\r\n");
  ASSERT_EQ(std::system(
                ("cd '" + caller.path + "' && zip -q -j -k MYBBS.NEW MYBBS.UPL 00000.MSG 00001.MSG").c_str()),
            0);
  File other;
  FileMode mode;
  mode.access = FileAccess::ReadWrite;
  mode.create = true;
  mode.share = FileShare::DenyWrite;
  ASSERT_EQ(FileOpen(other, host / kPostRecordFileName, mode), OpenResult::Ok);
  const size_t from = run.lineOutput.size();
  SendLine(run, "P\r");
  ASSERT_TRUE(WaitForText(run, "Start the upload of MYBBS.NEW", 20000, true, from))
      << run.lineOutput.substr(from);
  const int status = SendWithSz({"-q", (caller / "MYBBS.NEW").c_str()});
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(WaitForText(run, "Reply 2 (Lost): no area of this board has the tag NOPE.", 5000, true, from))
      << run.lineOutput.substr(from);
  EXPECT_EQ(run.lineOutput.find("replies posted.", from), std::string::npos);
  FileClose(other);
  ASSERT_TRUE(WaitForText(run, "1 of 2 replies posted.", 40000, true, from)) << run.lineOutput.substr(from);
  ASSERT_TRUE(WaitPressingKeys("Choice --> ", from)) << run.lineOutput.substr(from);
  Quit(from);
}
