// The examples that ship with the program, run for real so that the guide
// cannot drift from it: the site configuration's Packer lines with their
// archivers, its Protos lines with sz against rz, the start script with the
// real binary on a pseudo-terminal and on sockets, and the commands and
// messages the README shows.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/Archive.h"
#include "config/SiteConfig.h"
#include "harness/Program.h"
#include "harness/TempDir.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "samplehost/SampleHost.h"

namespace {

const std::string kSource = RUCKPAK_SOURCE_DIR;
const std::string kExampleConfig = kSource + "/examples/Ruckpak.cfg";
const std::string kStartScript = kSource + "/examples/start-door.sh";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t start = line.find_first_not_of(" \t");
  while (start != std::string::npos) {
    size_t end = line.find_first_of(" \t", start);
    words.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
  }
  return words;
}

std::string Blanks(std::string token) {
  for (char& c : token) {
    if (c == '_') c = ' ';
  }
  return token;
}

void ReadExampleConfig() {
  ResetSiteConfig();
  ReadSiteConfig(kExampleConfig);
}

// The working directory is a fresh temporary directory for the test, as the
// host's system directory is for the door.
struct InTempDir : ::testing::Test {
  TempDir dir;
  std::filesystem::path oldCwd;
  void SetUp() override {
    ASSERT_FALSE(dir.path.empty());
    oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
  }
  void TearDown() override { std::filesystem::current_path(oldCwd); }
};

// Every Packer and Protos line is taken whole: none is dropped for too few
// words and no word is cut at its capacity. Lines are read 80 characters at a
// time, so a longer comment would turn into lines of its own.
TEST(ExampleConfig, EveryLineFitsAndEveryTableLineIsTakenWhole) {
  const std::vector<std::string> lines = Lines(ReadWholeFile(kExampleConfig));
  ASSERT_FALSE(lines.empty());
  std::vector<std::vector<std::string>> packerLines, protocolLines;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), 80u);
    std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    if (EqualsNoCase(words[0], "Packer")) packerLines.emplace_back(words.begin() + 1, words.end());
    if (EqualsNoCase(words[0], "Protos")) protocolLines.emplace_back(words.begin() + 1, words.end());
  }
  ReadExampleConfig();
  ASSERT_EQ(gSiteConfig.packers.size(), packerLines.size());
  for (size_t i = 0; i < packerLines.size(); ++i) {
    const std::vector<std::string>& w = packerLines[i];
    const PackerEntry& entry = gSiteConfig.packers[i];
    SCOPED_TRACE(entry.name);
    ASSERT_EQ(w.size(), 5u) << "every example packer has a listing";
    EXPECT_EQ(entry.name, Blanks(w[0]));
    EXPECT_EQ(entry.program, Blanks(w[1]));
    EXPECT_EQ(entry.archiveFile, Blanks(w[2]));
    EXPECT_EQ(entry.arguments, Blanks(w[3]));
    EXPECT_EQ(entry.listArguments, Blanks(w[4]));
  }
  ASSERT_EQ(gSiteConfig.protocols.size(), protocolLines.size());
  for (size_t i = 0; i < protocolLines.size(); ++i) {
    const std::vector<std::string>& w = protocolLines[i];
    const ProtocolEntry& entry = gSiteConfig.protocols[i];
    SCOPED_TRACE(entry.name);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(entry.name, Blanks(w[0]));
    EXPECT_EQ(entry.program, Blanks(w[1]));
    EXPECT_EQ(entry.arguments, Blanks(w[2]));
  }
  EXPECT_EQ(gSiteConfig.logFileName, "Ruckpak.log");
  EXPECT_EQ(gSiteConfig.signOutMessage, "Thanks for calling! ");
}

