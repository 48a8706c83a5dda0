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

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "archive/Archive.h"
#include "base/Log.h"
#include "config/SiteConfig.h"
#include "harness/Installed.h"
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
  ASSERT_EQ(Site().packers.size(), packerLines.size());
  for (size_t i = 0; i < packerLines.size(); ++i) {
    const std::vector<std::string>& w = packerLines[i];
    const PackerEntry& entry = Site().packers[i];
    SCOPED_TRACE(entry.name);
    ASSERT_EQ(w.size(), 5u) << "every example packer has a listing";
    EXPECT_EQ(entry.name, Blanks(w[0]));
    EXPECT_EQ(entry.program, Blanks(w[1]));
    EXPECT_EQ(entry.archiveFile, Blanks(w[2]));
    EXPECT_EQ(entry.arguments, Blanks(w[3]));
    EXPECT_EQ(entry.listArguments, Blanks(w[4]));
  }
  ASSERT_EQ(Site().protocols.size(), protocolLines.size());
  for (size_t i = 0; i < protocolLines.size(); ++i) {
    const std::vector<std::string>& w = protocolLines[i];
    const ProtocolEntry& entry = Site().protocols[i];
    SCOPED_TRACE(entry.name);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(entry.name, Blanks(w[0]));
    EXPECT_EQ(entry.program, Blanks(w[1]));
    EXPECT_EQ(entry.arguments, Blanks(w[2]));
  }
  EXPECT_EQ(Logging().fileName, "Ruckpak.log");
  EXPECT_EQ(Site().signOutMessage, "Thanks for calling! ");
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
  EXPECT_EQ(Site().newHelpFileName, "") << "a ';' in front switches a setting off";
  EXPECT_TRUE(Site().skipAreas.empty());
}

