// Callers who type faster than the door reads: keys typed ahead and still
// arriving never hold up the end of a call (a hang-up, SIGHUP, SIGTERM), a
// pasted answer is taken at once, and the LF of a client's CR LF is no key.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/LogLines.h"
#include "harness/Host.h"
#include "harness/Program.h"
#include "harness/TempDir.h"
#include "platform/Text.h"
#include "samplehost/SampleHost.h"

namespace {

// A call that has lost its caller waits 3 s and drops the line for 4 s.
constexpr int64_t kEndOfRunWaitsMs = 7000;
constexpr int64_t kSlackMs = 3000;
// What the typist types: area numbers that fill the answer and never end it.
const std::string kTypedPattern = "1 2 3 4 ";

// Types `ahead` bytes as fast as the line takes them, then goes on typing a
// few keys every few milliseconds until stopped or the line is gone.
class Typist {
 public:
  Typist(int fd, LineType line, size_t ahead) : fd_(fd), socket_(line == LineType::Socket), ahead_(ahead) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Typist() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool WaitAhead(int timeoutMs) {
    int64_t end = HarnessNowMs() + timeoutMs;
    while (!aheadDone_ && HarnessNowMs() < end) usleep(1000);
    return aheadDone_;
  }

 private:
  // false: the line has gone.
  bool Put(const char* data, size_t size) {
    while (size > 0 && !stop_) {
      ssize_t n = socket_ ? send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT) : write(fd_, data, size);
      if (n > 0) {
        data += n;
        size -= static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        usleep(500);
      } else {
        return false;
      }
    }
    return true;
  }
  void Run() {
    std::string block;
    while (block.size() < ahead_) block += kTypedPattern;
    block.resize(ahead_);
    if (!Put(block.data(), block.size())) return;
    aheadDone_ = true;
    while (!stop_ && Put(kTypedPattern.data(), kTypedPattern.size())) usleep(5000);
  }
  int fd_;
  bool socket_;
  size_t ahead_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> aheadDone_{false};
  std::thread thread_;
};

enum class CallEnd { HangUp, Sighup, Sigterm };

struct AheadCase {
  LineType line;
  size_t ahead;
  CallEnd end;
};

std::string Describe(const AheadCase& c) {
  const char* ends[] = {"hang-up", "SIGHUP", "SIGTERM"};
  return Format("%s with %u bytes typed ahead on a %s", ends[static_cast<int>(c.end)],
                static_cast<unsigned>(c.ahead), c.line == LineType::Pty ? "pty" : "socket");
}

struct AheadResult {
  bool reached = false;  // the area prompt came and the keys were typed
  int exitCode = -1;
  bool killed = false;
  int64_t endMs = 0;  // from the hang-up or the signal to the exit
  std::string transcript;
};

AheadResult PlayAhead(ProgramRun& run, const AheadCase& c) {
  AheadResult result;
  bool prompted = WaitForText(run, "[Press a Key]", 60000, true);
  if (prompted) SendLine(run, " ");
  prompted = prompted && WaitForText(run, "{60 min left} --> ", 60000, true);
  Typist typist(run.peerFd, c.line, prompted ? c.ahead : 0);
  result.reached = prompted && typist.WaitAhead(60000);
  if (!result.reached) {
    result.transcript = run.output + "\n--- line ---\n" + run.lineOutput;
    typist.Stop();
    HangUp(run);
    WaitExit(run, 30000);
    return result;
  }
  int64_t endAt = 0;
  if (c.end == CallEnd::HangUp) {
    typist.Stop();
    endAt = HarnessNowMs();
    HangUp(run);
  } else {
    endAt = HarnessNowMs();
    kill(run.pid, c.end == CallEnd::Sighup ? SIGHUP : SIGTERM);
  }
  result.exitCode = WaitExit(run, 240000);
  result.endMs = HarnessNowMs() - endAt;
  typist.Stop();
  result.killed = run.killed;
  result.transcript = run.output + "\n--- line ---\n" + run.lineOutput;
  return result;
}

