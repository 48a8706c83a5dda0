// Callers who hang up whenever they like: a scripted remote caller on a
// socket pair or a pseudo-terminal goes through a whole call (banner pause,
// configuration, scan, download with the real sz) and hangs up at a point
// drawn from a seeded list. Every run must end at once with code 5, clean up
// after itself, keep the caller's record and move no pointer for mail that
// never arrived. A copy killed outright leaves its marker, which the next run
// of the task takes over.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "callers/CallerFile.h"
#include "driver/LogLines.h"
#include "harness/Host.h"
#include "harness/Installed.h"
#include "harness/Program.h"
#include "harness/TempDir.h"
#include "platform/Text.h"
#include "samplehost/SampleHost.h"

namespace {

// The seed of the hang-up points: change it to draw another list; a failure
// names the point, so it can be replayed.
constexpr uint32_t kHangupSeed = 19910103;
// The end of a call that has lost its caller waits 3 s and then drops the
// line for 4 s; everything else must be quick.
constexpr int64_t kEndOfRunWaitsMs = 7000;
constexpr int64_t kSlackMs = 3000;

struct Step {
  const char* name;
  const char* needle;  // what the caller waits for on the line
  const char* keys;    // what it answers
};

// One whole call of a new caller who takes the mail.
const Step kCall[] = {
    {"banner pause", "[Press a Key]", " "},
    {"area prompt", "--> ", "1 2 3 4\r"},
    {"packer prompt", "--> ", "1\r"},
    {"protocol prompt", "--> ", "1\r"},
    {"main menu", "Choice --> ", "\r"},
    {"download question", "[y,N] -> ", "y\r"},
    // ZMODEM's first header from sz: the transfer has started.
    {"transfer",
     "\x18"
     "B00",
     ""},
};
constexpr int kSteps = sizeof kCall / sizeof kCall[0];

struct HangupPoint {
  int step = 0;          // hangs up at this step
  bool partial = false;  // after typing half of its keys
  int delayMs = 0;       // this long after the needle
  LineType line = LineType::Socket;
};

std::string Describe(const HangupPoint& p) {
  return Format("step %d (%s)%s after %d ms on a %s", p.step, kCall[p.step].name,
                p.partial ? " half typed" : "", p.delayMs, p.line == LineType::Pty ? "pty" : "socket");
}

// Every step once, in a seeded order with seeded details.
std::vector<HangupPoint> DrawPoints(uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<HangupPoint> points;
  for (int step = 0; step < kSteps; ++step) {
    HangupPoint p;
    p.step = step;
    p.partial = step < kSteps - 1 && random() % 2 == 0;
    p.delayMs = static_cast<int>(random() % 300);
    p.line = random() % 2 == 0 ? LineType::Socket : LineType::Pty;
    points.push_back(p);
  }
  std::shuffle(points.begin(), points.end(), random);
  return points;
}

std::vector<uint16_t> Pointers(const TempDir& host) {
  std::vector<uint16_t> values;
  for (int area = 1; area <= 4; ++area) values.push_back(SampleCallerLastread(host, area));
  return values;
}

// Files a run must not leave behind.
std::vector<std::string> LeftOver(const TempDir& host) {
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(host.path)) {
    std::string name = entry.path().filename().string();
    for (const char* prefix : {"RkpkAct", "RckMsgs", "MsgStats", "MAIL", "tmprck"}) {
      if (name.rfind(prefix, 0) == 0) left.push_back(name);
    }
  }
  return left;
}

// Waits for `needle` after `from`, answering the page pauses that come
// first (a long capture table fills more than a screen).
bool WaitAnsweringPauses(ProgramRun& run, const std::string& needle, size_t from) {
  const std::string pause = "[Press a Key]";
  size_t answered = from;
  int64_t end = HarnessNowMs() + 60000;
  while (HarnessNowMs() < end) {
    if (WaitForText(run, needle, 100, true, from)) return true;
    size_t at = run.lineOutput.find(pause, answered);
    if (at != std::string::npos) {
      answered = at + pause.size();
      SendLine(run, " ");
    }
    if (run.stdoutFd < 0 && run.peerFd < 0) return false;
  }
  return false;
}

struct CallResult {
  bool reached = false;  // the hang-up point was reached
  int exitCode = -1;
  bool killed = false;
  int64_t endMs = 0;       // from the hang-up to the exit
  std::string transcript;  // what the caller saw, for a failure
};