// Every keyword the example shows, in use or switched off as ";Keyword", is
// one the manual page describes, and a switched-off one is really ignored.
TEST(ExampleConfig, EveryKeywordShownIsInTheManualPage) {
  const std::string manual = ReadWholeFile(kSource + "/docs/ruckpak.1");
  std::string switchedOff;
  int keywords = 0;
  for (const std::string& line : Lines(ReadWholeFile(kExampleConfig))) {
    std::vector<std::string> words = Words(line);
    if (words.empty() || words[0] == ";") continue;
    std::string keyword = words[0];
    if (keyword[0] == ';') {
      keyword.erase(0, 1);
      switchedOff += keyword + "\n";
    }
    SCOPED_TRACE(line);
    ++keywords;
    EXPECT_NE(manual.find(".BI " + keyword + " "), std::string::npos);
  }
  EXPECT_GT(keywords, 0);
  EXPECT_NE(switchedOff.find("NewHelpFile"), std::string::npos);
  ReadExampleConfig();
  EXPECT_EQ(gSiteConfig.newHelpFileName, "") << "a ';' in front switches a setting off";
  EXPECT_TRUE(gSiteConfig.skipAreas.empty());
}

const PackerEntry* PackerWithProgram(const std::string& program) {
  for (const PackerEntry& entry : gSiteConfig.packers) {
    if (entry.program == program) return &entry;
  }
  return nullptr;
}

struct PackerLineTest : InTempDir, ::testing::WithParamInterface<const char*> {};

// The line's pack command adds the captured text file and then the
// statistics file to one archive, and its listing shows both: the two
// commands the door runs, built the way it builds them.
TEST_P(PackerLineTest, PacksBothFilesIntoOneArchiveAndListsThem) {
  ReadExampleConfig();
  const PackerEntry* entry = PackerWithProgram(GetParam());
  ASSERT_NE(entry, nullptr) << "no Packer line for " << GetParam();
  const std::string program = FindProgram(entry->program);
  if (program.empty()) GTEST_SKIP() << entry->program << " is not installed";
  if (std::filesystem::canonical(program).filename() == "lhasa") {
    GTEST_SKIP() << "lha here is lhasa, which cannot add files to an archive";
  }
  const std::string shell = FindProgram("sh");
  ASSERT_FALSE(shell.empty());
  WriteWholeFile("RckMsgs.txt", "Captured messages for the caller\r\n" + std::string(2000, 'm') + "\r\n");
  WriteWholeFile("MsgStats", "[001] General chatter          0003    0010   0007    0007\r\n");
  const std::string archive = ArchiveNameFor(entry->archiveFile, 0);

  for (const char* file : {"RckMsgs.txt", "MsgStats"}) {
    const std::string tail = ExpandPackTemplate(ShellWord(program), entry->arguments, archive, file);
    SCOPED_TRACE(tail);
    CommandResult result = SpawnAndWait(shell, CommandTextOf(tail), "pack.out");
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitStatus, 0) << ReadWholeFile("pack.out");
  }
  ASSERT_TRUE(std::filesystem::exists(archive)) << archive;
  EXPECT_GT(std::filesystem::file_size(archive), 0u);

  const std::string tail = ExpandListTemplate(ShellWord(program), entry->listArguments, archive);
  SCOPED_TRACE(tail);
  CommandResult result = SpawnAndWait(shell, CommandTextOf(tail), "tmprck00");
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitStatus, 0);
  const std::string listing = ReadWholeFile("tmprck00");
  EXPECT_NE(listing.find("RckMsgs.txt"), std::string::npos) << listing;
  EXPECT_NE(listing.find("MsgStats"), std::string::npos) << listing;
}

INSTANTIATE_TEST_SUITE_P(Archivers, PackerLineTest, ::testing::Values("zip", "tar", "arj", "7z", "lha"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return info.param[0] == '7' ? std::string("SevenZip") : std::string(info.param);
                         });

struct ProtocolCase {
  const char* name;                  // the Protos line's name
  std::vector<std::string> receive;  // rz's arguments on the caller's side
  bool padded;                       // XMODEM pads the last block with Ctrl-Z
};

