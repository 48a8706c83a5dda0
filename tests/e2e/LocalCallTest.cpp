// Whole local calls of the real program on a sample host: the sysop at the
// console with keys on standard input, from the door's banner to the exit
// code, with the caller file, the lastread pointers and the log checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "callers/CallerFile.h"
#include "driver/LogLines.h"
#include "harness/Host.h"
#include "harness/Program.h"
#include "harness/TempDir.h"
#include "platform/Text.h"
#include "samplehost/SampleHost.h"

namespace {

const char kCallerName[] = "Sample Caller";
// The sample host with its configuration changed: a low message limit (a
// local call must not keep it) and a caller file named by CfgFile.
void BuildHost(const TempDir& dir) {
  SampleHostOptions options;
  options.callerName = kCallerName;
  options.privilege = 5;
  BuildSampleHost(dir.path, options);
  std::string cfg = ReadWholeFile(dir / "Ruckpak.cfg");
  size_t at = cfg.find("MaximumMessages 400");
  ASSERT_NE(at, std::string::npos);
  cfg.replace(at, 19, "MaximumMessages 5\nCfgFile Callers.usr");
  WriteWholeFile(dir / "Ruckpak.cfg", cfg);
}

// The caller file's records; a torn record at its end is a failure.
std::vector<CallerConfigRecord> ReadCallers(const std::string& path) {
  EXPECT_EQ(ReadWholeFile(path).size() % kCallerRecordSize, 0u);
  return ReadCallerRecords(path);
}

void WriteCaller(const std::string& path, const CallerConfigRecord& record) {
  std::string bytes(kCallerRecordSize, '\0');
  EncodeCallerConfigRecord(record, reinterpret_cast<uint8_t*>(bytes.data()));
  WriteWholeFile(path, bytes);
}

uint16_t HighestMessage(const TempDir& dir, int area) {
  uint16_t highest = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir / ("areas/" + std::to_string(area)))) {
    std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".MSG") {
      highest = std::max<uint16_t>(highest, static_cast<uint16_t>(std::stoi(name)));
    }
  }
  return highest;
}

std::vector<std::string> Logged(const TempDir& dir) {
  std::vector<std::string> lines;
  for (const LoggedLine& l : ReadLogLines(dir / "Ruckpak.log"))
    lines.push_back(std::string(1, l.marker) + " " + l.text);
  return lines;
}

// What the run must leave behind it in every case.
void ExpectCleanedUp(const TempDir& dir) {
  for (const char* name : {"RkpkAct.000", "RckMsgs.txt", "MsgStats", "MAIL00.ZIP", "Ruckpak.usr"}) {
    EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  }
}

ProgramRun RunLocal(const TempDir& dir, const std::string& keys, const std::vector<std::string>& more = {}) {
  // /Cfoo.usr is overridden by the configuration's CfgFile line.
  std::vector<std::string> args = {"/Cfoo.usr"};
  args.insert(args.end(), more.begin(), more.end());
  return RunProgram(LocalCallOptions(dir, args), keys, 120000);
}

// Banner pause, areas, packer, protocol, scan.
const std::string kNewCallerKeys = "\r1 2 3 4\r1\r1\r\r";