TEST(TypeAhead, QueuedKeysNeverHoldUpTheEndOfTheCall) {
  std::vector<AheadCase> cases;
  for (LineType line : {LineType::Socket, LineType::Pty}) {
    for (size_t ahead : {size_t{0}, size_t{2048}, size_t{102400}}) {
      for (CallEnd end : {CallEnd::HangUp, CallEnd::Sighup, CallEnd::Sigterm})
        cases.push_back({line, ahead, end});
    }
  }
  std::vector<std::unique_ptr<TempDir>> hosts;
  for (size_t i = 0; i < cases.size(); ++i) {
    hosts.push_back(std::make_unique<TempDir>());
    BuildSampleHost(hosts.back()->path, SampleHostOptions{});
  }
  // Every copy is started before any caller plays: a fork beside threads
  // that allocate may leave the child stuck before it runs the program.
  std::vector<ProgramRun> runs(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(StartProgram(RemoteCallOptions(*hosts[i], cases[i].line), runs[i]));
  }
  // Side by side: each call spends the end-of-run waits.
  std::vector<AheadResult> results(cases.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < cases.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = PlayAhead(runs[i], cases[i]); });
  }
  for (std::thread& t : threads) t.join();

  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(Describe(cases[i]));
    const AheadResult& r = results[i];
    ASSERT_TRUE(r.reached) << r.transcript;
    EXPECT_FALSE(r.killed) << "still running long after the caller had gone";
    EXPECT_EQ(r.exitCode, 5) << r.transcript;
    EXPECT_LT(r.endMs, kEndOfRunWaitsMs + kSlackMs);
    std::vector<LoggedLine> log = ReadLogLines(*hosts[i] / "Ruckpak.log");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].text, "User requested hangup") << LogSummary(log);
  }
}

struct LineKind {
  const char* name;
  LineType line;
  bool telnet;
};

class LineKindTest : public ::testing::TestWithParam<LineKind> {
 protected:
  void SetUp() override {
    BuildSampleHost(host_.path, SampleHostOptions{});
    if (GetParam().telnet) AddConfigLine("Telnet Yes");
  }
  void AddConfigLine(const std::string& line) {
    std::ofstream cfg(host_ / "Ruckpak.cfg", std::ios::binary | std::ios::app);
    cfg << line << "\n";
  }
  TempDir host_;
};

// 200 area numbers pasted at the area prompt: the 80 that fit are the answer,
// the rest are passed over, and the whole paste costs far less than a second.
TEST_P(LineKindTest, PastedAreaNumbersAreTakenAtOnce) {
  ProgramRun run;
  ASSERT_TRUE(StartProgram(RemoteCallOptions(host_, GetParam().line), run));
  ASSERT_TRUE(WaitForText(run, "[Press a Key]", 60000, true)) << run.output;
  SendLine(run, " ");
  ASSERT_TRUE(WaitForText(run, "{60 min left} --> ", 60000, true)) << run.lineOutput;
  std::string paste;
  for (int n = 1; n <= 200; ++n) paste += std::to_string(n) + " ";
  paste.back() = '\r';
  size_t from = run.lineOutput.size();
  int64_t start = HarnessNowMs();
  SendLine(run, paste);
  ASSERT_TRUE(WaitForText(run, "Hang on, I'm scanning", 10000, true, from)) << run.lineOutput.substr(from);
  int64_t took = HarnessNowMs() - start;
  EXPECT_LT(took, 500) << "a paste of " << paste.size() << " bytes";
  EXPECT_NE(run.lineOutput.find(paste.substr(0, 80), from), std::string::npos) << "the answer is echoed";
  HangUp(run);
  EXPECT_EQ(WaitExit(run, 30000), 5);
}

// A client whose Enter sends CR LF answers the banner's pause: the LF is part
// of that Enter, so the new-caller help that follows is shown whole.
TEST_P(LineKindTest, TheLineFeedOfAnEnterDoesNotStopTheHelpAtTheBanner) {
  AddConfigLine("NewHelpFile NewHelp.txt");
  std::string help;
  for (int i = 1; i <= 30; ++i) help += Format("Help line %02d\r\n", i);
  WriteWholeFile(host_ / "NewHelp.txt", help);
  for (const std::string& enter : {std::string("\r\n"), std::string("\r\0", 2)}) {
    SCOPED_TRACE(enter[1] == '\n' ? "CR LF" : "CR NUL");
    std::remove((host_ / "Ruckpak.usr").c_str());
    ProgramRun run;
    ASSERT_TRUE(StartProgram(RemoteCallOptions(host_, GetParam().line), run));
    ASSERT_TRUE(WaitForText(run, "[Press a Key]", 60000, true)) << run.output;
    SendLine(run, enter);
    // The help's own page pause comes after its 24th line; its last line
    // follows the answer.
    ASSERT_TRUE(WaitForText(run, "Help line 20", 20000, true)) << run.lineOutput;
    ASSERT_TRUE(WaitForText(run, "[Press a Key]", 20000, true, run.lineOutput.find("Help line 20")));
    SendLine(run, enter);
    EXPECT_TRUE(WaitForText(run, "Help line 30", 20000, true)) << run.lineOutput;
    HangUp(run);
    EXPECT_EQ(WaitExit(run, 30000), 5);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, LineKindTest,
                         ::testing::Values(LineKind{"Pty", LineType::Pty, false},
                                           LineKind{"Socket", LineType::Socket, false},
                                           LineKind{"TelnetSocket", LineType::Socket, true}),
                         [](const ::testing::TestParamInfo<LineKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