CallResult PlayCall(const TempDir& host, const HangupPoint& point) {
  CallResult result;
  ProgramRun run;
  if (!StartProgram(RemoteCallOptions(host, point.line), run)) return result;
  size_t from = 0;
  for (int step = 0; step <= point.step; ++step) {
    bool seen = step == 0 ? WaitForText(run, kCall[step].needle, 60000, true, from)
                          : WaitAnsweringPauses(run, kCall[step].needle, from);
    if (!seen) break;
    from = run.lineOutput.size();
    std::string keys = kCall[step].keys;
    if (step == point.step) {
      result.reached = true;
      if (point.partial) SendLine(run, keys.substr(0, keys.size() / 2));
      usleep(static_cast<useconds_t>(point.delayMs) * 1000);
      break;
    }
    SendLine(run, keys);
  }
  HangUp(run);
  int64_t hungUp = HarnessNowMs();
  result.exitCode = WaitExit(run, 240000);
  result.endMs = HarnessNowMs() - hungUp;
  result.killed = run.killed;
  result.transcript = run.lineOutput;
  return result;
}

TEST(Hangup, AtSeededPointsEveryCallEndsCleanly) {
  // The download step runs the sample host's zip and sz.
  ASSERT_TRUE(Installed({"zip", "sz"}));
  std::vector<HangupPoint> points = DrawPoints(kHangupSeed);
  std::vector<std::unique_ptr<TempDir>> hosts;
  std::vector<std::vector<uint16_t>> before;
  for (size_t i = 0; i < points.size(); ++i) {
    hosts.push_back(std::make_unique<TempDir>());
    BuildSampleHost(hosts.back()->path, SampleHostOptions{});
    before.push_back(Pointers(*hosts.back()));
  }
  // The calls run side by side: each spends the end-of-run waits.
  std::vector<CallResult> results(points.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < points.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = PlayCall(*hosts[i], points[i]); });
  }
  for (std::thread& t : threads) t.join();

  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(Describe(points[i]) + Format(", seed %u", kHangupSeed));
    const TempDir& host = *hosts[i];
    const CallResult& r = results[i];
    ASSERT_TRUE(r.reached) << r.transcript;
    EXPECT_FALSE(r.killed) << "still running long after the hang-up";
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_LT(r.endMs, kEndOfRunWaitsMs + kSlackMs);
    EXPECT_EQ(LeftOver(host), std::vector<std::string>{});
    std::vector<CallerConfigRecord> callers = ReadCallerRecords(host / "Ruckpak.usr");
    if (points[i].step == 0) {
      // The line never carried a key: nothing about the caller is made.
      EXPECT_TRUE(callers.empty());
    } else {
      ASSERT_EQ(callers.size(), 1u) << "the caller's record is saved";
      EXPECT_EQ(CallerName(callers[0]), "Sample Caller");
      EXPECT_EQ(callers[0].callCount, 1);
      EXPECT_EQ(callers[0].downloadCount, 0);
    }
    EXPECT_EQ(Pointers(host), before[i]) << "no pointer moves for mail that never arrived";
    std::vector<LoggedLine> log = ReadLogLines(host / "Ruckpak.log");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].text, "User requested hangup") << LogSummary(log);
    EXPECT_EQ(log.back().text.rfind("End, v1.00 (", 0), 0u) << LogSummary(log);
  }
}

TEST(Hangup, KilledCopyLeavesOnlyItsMarkerAndTheNextRunRecovers) {
  TempDir host;
  BuildSampleHost(host.path, SampleHostOptions{});
  std::vector<uint16_t> before = Pointers(host);
  ProgramRun run;
  ASSERT_TRUE(StartProgram(RemoteCallOptions(host, LineType::Socket), run));
  ASSERT_TRUE(WaitForText(run, "[Press a Key]", 30000, true));
  SendLine(run, " ");
  ASSERT_TRUE(WaitForText(run, "--> ", 30000, true)) << run.lineOutput;
  kill(run.pid, SIGKILL);
  EXPECT_EQ(WaitExit(run, 10000), 128 + SIGKILL);
  EXPECT_EQ(LeftOver(host), std::vector<std::string>{"RkpkAct.000"});

  // The sysop at the console on the same task: configures and quits.
  ProgramRun next = RunProgram(LocalCallOptions(host), "\r1 2 3 4\r1\r1\rq\r", 60000);
  EXPECT_EQ(next.exitCode, 0) << next.output;
  EXPECT_EQ(LeftOver(host), std::vector<std::string>{});
  std::vector<CallerConfigRecord> callers = ReadCallerRecords(host / "Ruckpak.usr");
  ASSERT_EQ(callers.size(), 1u) << "the slot claimed by the killed copy is the caller's";
  EXPECT_EQ(callers[0].callCount, 1);
  EXPECT_EQ(callers[0].flags & NeedsConfig, 0);
  EXPECT_EQ(Pointers(host), before);
}

}  // namespace