const PackerEntry* PackerWithProgram(const std::string& program) {
  for (const PackerEntry& entry : Site().packers) {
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
  ASSERT_TRUE(Installed({entry->program}));
  const std::string program = FindProgram(entry->program);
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

// The archivers whose Packer lines are run above.
const char* const kTestedArchivers[] = {"zip", "tar", "arj", "7z"};

INSTANTIATE_TEST_SUITE_P(Archivers, PackerLineTest, ::testing::ValuesIn(kTestedArchivers),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return info.param[0] == '7' ? std::string("SevenZip") : std::string(info.param);
                         });

// The example offers only packers that are run here: an archiver that
// cannot pack on a stock system (Debian's lha is lhasa, which only extracts)
// would fail every caller who picked it.
TEST(ExampleConfig, OffersOnlyPackersThatAreRunByTheseTests) {
  ReadExampleConfig();
  ASSERT_FALSE(Site().packers.empty());
  for (const PackerEntry& entry : Site().packers) {
    bool tested = false;
    for (const char* archiver : kTestedArchivers) tested = tested || entry.program == archiver;
    EXPECT_TRUE(tested) << entry.name << " (" << entry.program << ") is offered but never run";
  }
}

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
  for (const ProtocolEntry& entry : Site().protocols) {
    if (entry.name == GetParam().name) protocol = &entry;
  }
  ASSERT_NE(protocol, nullptr) << "no Protos line " << GetParam().name;
  ASSERT_TRUE(Installed({protocol->program, "rz"}));
  const std::string program = FindProgram(protocol->program);
  const std::string receiver = FindProgram("rz");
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

// Where a started door finds its configuration: in the host's start
// directory, or only in a directory of its own, named after "--".
enum class ConfigPlace { StartDirectory, Named };

// A sample host for the given line that runs with the example configuration.
void BuildExampleHost(const TempDir& host, int task, ConfigPlace place, const TempDir& configDir) {
  SampleHostOptions options;
  options.taskNumber = task;
  options.writeConfig = false;
  BuildSampleHost(host.path, options);
  const std::string config = place == ConfigPlace::Named ? configDir / "site.cfg" : host / "Ruckpak.cfg";
  WriteWholeFile(config, ReadWholeFile(kExampleConfig));
}

std::string LogNameOf(int task) {
  return task == 0 ? "Ruckpak.log"
                   : "Ruckpa" + std::string(task < 10 ? "0" : "") + std::to_string(task) + ".log";
}

// The caller sees the banner's pause and then the welcome; a hang-up there
// ends the call in order, and the line's log holds the caller's log-on.
void PlayCallerUntilHangUp(ProgramRun& run, bool colour) {
  ASSERT_TRUE(WaitForText(run, "[Press a Key]", 30000, true)) << run.output << run.lineOutput;
  EXPECT_EQ(run.lineOutput.find("\x1b[") != std::string::npos, colour) << "/V15 colours the banner";
  const size_t afterPause = run.lineOutput.size();
  SendLine(run, " ");
  EXPECT_TRUE(WaitForText(run, "Welcome to Ruckpak, Sample.", 30000, true, afterPause)) << run.lineOutput;
  HangUp(run);
}

void ExpectEndAfterHangUp(ProgramRun& run, const TempDir& host, int task) {
  EXPECT_EQ(WaitExit(run, 30000), 5) << run.output;
  EXPECT_FALSE(run.killed);
  const std::string log = ReadWholeFile(host / LogNameOf(task));
  const std::string who = task == 0 ? "Ruckpak  " : "Ruckpak{" + std::to_string(task) + "}  ";
  EXPECT_NE(log.find(who + "New User: Sample Caller logging on"), std::string::npos) << log;
}

void PlayCallerAndHangUp(ProgramRun& run, const TempDir& host, int task, bool colour) {
  PlayCallerUntilHangUp(run, colour);
  ExpectEndAfterHangUp(run, host, task);
}

struct ScriptCase {
  const char* name;
  LineType line;
  std::vector<std::string> args;  // "{config}" stands for the named configuration
  int lineFd;
  int task;
  ConfigPlace place;
  bool colour;
};

struct StartDoorTest : ::testing::TestWithParam<ScriptCase> {};

std::vector<std::string> ScriptArguments(const std::vector<std::string>& args, const TempDir& configDir) {
  std::vector<std::string> out;
  for (const std::string& a : args) out.push_back(a == "{config}" ? configDir / "site.cfg" : a);
  return out;
}

TEST_P(StartDoorTest, TheCallerIsWelcomedOnTheHandedLine) {
  const ScriptCase& c = GetParam();
  TempDir host, configDir;
  ASSERT_FALSE(host.path.empty());
  ASSERT_FALSE(configDir.path.empty());
  BuildExampleHost(host, c.task, c.place, configDir);
  ProgramOptions options;
  options.binary = kStartScript;
  options.args = ScriptArguments(c.args, configDir);
  options.cwd = host.path;
  options.line = c.line;
  options.lineFd = c.lineFd;
  options.stdinFromPipe = c.lineFd != 0;
  options.env = {"RUCKPAK=" RUCKPAK_BINARY};
  ProgramRun run;
  ASSERT_TRUE(StartProgram(options, run));
  PlayCallerAndHangUp(run, host, c.task, c.colour);
}

// Task 0 is a one-line host (Lastuser.bbs, no /T); the others are lines of a
// host with several. Arguments after the script's own go to the door.
INSTANTIATE_TEST_SUITE_P(
    Lines, StartDoorTest,
    ::testing::Values(
        ScriptCase{"OneLineDescriptorPty",
                   LineType::Pty,
                   {"fd", "0", "5"},
                   5,
                   0,
                   ConfigPlace::StartDirectory,
                   false},
        ScriptCase{"OneLineDescriptorSocketColour",
                   LineType::Socket,
                   {"fd", "0", "5", "115200", "/V15"},
                   5,
                   0,
                   ConfigPlace::StartDirectory,
                   true},
        ScriptCase{"OneLineStandardIoNamedConfig",
                   LineType::Pty,
                   {"stdio", "0", "/N", "--", "{config}"},
                   0,
                   0,
                   ConfigPlace::Named,
                   false},
        ScriptCase{
            "Line1DescriptorPty", LineType::Pty, {"fd", "1", "5"}, 5, 1, ConfigPlace::StartDirectory, false},
        ScriptCase{"Line2DescriptorSocketNamedConfig",
                   LineType::Socket,
                   {"fd", "2", "5", "38400", "/V15", "--", "{config}"},
                   5,
                   2,
                   ConfigPlace::Named,
                   true},
        ScriptCase{"Line12StandardIoPty",
                   LineType::Pty,
                   {"stdio", "12"},
                   0,
                   12,
                   ConfigPlace::StartDirectory,
                   false}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// Connects as the caller to the port the script's listener announced.
void ConnectToListener(ProgramRun& run) {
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
}

// The script's own listener takes one TCP caller and hands the connection to
// the door, on a one-line host and on line 3, with a switch passed through.
struct StartDoorListen : ::testing::TestWithParam<int> {};

TEST_P(StartDoorListen, ATcpCallerIsWelcomed) {
  ASSERT_TRUE(Installed({"python3"}));
  const int task = GetParam();
  TempDir host, configDir;
  ASSERT_FALSE(host.path.empty());
  BuildExampleHost(host, task, ConfigPlace::StartDirectory, configDir);
  ProgramOptions options;
  options.binary = kStartScript;
  options.args = {"listen", std::to_string(task), "0", "/V15"};
  options.cwd = host.path;
  options.env = {"RUCKPAK=" RUCKPAK_BINARY};
  ProgramRun run;
  ASSERT_TRUE(StartProgram(options, run));
  ConnectToListener(run);
  PlayCallerAndHangUp(run, host, task, true);
}

INSTANTIATE_TEST_SUITE_P(Tasks, StartDoorListen, ::testing::Values(0, 3));

// The manual page renders as its source means it: groff with every warning
// on says nothing, the source holds no control character (a form feed where
// a \f font change was meant), and every word set in bold or italics shows
// without the letters of its font change around it.
TEST(ManualPage, RendersWithoutWarningsOrStrayFontLetters) {
  ASSERT_TRUE(Installed({"groff"}));
  const std::string source = ReadWholeFile(kSource + "/docs/ruckpak.1");
  for (size_t i = 0; i < source.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(source[i]);
    if (c < 0x20 && c != '\n') {
      ADD_FAILURE() << "control character " << int(c) << " in line "
                    << 1 + std::count(source.begin(), source.begin() + static_cast<long>(i), '\n');
    }
  }
  TempDir dir;
  const std::string text =
      CommandOutput("groff -man -Tutf8 -ww -P-cbou " + kSource + "/docs/ruckpak.1 2>" + (dir / "warnings"));
  EXPECT_EQ(ReadWholeFile(dir / "warnings"), "");
  ASSERT_NE(text.find("CONFIGURATION"), std::string::npos);
  int words = 0;
  for (size_t at = source.find("\\fB"); at != std::string::npos; at = source.find("\\fB", at + 1)) {
    const size_t start = at + 3;
    const size_t end = source.find("\\f", start);
    if (end == std::string::npos || end - start < 3) continue;
    const std::string word = source.substr(start, end - start);
    if (word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") !=
        std::string::npos) {
      continue;
    }
    ++words;
    EXPECT_EQ(text.find("B" + word + "R"), std::string::npos) << word;
    EXPECT_EQ(text.find("B" + word + "I"), std::string::npos) << word;
  }
  EXPECT_GT(words, 50);
}

// The README's sysop part, from its first heading after the set-up section.
std::string SysopGuide() {
  const std::string readme = ReadWholeFile(kSource + "/README.md");
  size_t setUp = readme.find("## Set-up on a fresh machine");
  size_t next = setUp == std::string::npos ? std::string::npos : readme.find("\n## ", setUp + 1);
  return next == std::string::npos ? std::string() : readme.substr(next);
}

// The command lines of the manual page's examples (between .nf and .fi), as
// they read on the screen.
std::vector<std::string> ManualExampleLines() {
  const std::string manual = ReadWholeFile(kSource + "/docs/ruckpak.1");
  std::vector<std::string> out;
  bool inExamples = false, inBlock = false;
  for (std::string line : Lines(manual)) {
    if (line.rfind(".SH ", 0) == 0) inExamples = line == ".SH EXAMPLES";
    if (line == ".nf") inBlock = true;
    if (line == ".fi") inBlock = false;
    if (!inExamples || !inBlock || line.empty() || line[0] == '.') continue;
    for (size_t at = line.find("\\-"); at != std::string::npos; at = line.find("\\-", at)) line.erase(at, 1);
    out.push_back("    " + line);
  }
  return out;
}

// The commands the guide shows as lines of their own (indented by four), and
// those of the manual page's examples, with any comment after '#' dropped:
// program first, then its arguments.
std::vector<std::vector<std::string>> GuideCommands(const std::string& program) {
  std::vector<std::vector<std::string>> commands;
  std::vector<std::string> lines = Lines(SysopGuide());
  for (const std::string& line : ManualExampleLines()) lines.push_back(line);
  for (const std::string& line : lines) {
    if (line.rfind("    ", 0) != 0) continue;
    std::vector<std::string> words = Words(line.substr(0, line.find('#')));
    if (words.empty()) continue;
    // A script is shown as "sh PATH/start-door.sh ...".
    if (words[0] == "sh" && words.size() > 1) words.erase(words.begin());
    const std::string& first = words[0];
    if (first == program ||
        (first.size() > program.size() &&
         first.compare(first.size() - program.size() - 1, std::string::npos, "/" + program) == 0)) {
      commands.push_back(words);
    }
  }
  return commands;
}

// The task a command line of the door names with /T (0 without).
int TaskOf(const std::vector<std::string>& args) {
  int task = 0;
  for (const std::string& a : args) {
    if (a.size() > 2 && (a[0] == '/' || a[0] == '-') &&
        std::toupper(static_cast<unsigned char>(a[1])) == 'T') {
      task = std::atoi(a.c_str() + 2);
    }
  }
  return task;
}

// Every ruckpak command line the guide shows runs as written on a sample host
// of the line it names (a one-line host without /T) and ends in order; every
// switch it names is described in the manual page. A configuration named
// after "--" is the sample host's, at a path of the test's own.
TEST(ReadmeGuide, EveryRuckpakCommandShownRuns) {
  const std::string manual = ReadWholeFile(kSource + "/docs/ruckpak.1");
  const std::vector<std::vector<std::string>> commands = GuideCommands("ruckpak");
  // All run at once: a call that ends with a hang-up takes seconds.
  struct Started {
    std::string shown;
    int task = 0;
    bool usage = false;
    bool check = false;
    std::unique_ptr<TempDir> host, configDir;
    ProgramRun run;
  };
  std::vector<Started> started(commands.size());
  for (size_t n = 0; n < commands.size(); ++n) {
    const std::vector<std::string>& words = commands[n];
    Started& s = started[n];
    for (const std::string& w : words) s.shown += w + " ";
    SCOPED_TRACE(s.shown);
    s.task = TaskOf(words);
    s.usage = words.size() == 2 && words[1] == "/?";
    s.host = std::make_unique<TempDir>();
    s.configDir = std::make_unique<TempDir>();
    const TempDir& host = *s.host;
    SampleHostOptions hostOptions;
    hostOptions.taskNumber = s.task;
    BuildSampleHost(host.path, hostOptions);
    ProgramOptions options;
    bool switchesEnded = false;
    for (size_t i = 1; i < words.size(); ++i) {
      const std::string& w = words[i];
      if (switchesEnded) {
        ASSERT_EQ(w[0], '/') << "a configuration after -- is shown with a full path";
        const std::string named = *s.configDir / "named.cfg";
        WriteWholeFile(named, ReadWholeFile(host / "Ruckpak.cfg"));
        std::filesystem::remove(host / "Ruckpak.cfg");
        options.args.push_back(named);
        continue;
      }
      options.args.push_back(w);
      if (w == "--") {
        switchesEnded = true;
        continue;
      }
      if (w == "--check") {
        s.check = true;
        EXPECT_NE(manual.find(".B \\-\\-check"), std::string::npos) << "--check in the manual page";
        continue;
      }
      ASSERT_TRUE(w.size() >= 2 && w[0] == '/') << "only switches in the shown commands";
      const std::string letter =
          std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(w[1]))));
      EXPECT_TRUE(manual.find(".B /" + letter) != std::string::npos ||
                  manual.find(".BI /" + letter) != std::string::npos)
          << "switch /" << letter << " in the manual page";
      if (letter == "H") {
        options.line = LineType::Socket;
        options.lineFd = std::atoi(w.c_str() + 2);
      }
    }
    options.cwd = host.path;
    ASSERT_TRUE(StartProgram(options, s.run));
    if (options.line == LineType::None) CloseStdin(s.run);
  }
  for (Started& s : started) {
    SCOPED_TRACE(s.shown);
    if (s.run.peerFd >= 0) {
      EXPECT_TRUE(WaitForText(s.run, "[Press a Key]", 30000, true)) << s.run.output;
      HangUp(s.run);
    }
  }
  for (Started& s : started) {
    SCOPED_TRACE(s.shown);
    CloseStdin(s.run);
    const int code = WaitExit(s.run, 60000);
    EXPECT_FALSE(s.run.killed);
    EXPECT_TRUE(code == 0 || code == 5) << code << s.run.output;
    if (s.usage) {
      EXPECT_NE(s.run.output.find("Command line options:"), std::string::npos);
    } else if (s.check) {
      EXPECT_EQ(code, 0) << s.run.output;
      EXPECT_NE(s.run.output.find("0 errors, 0 warnings: a call can run.\n"), std::string::npos)
          << s.run.output;
    } else {
      EXPECT_NE(ReadWholeFile(*s.host / LogNameOf(s.task)).find("End, v1.00"), std::string::npos);
    }
  }
  EXPECT_GE(commands.size(), 11u);
}