struct ProtocolLineTest : InTempDir, ::testing::WithParamInterface<ProtocolCase> {};

pid_t StartChild(const std::string& directory, int lineFd, int lineAs, bool asStandardIo,
                 const std::vector<std::string>& argv, const std::string& errors) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(directory.c_str()) != 0) _exit(126);
  int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err >= 0) dup2(err, 2);
  if (asStandardIo) {
    dup2(lineFd, 0);
    dup2(lineFd, 1);
  } else {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(lineFd, lineAs);
  }
  for (int fd = 3; fd < 1024; ++fd) {
    if (asStandardIo || fd != lineAs) close(fd);
  }
  std::vector<char*> args;
  std::vector<std::string> copy = argv;
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

// Waits for a child for at most `ms`; kills it after that.
int WaitChild(pid_t pid, int ms) {
  int64_t end = HarnessNowMs() + ms;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (HarnessNowMs() >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(20 * 1000);
  }
}

// The line's transfer command, run the way the door runs it with the caller's
// line on descriptor 5, hands the archive to rz on the caller's side intact.
TEST_P(ProtocolLineTest, SendsTheArchiveOverTheLineDescriptor) {
  ReadExampleConfig();
  const ProtocolEntry* protocol = nullptr;
  for (const ProtocolEntry& entry : gSiteConfig.protocols) {
    if (entry.name == GetParam().name) protocol = &entry;
  }
  ASSERT_NE(protocol, nullptr) << "no Protos line " << GetParam().name;
  const std::string program = FindProgram(protocol->program);
  const std::string receiver = FindProgram("rz");
  if (program.empty() || receiver.empty()) GTEST_SKIP() << "sz and rz (lrzsz) are not installed";
  const std::string shell = FindProgram("sh");
  ASSERT_FALSE(shell.empty());

  std::filesystem::create_directory("send");
  std::filesystem::create_directory("receive");
  // Every byte value, the transfer protocols' own control bytes included.
  std::string archive;
  for (int i = 0; i < 5000; ++i) archive += static_cast<char>((i * 7 + i / 256) & 0xFF);
  WriteWholeFile("send/MAIL00.ZIP", archive);

  constexpr int kLineFd = 5;
  const std::string command =
      ShellWord(program) + ExpandTransferTemplate(protocol->arguments, "MAIL00.ZIP", 38400, kLineFd);
  SCOPED_TRACE(command);
  int line[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
  std::vector<std::string> receive = {receiver};
  for (const std::string& a : GetParam().receive) receive.push_back(a);
  pid_t caller = StartChild(dir / "receive", line[1], 0, true, receive, dir / "rz.err");
  pid_t sender = StartChild(dir / "send", line[0], kLineFd, false, {shell, "-c", command}, dir / "sz.err");
  close(line[0]);
  close(line[1]);
  EXPECT_EQ(WaitChild(sender, 60000), 0) << ReadWholeFile("sz.err");
  EXPECT_EQ(WaitChild(caller, 60000), 0) << ReadWholeFile("rz.err");

  const std::string received = ReadWholeFile("receive/MAIL00.ZIP");
  if (GetParam().padded) {
    ASSERT_GE(received.size(), archive.size());
    EXPECT_EQ(received.substr(0, archive.size()), archive);
    EXPECT_EQ(received.substr(archive.size()), std::string(received.size() - archive.size(), '\x1a'));
  } else {
    EXPECT_EQ(received, archive);
  }
}

INSTANTIATE_TEST_SUITE_P(Sz, ProtocolLineTest,
                         ::testing::Values(ProtocolCase{"Zmodem", {"-q"}, false},
                                           ProtocolCase{"Ymodem", {"--ymodem", "-q"}, false},
                                           ProtocolCase{"Xmodem", {"--xmodem", "-q", "MAIL00.ZIP"}, true}),
                         [](const ::testing::TestParamInfo<ProtocolCase>& info) {
                           return std::string(info.param.name);
                         });

// A sample host for line 1 that runs with the example configuration.
void BuildExampleHost(const TempDir& host) {
  SampleHostOptions options;
  options.taskNumber = 1;
  BuildSampleHost(host.path, options);
  WriteWholeFile(host / "Ruckpak.cfg", ReadWholeFile(kExampleConfig));
}

// The caller sees the banner's pause and then the welcome; a hang-up there
// ends the call in order, and line 1's log holds the caller's log-on.
void PlayCallerAndHangUp(ProgramRun& run, const TempDir& host) {
  ASSERT_TRUE(WaitForText(run, "[Press a Key]", 30000, true)) << run.output << run.lineOutput;
  const size_t afterPause = run.lineOutput.size();
  SendLine(run, " ");
  EXPECT_TRUE(WaitForText(run, "Welcome to Ruckpak, Sample.", 30000, true, afterPause)) << run.lineOutput;
  HangUp(run);
  EXPECT_EQ(WaitExit(run, 30000), 5) << run.output;
  EXPECT_FALSE(run.killed);
  const std::string log = ReadWholeFile(host / "Ruckpa01.log");
  EXPECT_NE(log.find("Ruckpak{1}  New User: Sample Caller logging on"), std::string::npos) << log;
}

struct ScriptCase {
  const char* name;
  LineType line;
  std::vector<std::string> args;
  int lineFd;
};

struct StartDoorTest : ::testing::TestWithParam<ScriptCase> {};

TEST_P(StartDoorTest, TheCallerIsWelcomedOnTheHandedLine) {
  TempDir host;
  ASSERT_FALSE(host.path.empty());
  BuildExampleHost(host);
  ProgramOptions options;
  options.binary = kStartScript;
  options.args = GetParam().args;
  options.cwd = host.path;
  options.line = GetParam().line;
  options.lineFd = GetParam().lineFd;
  options.stdinFromPipe = GetParam().lineFd != 0;
  options.env = {"RUCKPAK=" RUCKPAK_BINARY};
  ProgramRun run;
  ASSERT_TRUE(StartProgram(options, run));
  PlayCallerAndHangUp(run, host);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StartDoorTest,
    ::testing::Values(ScriptCase{"DescriptorPty", LineType::Pty, {"fd", "1", "5"}, 5},
                      ScriptCase{"DescriptorSocket", LineType::Socket, {"fd", "1", "5", "38400"}, 5},
                      ScriptCase{"StandardIoPty", LineType::Pty, {"stdio", "1"}, 0}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// The script's own listener takes one TCP caller and hands the connection to
// the door.
TEST(StartDoorListen, ATcpCallerIsWelcomed) {
  if (FindProgram("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  TempDir host;
  ASSERT_FALSE(host.path.empty());
  BuildExampleHost(host);
  ProgramOptions options;
  options.binary = kStartScript;
  options.args = {"listen", "1", "0"};
  options.cwd = host.path;
  options.env = {"RUCKPAK=" RUCKPAK_BINARY};
  ProgramRun run;
  ASSERT_TRUE(StartProgram(options, run));
  const std::string announce = "listening on 127.0.0.1:";
  ASSERT_TRUE(WaitForText(run, announce, 30000)) << run.output;
  ASSERT_TRUE(WaitForText(run, "\n", 5000, false, run.output.find(announce)));
  const int port = std::atoi(run.output.c_str() + run.output.find(announce) + announce.size());
  ASSERT_GT(port, 0);
  int peer = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(peer, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  HarnessSetNonBlocking(peer);
  run.peerFd = peer;
  PlayCallerAndHangUp(run, host);
}

// The README's sysop part, from its first heading after the set-up section.
std::string SysopGuide() {
  const std::string readme = ReadWholeFile(kSource + "/README.md");
  size_t setUp = readme.find("## Set-up on a fresh machine");
  size_t next = setUp == std::string::npos ? std::string::npos : readme.find("\n## ", setUp + 1);
  return next == std::string::npos ? std::string() : readme.substr(next);
}

// Every ruckpak command line the guide shows runs on a sample host and ends
// in order; every switch it names is described in the manual page.
TEST(ReadmeGuide, EveryRuckpakCommandShownRuns) {
  const std::string guide = SysopGuide();
  ASSERT_FALSE(guide.empty()) << "the README has no sysop section";
  const std::string manual = ReadWholeFile(kSource + "/docs/ruckpak.1");
  int commands = 0;
  for (const std::string& line : Lines(guide)) {
    if (line.rfind("    ruckpak ", 0) != 0) continue;
    std::vector<std::string> words = Words(line.substr(0, line.find('#')));
    SCOPED_TRACE(line);
    ++commands;
    ProgramOptions options;
    int task = 0;
    for (size_t i = 1; i < words.size(); ++i) {
      const std::string& w = words[i];
      ASSERT_TRUE(w.size() >= 2 && w[0] == '/') << "only switches in the shown commands";
      const std::string letter =
          std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(w[1]))));
      EXPECT_TRUE(manual.find(".B /" + letter) != std::string::npos ||
                  manual.find(".BI /" + letter) != std::string::npos)
          << "switch /" << letter << " in the manual page";
      if (letter == "T") task = std::atoi(w.c_str() + 2);
      if (letter == "H") {
        options.line = LineType::Socket;
        options.lineFd = std::atoi(w.c_str() + 2);
      }
      options.args.push_back(w);
    }
    TempDir host;
    SampleHostOptions hostOptions;
    hostOptions.taskNumber = task;
    BuildSampleHost(host.path, hostOptions);
    options.cwd = host.path;
    ProgramRun run;
    ASSERT_TRUE(StartProgram(options, run));
    if (options.line != LineType::None) {
      EXPECT_TRUE(WaitForText(run, "[Press a Key]", 30000, true)) << run.output;
      HangUp(run);
    }
    CloseStdin(run);
    const int code = WaitExit(run, 60000);
    EXPECT_FALSE(run.killed);
    EXPECT_TRUE(code == 0 || code == 5) << code << run.output;
    if (words.size() == 2 && words[1] == "/?") {
      EXPECT_NE(run.output.find("Command line options:"), std::string::npos);
    } else {
      const std::string logName =
          task == 0 ? "Ruckpak.log"
                    : "Ruckpa" + std::string(task < 10 ? "0" : "") + std::to_string(task) + ".log";
      EXPECT_NE(ReadWholeFile(host / logName).find("End, v1.00"), std::string::npos);
    }
  }
  EXPECT_GT(commands, 0);
}

// Every message the troubleshooting part quotes is one the program prints,
// byte for byte.
TEST(ReadmeGuide, EveryTroubleshootingMessageIsTheProgramsOwn) {
  const std::string guide = SysopGuide();
  size_t start = guide.find("## Troubleshooting");
  ASSERT_NE(start, std::string::npos);
  size_t end = guide.find("\n## ", start + 1);
  const std::string part = guide.substr(start, end == std::string::npos ? std::string::npos : end - start);
  std::string sources;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource + "/src")) {
    if (entry.path().extension() == ".cpp") sources += ReadWholeFile(entry.path().string());
  }
  int quoted = 0;
  size_t at = 0;
  for (;;) {
    size_t open = part.find("`\"", at);
    if (open == std::string::npos) break;
    size_t close = part.find("\"`", open + 2);
    ASSERT_NE(close, std::string::npos);
    const std::string text = part.substr(open + 2, close - open - 2);
    SCOPED_TRACE(text);
    ++quoted;
    EXPECT_NE(sources.find(text), std::string::npos);
    at = close + 2;
  }
  EXPECT_GT(quoted, 10);
}

}  // namespace
