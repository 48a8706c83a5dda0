// The capture inside a whole remote call: the real binary started as a host
// starts it, with the caller's line on a socket pair, driven by this
// benchmark as the caller (banner key, the new caller's configuration or a
// caller record written beforehand, then ENTER at the menu). Timed from the
// ENTER to "Now packing" on the caller's side, against the floor of `cat`
// copying the same new message files into one file. Floor and call take
// turns within every iteration, so both meet the same page cache.
//
// Every "[Press a Key]" pause of the capture's progress table sleeps 5 ms
// before it asks, as the door has always done, so that a fast line shows the
// prompt after the rows; the caller here answers at once. The figures count
// those sleeps out: the pauses the caller saw in the timed part, times 5 ms,
// are taken off the call's time (the count is shown as a counter).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "BenchHost.h"
#include "callers/CallerFile.h"
#include "harness/Program.h"
#include "harness/TempDir.h"
#include "samplehost/SampleHost.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLargeAreas = 200;

constexpr int64_t kPauseSleepUs = 5000;

// A host for a call. The small one: 20 areas, 471 messages each with the
// caller's pointer at 157, 314 new in each, 6280 in all (one of them private
// mail for another caller), configured by the caller in the dialog. The
// large one: 200 areas of 75 messages with the pointer at 25, 10000 new, the
// caller's record written beforehand (an area line holds 80 characters, too
// few to type 200 area numbers).
struct CallHost {
  TempDir dir;
  int areas = 0;
  bool qwk = false;
  bool callerWritten = false;
  std::vector<std::string> newFiles;  // the files the capture reads, in order
  bool built = false;
};