TEST(LocalCall, NewCallerTakesTheMail) {
  TempDir dir;
  BuildHost(dir);
  ProgramRun run = RunLocal(dir, kNewCallerKeys + "y\r");
  ASSERT_EQ(run.exitCode, 0) << run.output;

  std::vector<CallerConfigRecord> callers = ReadCallers(dir / "Callers.usr");
  ASSERT_EQ(callers.size(), 1u);
  const CallerConfigRecord& caller = callers[0];
  EXPECT_EQ(CallerName(caller), kCallerName);
  EXPECT_EQ(caller.inUse, 1);
  for (unsigned area = 1; area <= 4; ++area) EXPECT_TRUE(IsAreaSelected(caller, area)) << area;
  EXPECT_EQ(caller.packerIndex, 1);
  EXPECT_EQ(caller.protocolIndex, 1);
  EXPECT_EQ(caller.downloadCount, 1);
  EXPECT_EQ(caller.flags & (NeedsConfig | AreasChanged), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "foo.usr"));

  // Delivered: every area's pointer is at its highest message.
  for (int area = 1; area <= 4; ++area)
    EXPECT_EQ(SampleCallerLastread(dir, area), HighestMessage(dir, area)) << area;

  std::vector<std::string> log = Logged(dir);
  ASSERT_EQ(log.size(), 5u) << LogSummary(ReadLogLines(dir / "Ruckpak.log"));
  EXPECT_EQ(log[0], "+ Begin, v1.00");
  EXPECT_EQ(log[1], std::string(": New User: ") + kCallerName + " logging on");
  // A local call is not held to the configured limit of 5.
  unsigned long packed = LeadingDigits(log[2].substr(std::string("# Packing up ").size()));
  EXPECT_EQ(log[2].rfind("# Packing up ", 0), 0u) << log[2];
  EXPECT_GT(packed, 5u);
  EXPECT_EQ(log[3].rfind("# Packed filesize is ", 0), 0u) << log[3];
  EXPECT_EQ(log[4], ": End, v1.00 (0)");
  ExpectCleanedUp(dir);
}

TEST(LocalCall, DeclinedDownloadMovesNoPointer) {
  TempDir dir;
  BuildHost(dir);
  std::vector<uint16_t> before;
  for (int area = 1; area <= 4; ++area) before.push_back(SampleCallerLastread(dir, area));
  ProgramRun run = RunLocal(dir, kNewCallerKeys + "n\rq\r");
  ASSERT_EQ(run.exitCode, 0) << run.output;

  for (int area = 1; area <= 4; ++area) EXPECT_EQ(SampleCallerLastread(dir, area), before[area - 1]) << area;
  std::vector<CallerConfigRecord> callers = ReadCallers(dir / "Callers.usr");
  ASSERT_EQ(callers.size(), 1u);
  EXPECT_EQ(callers[0].downloadCount, 0);
  std::vector<std::string> log = Logged(dir);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "~ User aborted message pack");
  EXPECT_EQ(log.back(), ": End, v1.00 (0)");
  ExpectCleanedUp(dir);
}

TEST(LocalCall, WithNTheDeliveredArchiveStays) {
  TempDir dir;
  BuildHost(dir);
  ProgramRun run = RunLocal(dir, kNewCallerKeys + "y\r", {"/N"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GT(std::filesystem::file_size(dir / "MAIL00.ZIP"), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "RckMsgs.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "RkpkAct.000"));
}

// A QWK caller's packet follows the text file's rules: a declined packet
// moves no pointer and is discarded at the end, [T] sends the pending one,
// and /N keeps the delivered packet (alone in its folder).
TEST(LocalCall, AQwkPacketIsDeclinedSentAgainAndKeptAsTheTextFileIs) {
  const struct {
    const char* what;
    std::string keys;
    std::vector<std::string> switches;
    bool delivered;
    bool kept;
  } cases[] = {
      {"declined", "n\rq\r", {}, false, false},
      {"sent with [T]", "n\rt\ry\r", {}, true, false},
      {"kept with /N", "y\r", {"/N"}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    BuildHost(dir);
    std::ofstream(dir / "Ruckpak.cfg", std::ios::app) << "QwkId HARBOUR\n";
    std::vector<uint16_t> before;
    for (int area = 1; area <= 4; ++area) before.push_back(SampleCallerLastread(dir, area));
    // Banner pause, areas, packer, protocol, the QWK packet, scan.
    ProgramRun run = RunLocal(dir, "\r1 2 3 4\r1\r1\r2\r\r" + c.keys, c.switches);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (int area = 1; area <= 4; ++area) {
      EXPECT_EQ(SampleCallerLastread(dir, area), c.delivered ? HighestMessage(dir, area) : before[area - 1])
          << area;
    }
    std::vector<CallerConfigRecord> callers = ReadCallers(dir / "Callers.usr");
    ASSERT_EQ(callers.size(), 1u);
    EXPECT_EQ(callers[0].mailFormat, kMailFormatQwk);
    EXPECT_EQ(callers[0].downloadCount, c.delivered ? 1 : 0);
    std::vector<std::string> log = Logged(dir);
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[2].rfind("# Packing up ", 0), 0u) << log[2];
    EXPECT_EQ(log[3].rfind("# Packed filesize is ", 0), 0u) << log[3];
    if (!c.delivered) {
      EXPECT_EQ(log[log.size() - 2], "~ User aborted message pack");
    }
    if (c.kept) {
      std::vector<std::string> left;
      for (const auto& entry : std::filesystem::directory_iterator(dir / "RkpkQwk.000")) {
        left.push_back(entry.path().filename().string());
      }
      EXPECT_EQ(left, std::vector<std::string>{"HARBOUR.QWK"});
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir / "RkpkQwk.000"));
    }
    ExpectCleanedUp(dir);
  }
}

TEST(LocalCall, KeysEndingAtTheMenuEndAsAHangUp) {
  TempDir dir;
  BuildHost(dir);
  // The keyboard ends before the caller chose anything at the menu.
  ProgramRun run = RunLocal(dir, "\r1 2 3 4\r1\r1\r");
  EXPECT_EQ(run.exitCode, 5) << run.output;
  std::vector<std::string> log = Logged(dir);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "# User requested hangup");
  EXPECT_EQ(log.back(), ": End, v1.00 (0)");
  // The caller's configuration was kept all the same.
  std::vector<CallerConfigRecord> callers = ReadCallers(dir / "Callers.usr");
  ASSERT_EQ(callers.size(), 1u);
  EXPECT_EQ(callers[0].protocolIndex, 1);
  ExpectCleanedUp(dir);
}

