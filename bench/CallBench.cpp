// The capture inside a whole remote call: the real binary started as a host
// starts it, with the caller's line on a socket pair, driven by this
// benchmark as the caller (banner key, the new caller's configuration, then
// ENTER at the menu). Timed from the ENTER to "Now packing" on the caller's
// side, against the floor of `cat` copying the same new message files into
// one file. Floor and call take turns within every iteration, so both meet
// the same page cache.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "harness/Program.h"
#include "harness/TempDir.h"
#include "samplehost/SampleHost.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAreas = 20;
// 471 messages per area with the caller's pointer at 157: 314 new in each,
// 6280 over the 20 areas (one of them private mail for another caller).
constexpr int kMessagesPerArea = 471;

struct CallHost {
  TempDir dir;
  std::vector<std::string> newFiles;  // the files the capture reads, in order
  bool built = false;
};

CallHost& Host() {
  static CallHost host;
  if (host.built) return host;
  SampleHostOptions options;
  options.areas = kAreas;
  options.messagesPerArea = kMessagesPerArea;
  options.callerName = "Bench Caller";
  options.privilege = 5;
  options.minutesLeft = 600;
  options.lineSpeed = 38400;
  BuildSampleHost(host.dir.path, options);
  // The sample configuration's limit (400) would stop the capture early.
  std::ofstream cfg(host.dir / "Ruckpak.cfg", std::ios::binary | std::ios::trunc);
  cfg << "LogFile Ruckpak.log\n"
         "MaximumMessages 9999\n"
         "Packer Zip zip MAIL.ZIP _-q_-j_%a_%f _-sf_%a\n"
         "Protos Zmodem sz _-q_%a_<&%p_>&%p\n";
  cfg.close();
  const int inside = kMessagesPerArea / 3;
  for (int area = 1; area <= kAreas; ++area) {
    for (int m = inside + 1; m <= kMessagesPerArea; ++m) {
      host.newFiles.push_back(host.dir /
                              ("areas/" + std::to_string(area) + "/" + std::to_string(m) + ".MSG"));
    }
  }
  host.built = true;
  return host;
}

// `cat` of the new message files into one file.
bool CatFloor(const CallHost& host) {
  std::string out = host.dir / "floor.txt";
  std::vector<char*> argv;
  static char cat[] = "cat";
  argv.push_back(cat);
  for (const std::string& f : host.newFiles) argv.push_back(const_cast<char*>(f.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ResetCall(const CallHost& host) {
  std::remove((host.dir / "Ruckpak.usr").c_str());
  std::remove((host.dir / "Ruckpak.log").c_str());
}

// Waits for `needle` on the caller's side, answering at once every pause of
// a long listing on the way, as a caller who wants the mail would (20 areas
// fill more than a screen, and so does the capture's progress table).
bool WaitThroughPauses(ProgramRun& run, const std::string& needle, int timeoutMs) {
  size_t from = run.lineOutput.size();
  int64_t end = HarnessNowMs() + timeoutMs;
  while (HarnessNowMs() < end) {
    size_t found = run.lineOutput.find(needle, from);
    size_t pause = run.lineOutput.find("[Press a Key]", from);
    if (pause != std::string::npos && (found == std::string::npos || pause < found)) {
      from = pause + 1;
      SendLine(run, " ");
      continue;
    }
    if (found != std::string::npos) return true;
    if (run.peerFd < 0) return false;
    PumpOutput(run, 50);
  }
  return false;
}

// One call up to the menu, then the timed capture. Returns seconds, or a
// negative value when the call did not go as a caller expects.
double TimedCall(const CallHost& host, std::string& why) {
  ResetCall(host);
  ProgramOptions options;
  options.cwd = host.dir.path;
  options.line = LineType::Socket;
  options.lineFd = 5;
  options.args = {"/H5", "/B38400"};
  options.stdinFromPipe = false;
  ProgramRun run;
  if (!StartProgram(options, run)) {
    why = "the door could not be started";
    return -1;
  }
  double seconds = -1;
  std::string areas;
  for (int a = 1; a <= kAreas; ++a) areas += std::to_string(a) + (a < kAreas ? " " : "\r");
  if (!WaitForText(run, "[Press a Key]", 20000, true)) {
    why = "no banner";
  } else {
    SendLine(run, " ");
    // A new caller: the areas, the packer and the protocol.
    if (!WaitForText(run, "area", 20000, true)) {
      why = "no area prompt";
    } else {
      SendLine(run, areas);
      SendLine(run, "1\r1\r");
      if (!WaitThroughPauses(run, "Choice --> ", 30000)) {
        why = "no menu prompt";
      } else {
        Clock::time_point start = Clock::now();
        SendLine(run, "\r");
        if (WaitThroughPauses(run, "Now packing", 120000)) {
          seconds = std::chrono::duration<double>(Clock::now() - start).count();
        } else {
          why = "the capture did not reach the packer: " +
                run.lineOutput.substr(run.lineOutput.size() > 600 ? run.lineOutput.size() - 600 : 0);
        }
      }
    }
  }
  HangUp(run);
  WaitExit(run, 30000);
  return seconds;
}

void BM_RemoteCallCapture(benchmark::State& state) {
  CallHost& host = Host();
  double product = 0, floor = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    if (!CatFloor(host)) {
      state.SkipWithError("cat failed");
      return;
    }
    double floorTime = std::chrono::duration<double>(Clock::now() - start).count();
    std::string why;
    double callTime = TimedCall(host, why);
    if (callTime < 0) {
      state.SkipWithError(why.c_str());
      return;
    }
    state.SetIterationTime(callTime);
    product += callTime;
    floor += floorTime;
  }
  double ratio = product / floor;
  state.counters["floor_ms"] = floor / static_cast<double>(state.iterations()) * 1e3;
  state.counters["ratio"] = ratio;
  state.counters["messages"] = static_cast<double>(host.newFiles.size());
  RecordFigure({"remote call over a socket, ENTER to packing, vs cat", ratio, "x", 1.3, true,
                "floor: cat of the same new message files"});
}
BENCHMARK(BM_RemoteCallCapture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