void WriteCallerRecord(const CallHost& host) {
  CallerConfigRecord record;
  const std::string name = "Bench Caller";
  std::copy(name.begin(), name.end(), record.name.begin());
  record.inUse = 1;
  for (int a = 1; a <= host.areas; ++a) SetAreaSelected(record, static_cast<unsigned>(a), true);
  record.packerIndex = 1;
  record.protocolIndex = 1;
  record.callCount = 1;
  record.availableAreaCount = static_cast<uint16_t>(host.areas);
  record.mailFormat = host.qwk ? kMailFormatQwk : kMailFormatText;
  std::vector<uint8_t> bytes(kCallerRecordSize);
  EncodeCallerConfigRecord(record, bytes.data());
  std::ofstream out(host.dir / "Ruckpak.usr", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Hosts by their areas, messages per area and format, made once per run.
CallHost& Host(int areas, int messagesPerArea, bool qwk) {
  static std::map<std::tuple<int, int, bool>, CallHost> hosts;
  CallHost& host = hosts[{areas, messagesPerArea, qwk}];
  if (host.built) return host;
  SampleHostOptions options;
  options.areas = areas;
  options.messagesPerArea = messagesPerArea;
  options.callerName = "Bench Caller";
  options.privilege = 5;
  options.minutesLeft = 600;
  options.lineSpeed = 38400;
  BuildSampleHost(host.dir.path, options);
  host.areas = areas;
  host.qwk = qwk;
  host.callerWritten = areas == kLargeAreas;
  // The sample configuration's limit (400) would stop the capture early.
  std::ofstream cfg(host.dir / "Ruckpak.cfg", std::ios::binary | std::ios::trunc);
  cfg << "LogFile Ruckpak.log\n"
         "MaximumMessages 65535\n"
         "Packer Zip zip MAIL.ZIP _-q_-j_%a_%f _-sf_%a\n"
         "Protos Zmodem sz _-q_%a_<&%p_>&%p\n";
  if (qwk) cfg << "QwkId BENCH\n";
  cfg.close();
  const int inside = messagesPerArea / 3;
  for (int area = 1; area <= areas; ++area) {
    for (int m = inside + 1; m <= messagesPerArea; ++m) {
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
  if (host.callerWritten) WriteCallerRecord(host);
}

// The program's peak resident size so far (VmHWM), in KiB.
long ReadPeakKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

size_t CountOf(const std::string& text, const std::string& needle, size_t from) {
  size_t count = 0;
  for (size_t at = text.find(needle, from); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// Waits for `needle` on the caller's side, answering at once every pause of
// a long listing on the way, as a caller who wants the mail would (the area
// lists fill more than a screen, and so does the capture's progress table).
bool WaitThroughPauses(ProgramRun& run, const std::string& needle, int timeoutMs) {
  size_t from = run.lineOutput.size();
  int64_t end = HarnessNowMs() + timeoutMs;
  while (HarnessNowMs() < end) {
    size_t found = run.lineOutput.find(needle, from);
    size_t pause = std::min(run.lineOutput.find("[Press a Key]", from),
                            run.lineOutput.find("any other key to continue", from));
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
double TimedCall(const CallHost& host, std::string& why, size_t& pauses, long* peakKiB = nullptr,
                 long* packed = nullptr) {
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
  for (int a = 1; a <= host.areas; ++a) areas += std::to_string(a) + (a < host.areas ? " " : "\r");
  if (!WaitForText(run, "[Press a Key]", 20000, true)) {
    why = "no banner";
  } else {
    SendLine(run, " ");
    bool configured = host.callerWritten;
    if (!configured) {
      // A new caller: the areas, the packer and the protocol.
      if (!WaitForText(run, "area", 20000, true)) {
        why = "no area prompt";
      } else {
        SendLine(run, areas);
        SendLine(run, "1\r1\r");
        configured = true;
      }
    }
    if (configured) {
      if (!WaitThroughPauses(run, "Choice --> ", 30000)) {
        why = "no menu prompt: " +
              run.lineOutput.substr(run.lineOutput.size() > 600 ? run.lineOutput.size() - 600 : 0);
      } else {
        const size_t from = run.lineOutput.size();
        Clock::time_point start = Clock::now();
        SendLine(run, "\r");
        if (WaitThroughPauses(run, "Now packing", 120000)) {
          seconds = std::chrono::duration<double>(Clock::now() - start).count();
          pauses = CountOf(run.lineOutput, "[Press a Key]", from);
          seconds -= static_cast<double>(pauses) * kPauseSleepUs / 1e6;
          if (peakKiB) *peakKiB = ReadPeakKiB(run.pid);
          if (packed) {
            // "Now packing up N messages": the count the call captured.
            size_t at = run.lineOutput.find("Now packing up ", from);
            *packed = std::atol(run.lineOutput.c_str() + at + 15);
          }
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
  const int areas = static_cast<int>(state.range(0));
  const bool qwk = state.range(1) != 0;
  CallHost& host = Host(areas, areas == kLargeAreas ? 75 : 471, qwk);
  double product = 0, floor = 0;
  size_t pauses = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    if (!CatFloor(host)) {
      state.SkipWithError("cat failed");
      return;
    }
    double floorTime = std::chrono::duration<double>(Clock::now() - start).count();
    std::string why;
    double callTime = TimedCall(host, why, pauses);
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
  state.counters["pauses"] = static_cast<double>(pauses);
  const std::string what = std::string(qwk ? "QWK" : "text") + " remote call, " + std::to_string(areas) +
                           " areas / " + std::to_string(host.newFiles.size()) + " msgs, vs cat";
  RecordFigure({what, ratio, "x", areas == kLargeAreas ? 1.2 : 1.3, true,
                "ENTER to \"Now packing\", pause sleeps counted out"});
}
BENCHMARK(BM_RemoteCallCapture)
    ->Args({20, 0})
    ->Args({kLargeAreas, 0})
    ->Args({kLargeAreas, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The peak resident size of the program in a remote QWK call that captures
// 50000 messages (200 areas of 375, the pointer at 125), read when the
// packing begins.
void BM_RemoteQwkCallMemory(benchmark::State& state) {
  CallHost& host = Host(kLargeAreas, 375, true);
  long peakKiB = -1;
  long packed = 0;
  size_t pauses = 0;
  for (auto _ : state) {
    std::string why;
    double callTime = TimedCall(host, why, pauses, &peakKiB, &packed);
    // The sample host holds a little private mail for another caller, which
    // no capture takes; every other new message is in the packet.
    if (callTime >= 0 && packed < static_cast<long>(host.newFiles.size()) * 99 / 100)
      why = "the call captured " + std::to_string(packed) + " messages, not all";
    if (!why.empty() || peakKiB <= 0) {
      state.SkipWithError(why.empty() ? "no peak was read" : why.c_str());
      return;
    }
    state.SetIterationTime(callTime);
  }
  state.counters["program_peak_KiB"] = static_cast<double>(peakKiB);
  state.counters["messages"] = static_cast<double>(host.newFiles.size());
  RecordFigure({"peak resident size, remote QWK call of 50000 msgs", peakKiB / 1024.0, "MiB", 8.0, true,
                "VmHWM of ruckpak"});
}
BENCHMARK(BM_RemoteQwkCallMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
