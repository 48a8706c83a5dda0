// Peak resident size of a whole local call of the real binary that captures
// 9999 messages: `ruckpak /L` in a sample host's system directory, keys on
// standard input (scan, leave the archive unsent, quit), started through
// the peak launcher: the peak of the program alone is read from /proc while
// it runs (VmHWM); the peak of the call with its children (the packer) comes
// from wait4.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "BenchHost.h"
#include "samplehost/SampleHost.h"

extern char** environ;

namespace {

struct CallResult {
  bool started = false;
  int status = -1;
  long programPeakKiB = 0;  // VmHWM of the program, last reading
  long callPeakKiB = 0;     // ru_maxrss of wait4: the program or its largest child
  double seconds = 0;
};

CallResult LocalCall(const std::string& directory, const std::string& keys) {
  CallResult result;
  int in[2];
  int report[2];
  if (pipe(in) != 0) return result;
  if (pipe(report) != 0) {
    close(in[0]);
    close(in[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_adddup2(&actions, report[1], 3);
  posix_spawn_file_actions_addclose(&actions, report[0]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  char launcher[] = RUCKPAK_PEAK_LAUNCHER;
  char binary[] = RUCKPAK_BINARY;
  char localSwitch[] = "/L";
  char* argv[] = {launcher, binary, localSwitch, nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, launcher, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(report[1]);
  if (spawned != 0) {
    close(in[1]);
    close(report[0]);
    return result;
  }
  result.started = true;
  // The keys fit the pipe; their end ends a scripted local call in order.
  ssize_t written = write(in[1], keys.data(), keys.size());
  (void)written;
  close(in[1]);
  std::string line;
  char buffer[128];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;)
    line.append(buffer, static_cast<size_t>(got));
  close(report[0]);
  int launcherStatus = 0;
  waitpid(pid, &launcherStatus, 0);
  if (std::sscanf(line.c_str(), "%d %ld %ld", &result.status, &result.programPeakKiB, &result.callPeakKiB) !=
      3)
    result.status = -1;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

void BM_LocalCallMemory(benchmark::State& state) {
  TempDir dir;
  // Five areas of 3003 messages; the caller has read a third of each, so
  // 10010 are new and the local limit of 9999 is reached.
  SampleHostOptions options;
  options.areas = 5;
  options.messagesPerArea = 3003;
  options.bytesPerMessage = 1500;
  options.callerName = "Sample Caller";
  options.privilege = 5;
  BuildSampleHost(dir.path, options);
  // The first call configures the caller (areas 1-5, Zip, Zmodem) and quits.
  CallResult setup = LocalCall(dir.path, " 1 2 3 4 5\r1\r1\rq\r");
  if (!setup.started || !WIFEXITED(setup.status) || WEXITSTATUS(setup.status) != 0) {
    state.SkipWithError("the configuring call failed");
    return;
  }
  CallResult call;
  for (auto _ : state) {
    // ENTER scans and packs; then a key for the pause after packing, and
    // answers that decline the download and quit the menu.
    call = LocalCall(dir.path, "\rq\rq\rq\r");
    state.SetIterationTime(call.seconds);
  }
  std::string log = ReadWholeFile(dir / "Ruckpak.log");
  if (!call.started || !WIFEXITED(call.status) || WEXITSTATUS(call.status) != 0 ||
      log.find("Packing up 9999 messages") == std::string::npos) {
    state.SkipWithError("the call did not capture and pack 9999 messages");
    return;
  }
  state.counters["program_peak_KiB"] = static_cast<double>(call.programPeakKiB);
  state.counters["call_peak_KiB"] = static_cast<double>(call.callPeakKiB);
  RecordFigure({"peak resident size, local call of 9999 msgs", call.programPeakKiB / 1024.0, "MiB", 8.0, true,
                "VmHWM of ruckpak"});
  RecordFigure({"peak resident size, with the packer", call.callPeakKiB / 1024.0, "MiB", 8.0, true,
                "wait4 ru_maxrss"});
}
BENCHMARK(BM_LocalCallMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