// Every sample-host command the guide shows writes a host that a call of its
// line can use.
TEST(ReadmeGuide, EverySampleHostCommandShownWritesAHost) {
  const std::vector<std::vector<std::string>> commands = GuideCommands("ruckpak-samplehost");
  for (const std::vector<std::string>& words : commands) {
    std::string joined;
    for (const std::string& w : words) joined += w + " ";
    SCOPED_TRACE(joined);
    TempDir dir;
    ProgramOptions options;
    options.binary = RUCKPAK_SAMPLEHOST_BINARY;
    options.args.assign(words.begin() + 1, words.end());
    options.cwd = dir.path;
    ProgramRun run;
    ASSERT_TRUE(StartProgram(options, run));
    CloseStdin(run);
    ASSERT_EQ(WaitExit(run, 60000), 0) << run.output;
    const std::string root = dir / words[1];
    int task = 0;
    for (size_t i = 1; i + 1 < words.size(); ++i) {
      if (words[i] == "--task") task = std::atoi(words[i + 1].c_str());
    }
    EXPECT_TRUE(std::filesystem::exists(root + "/Max.Prm"));
    EXPECT_TRUE(std::filesystem::exists(root + "/Ruckpak.cfg"));
    EXPECT_TRUE(std::filesystem::exists(
        root + (task == 0 ? std::string("/Lastuser.bbs") : Format("/Lastus%02d.bbs", task))));
  }
  EXPECT_GE(commands.size(), 3u);
}