// The local console as a terminal shows it: the drawer's cursor moves, colours
// and characters applied to an 80 x 25 grid.
struct ScreenModel {
  std::vector<std::string> rows = std::vector<std::string>(25, std::string(80, ' '));
  int row = 0;
  int column = 0;
  std::string pending;  // an escape sequence not yet complete

  void Scroll() {
    rows.erase(rows.begin());
    rows.push_back(std::string(80, ' '));
  }
  void Feed(const std::string& bytes) {
    for (char ch : bytes) {
      auto c = static_cast<unsigned char>(ch);
      if (!pending.empty()) {
        pending += ch;
        if (pending.size() >= 2 && pending[1] != '[') {
          pending.clear();
        } else if (pending.size() > 2 && c >= 0x40 && c <= 0x7E) {
          Apply(pending);
          pending.clear();
        }
        continue;
      }
      if (c == 0x1B) {
        pending = ch;
      } else if (c == '\r') {
        column = 0;
      } else if (c == '\n') {
        if (++row > 24) {
          row = 24;
          Scroll();
        }
      } else if (c >= 0x20 && (c < 0x80 || c >= 0xC0)) {
        if (column < 80) rows[row][column++] = c < 0x80 ? ch : '?';
      }
    }
  }
  void Apply(const std::string& sequence) {
    char final = sequence.back();
    std::string params = sequence.substr(2, sequence.size() - 3);
    if (final == 'H') {
      size_t semi = params.find(';');
      int r = params.empty() ? 1 : std::atoi(params.c_str());
      int c = semi == std::string::npos ? 1 : std::atoi(params.c_str() + semi + 1);
      row = std::clamp(r, 1, 25) - 1;
      column = std::clamp(c, 1, 80) - 1;
    } else if (final == 'J' && params == "2") {
      for (auto& r : rows) r.assign(80, ' ');
    }
  }
  std::string Text() const {
    std::string text;
    for (const auto& r : rows) text += r + "\n";
    return text;
  }
};

// The program with its standard output on a pseudo-terminal (so the local
// screen is drawn) and its keys on a pipe.
struct ConsoleRun {
  pid_t pid = -1;
  int keys = -1;
  int terminal = -1;
  ScreenModel screen;
  int exitCode = -1;

