// Callers whose time is used up: one who keeps the line busy with a key every
// 100 ms is told so and ended as a normal end (status 0), with the caller's
// record saved and the log saying why; the host's minutes left hold a caller
// below sysop privilege, the site's CallTimeLimit with Sysop the sysop.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "callers/CallerFile.h"
#include "driver/LogLines.h"
#include "harness/Host.h"
#include "harness/Program.h"
#include "harness/TempDir.h"
#include "samplehost/SampleHost.h"

namespace {

const char kTimeUp[] = "\r\n\r\nSorry, your time for this call is used up.\r\n";

struct TimeCase {
  const char* what;
  int16_t privilege;
  uint16_t minutesLeft;
  const char* configLine;  // "" = none
};

struct TimeResult {
  int exitCode = -1;
  bool killed = false;
  int64_t endMs = 0;  // from the start of the program
  std::string transcript;
};

TimeResult PlayBusyCaller(ProgramRun& run, int64_t startedAt) {
  TimeResult result;
  if (WaitForText(run, "[Press a Key]", 60000, true)) {
    SendLine(run, " ");
    if (WaitForText(run, " min left} --> ", 60000, true)) {
      // A key every 100 ms until the door has said why the call ends.
      int64_t end = HarnessNowMs() + 120000;
      while (HarnessNowMs() < end && run.lineOutput.find(kTimeUp) == std::string::npos && run.peerFd >= 0) {
        SendLine(run, "1");
        PumpOutput(run, 100);
        int status = 0;
        if (waitpid(run.pid, &status, WNOHANG) == run.pid) {
          run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          break;
        }
      }
    }
  }
  result.exitCode = run.exitCode >= 0 ? run.exitCode : WaitExit(run, 60000);
  result.endMs = HarnessNowMs() - startedAt;
  result.killed = run.killed;
  result.transcript = run.lineOutput;
  return result;
}

TEST(CallTime, AKeyEveryTenthOfASecondIsEndedWhenTheTimeIsUp) {
  const TimeCase cases[] = {
      {"the host's minutes left", 5, 1, ""},
      {"the site's limit held to the sysop", 10, 60, "CallTimeLimit 1 Sysop"},
  };
  const size_t count = sizeof cases / sizeof cases[0];
  std::vector<std::unique_ptr<TempDir>> hosts;
  std::vector<ProgramRun> runs(count);
  std::vector<int64_t> started(count);
  for (size_t i = 0; i < count; ++i) {
    hosts.push_back(std::make_unique<TempDir>());
    SampleHostOptions options;
    options.privilege = cases[i].privilege;
    options.minutesLeft = cases[i].minutesLeft;
    options.lineSpeed = 38400;
    BuildSampleHost(hosts.back()->path, options);
    if (*cases[i].configLine) {
      std::ofstream cfg(*hosts.back() / "Ruckpak.cfg", std::ios::binary | std::ios::app);
      cfg << cases[i].configLine << "\n";
    }
    ProgramOptions program = RemoteCallOptions(*hosts.back());
    // Started one after the other before any caller plays: a fork beside
    // threads that allocate may leave the child stuck.
    started[i] = HarnessNowMs();
    ASSERT_TRUE(StartProgram(program, runs[i]));
  }
  std::vector<TimeResult> results(count);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < count; ++i) {
    threads.emplace_back([&, i] { results[i] = PlayBusyCaller(runs[i], started[i]); });
  }
  for (std::thread& t : threads) t.join();

  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].what);
    const TimeResult& r = results[i];
    EXPECT_NE(r.transcript.find(kTimeUp), std::string::npos) << r.transcript;
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.exitCode, 0) << "a normal end";
    // One minute from the start-up, then the 3 seconds of the end of a call.
    EXPECT_GE(r.endMs, 60000);
    EXPECT_LT(r.endMs, 75000);
    std::vector<LoggedLine> log = ReadLogLines(*hosts[i] / "Ruckpak.log");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].text, "User's time is used up") << LogSummary(log);
    EXPECT_EQ(log.back().text, "End, v1.00 (1)") << LogSummary(log);
    std::string records = ReadWholeFile(*hosts[i] / "Ruckpak.usr");
    ASSERT_EQ(records.size(), kCallerRecordSize) << "the caller's record is saved";
    CallerConfigRecord saved;
    DecodeCallerConfigRecord(reinterpret_cast<const uint8_t*>(records.data()), saved);
    EXPECT_EQ(saved.callCount, 1);
  }
}

// A call held to its own limit is offered no more messages than it has the
// minutes to send at the caller's line speed, whatever the host's minutes.
TEST(CallTime, TheMessageLimitFollowsTheMinutesOfTheCall) {
  struct Case {
    const char* configLine;
    bool limited;
  };
  for (const Case& c : {Case{"", false}, Case{"CallTimeLimit 1", true}}) {
    SCOPED_TRACE(*c.configLine ? c.configLine : "no CallTimeLimit");
    TempDir host;
    SampleHostOptions options;
    options.privilege = 5;
    options.minutesLeft = 60;
    options.lineSpeed = 2400;
    BuildSampleHost(host.path, options);
    {
      std::ofstream cfg(host / "Ruckpak.cfg", std::ios::binary | std::ios::app);
      cfg << c.configLine << "\n";
    }
    ProgramRun run;
    ASSERT_TRUE(StartProgram(RemoteCallOptions(host), run));
    ASSERT_TRUE(WaitForText(run, "[Press a Key]", 60000, true)) << run.lineOutput;
    SendLine(run, " ");
    ASSERT_TRUE(WaitForText(run, " min left} --> ", 60000, true)) << run.lineOutput;
    SendLine(run, "1 2 3 4\r");
    ASSERT_TRUE(WaitForText(run, "Enter packing method", 60000, true)) << run.lineOutput;
    SendLine(run, "1\r");
    ASSERT_TRUE(WaitForText(run, "Enter default protocol", 60000, true)) << run.lineOutput;
    SendLine(run, "1\r");
    ASSERT_TRUE(WaitForText(run, "Choice --> ", 60000, true)) << run.lineOutput;
    // 2400 bit/s carry 22 messages of the estimate a minute.
    EXPECT_EQ(run.lineOutput.find("Sorry, but only 22 new messages can be packed up during this run.") !=
                  std::string::npos,
              c.limited)
        << run.lineOutput;
    SendLine(run, "q\r");
    EXPECT_EQ(WaitExit(run, 60000), 0) << run.output;
  }
}

}  // namespace