// Every start-door.sh command the guide shows starts the door for a caller on
// the line it names, with its further arguments passed through.
TEST(ReadmeGuide, EveryStartScriptCommandShownWelcomesTheCaller) {
  const std::vector<std::vector<std::string>> commands = GuideCommands("start-door.sh");
  // The ends of the calls are awaited together: each hang-up takes seconds.
  struct Started {
    std::string shown;
    int task = 0;
    std::unique_ptr<TempDir> host, configDir;
    ProgramRun run;
  };
  std::vector<Started> started;
  for (const std::vector<std::string>& words : commands) {
    std::string joined;
    for (const std::string& w : words) joined += w + " ";
    SCOPED_TRACE(joined);
    ASSERT_GE(words.size(), 3u);
    const std::string& mode = words[1];
    const int task = std::atoi(words[2].c_str());
    ASSERT_TRUE(mode == "fd" || mode == "stdio" || mode == "listen") << "a shown command takes a caller";
    const bool listen = mode == "listen";
    if (listen) {
      ASSERT_TRUE(Installed({"python3"}));
    }
    std::vector<std::string> args;
    bool named = false;
    for (size_t i = 1; i < words.size(); ++i) {
      if (i > 1 && words[i - 1] == "--") {
        args.push_back("{config}");
        named = true;
      } else if (listen && i == 3) {
        // Any free port: the shown one may be taken on this machine.
        args.push_back("0");
      } else if (words[i] != "&") {
        args.push_back(words[i]);
      }
    }
    started.emplace_back();
    Started& s = started.back();
    s.shown = joined;
    s.task = task;
    s.host = std::make_unique<TempDir>();
    s.configDir = std::make_unique<TempDir>();
    BuildExampleHost(*s.host, task, named ? ConfigPlace::Named : ConfigPlace::StartDirectory, *s.configDir);
    ProgramOptions options;
    options.binary = kStartScript;
    options.args = ScriptArguments(args, *s.configDir);
    options.cwd = s.host->path;
    options.line = listen ? LineType::None : mode == "fd" ? LineType::Socket : LineType::Pty;
    options.lineFd = mode == "fd" ? std::atoi(words[3].c_str()) : 0;
    options.stdinFromPipe = mode != "stdio";
    options.env = {"RUCKPAK=" RUCKPAK_BINARY};
    bool colour = false;
    for (const std::string& w : words) colour = colour || w == "/V15";
    ASSERT_TRUE(StartProgram(options, s.run));
    if (listen) ConnectToListener(s.run);
    PlayCallerUntilHangUp(s.run, colour);
  }
  for (Started& s : started) {
    SCOPED_TRACE(s.shown);
    ExpectEndAfterHangUp(s.run, *s.host, s.task);
  }
  EXPECT_GE(commands.size(), 3u);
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