  bool Start(const std::string& cwd, const std::vector<std::string>& args) {
    int in[2];
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0 || pipe(in) != 0) return false;
    std::string slaveName = ptsname(terminal);
    std::vector<std::string> argStrings = {RUCKPAK_BINARY};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      setsid();
      int slave = open(slaveName.c_str(), O_RDWR);
      winsize size{25, 80, 0, 0};
      ioctl(slave, TIOCSWINSZ, &size);
      dup2(in[0], 0);
      dup2(slave, 1);
      dup2(slave, 2);
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      putenv(const_cast<char*>("ASAN_OPTIONS=detect_leaks=0"));
      std::vector<char*> argv;
      for (auto& a : argStrings) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    keys = in[1];
    HarnessSetNonBlocking(terminal);
    return true;
  }
  void Pump(int waitMs) {
    pollfd p{terminal, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return;
    char buffer[65536];
    ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) screen.Feed(std::string(buffer, static_cast<size_t>(got)));
    if (got < 0 && errno == EIO) usleep(static_cast<useconds_t>(waitMs) * 1000);
  }
  bool WaitScreen(const std::string& text, int timeoutMs = 30000) {
    int64_t end = HarnessNowMs() + timeoutMs;
    while (screen.Text().find(text) == std::string::npos) {
      if (HarnessNowMs() >= end) return false;
      Pump(50);
    }
    return true;
  }
  void Type(const std::string& text) {
    if (write(keys, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE() << "keys";
  }
  int Finish(int timeoutMs) {
    int64_t end = HarnessNowMs() + timeoutMs;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
      if (HarnessNowMs() >= end) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      Pump(20);
    }
    for (int i = 0; i < 10; ++i) Pump(10);
    close(keys);
    close(terminal);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exitCode;
  }
};

TEST(LocalCall, ReturningCallerWithAStaleProtocolIsConfiguredAgain) {
  TempDir dir;
  BuildHost(dir);
  CallerConfigRecord stale;
  PutFieldText(stale.name.data(), stale.name.size(), kCallerName);
  stale.inUse = 1;
  for (unsigned area = 1; area <= 4; ++area) SetAreaSelected(stale, area, true);
  stale.packerIndex = 1;
  stale.protocolIndex = 7;  // the site has one protocol now
  stale.availableAreaCount = 4;
  stale.downloadCount = 2;
  stale.callCount = 2;
  WriteCaller(dir / "Callers.usr", stale);

  ConsoleRun run;
  ASSERT_TRUE(run.Start(dir.path, {"/L"}));
  ASSERT_TRUE(run.WaitScreen("[Press a Key]")) << run.screen.Text();
  run.Type("\r");
  ASSERT_TRUE(run.WaitScreen("Sysop has changed available message areas")) << run.screen.Text();
  ASSERT_TRUE(run.WaitScreen("Enter message area numbers")) << run.screen.Text();
  run.Type("2\r");
  ASSERT_TRUE(run.WaitScreen("Enter packing method")) << run.screen.Text();
  run.Type("1\r");
  ASSERT_TRUE(run.WaitScreen("Enter default protocol")) << run.screen.Text();
  run.Type("1\r");
  ASSERT_TRUE(run.WaitScreen("Choice -->")) << run.screen.Text();
  run.Type("q\r");
  EXPECT_EQ(run.Finish(60000), 0);

  // The goodbye of a local call: the sign-out message, and no word of going
  // back to the host, which is said only to a caller on a line.
  std::string last = run.screen.Text();
  EXPECT_NE(last.find("Thanks for calling!"), std::string::npos) << last;
  EXPECT_EQ(last.find("Heading back to Maximus"), std::string::npos) << last;

  std::vector<CallerConfigRecord> callers = ReadCallers(dir / "Callers.usr");
  ASSERT_EQ(callers.size(), 1u);
  EXPECT_EQ(callers[0].protocolIndex, 1);
  EXPECT_TRUE(IsAreaSelected(callers[0], 2));
  EXPECT_FALSE(IsAreaSelected(callers[0], 1));
  EXPECT_EQ(callers[0].downloadCount, 2);
  EXPECT_EQ(callers[0].flags & (NeedsConfig | AreasChanged), 0);
  std::vector<std::string> log = Logged(dir);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], std::string(": User: ") + kCallerName + " logging on");
  ExpectCleanedUp(dir);
}

}  // namespace
