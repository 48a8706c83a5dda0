// The capture and the area scan against their floors, measured in the same
// run on the same files: the capture of the text file and of the QWK packet
// against opening, reading and writing out the same message files; the area
// scan against listing the same directories. Floor and product alternate within every iteration, so both
// meet the same page cache.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "archive/Archive.h"
#include "capture/Capture.h"
#include "capture/CaptureState.h"
#include "config/SiteConfig.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// 10000 new messages of about 1.5 KB over 200 areas.
BenchHost& CaptureHost() {
  static BenchHost host;
  if (host.areas == 0) BuildBenchHost(host, 200, 10000, 1500);
  return host;
}

// 50000 new messages over the same 200 areas, for the growth of the cost at
// a fixed number of areas; made once per run, when that benchmark first runs.
BenchHost& LargeCaptureHost() {
  static BenchHost host;
  if (host.areas == 0) BuildBenchHost(host, 200, 50000, 1500);
  return host;
}

// 1000 areas of 100 messages each; the bodies are short, as only the names
// and the lastread files are read by the scan.
BenchHost& ScanHost() {
  static BenchHost host;
  if (host.areas == 0) BuildBenchHost(host, 1000, 99 * 1000, 200);
  return host;
}

enum class MailKind { Text, Qwk };

// The floor of the capture: every message file that the capture takes
// (messages 2 to high of each area, in table order, up to `limit`) opened by
// its name in its area's folder, which is held open while the area is read,
// as the door opens them; read whole, closed, and written out: the text
// format's goal is set against one write per message, the packet's against
// writes gathered into 64 KB pieces (the door gathers both formats' writes
// so). Returns the bytes written.
size_t CaptureFloor(const BenchHost& host, int limit, MailKind format) {
  std::string out = host.dir / "floor.out";
  // As a call finds no text file or packet of its own, the floor writes a
  // new file and not over the last one's pages.
  unlink(out.c_str());
  int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::vector<char> buffer(kMessageTextBufferSize + kStoredMessageHeaderSize);
  std::vector<char> gathered;
  gathered.reserve(64 * 1024 + buffer.size());
  size_t total = 0;
  int taken = 0;
  auto flush = [&] {
    if (!gathered.empty() &&
        write(fd, gathered.data(), gathered.size()) == static_cast<ssize_t>(gathered.size()))
      total += gathered.size();
    gathered.clear();
  };
  for (size_t k = 0; k < host.areaDirectories.size() && taken < limit; ++k) {
    int folder = open(host.areaDirectories[k].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) continue;
    for (int m = 2; m <= host.highMessage[k] && taken < limit; ++m, ++taken) {
      std::string name = std::to_string(m) + ".MSG";
      int in = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
      if (in < 0) continue;
      ssize_t got = read(in, buffer.data(), buffer.size());
      close(in);
      if (got <= 0) continue;
      if (format == MailKind::Text) {
        if (write(fd, buffer.data(), static_cast<size_t>(got)) == got) total += static_cast<size_t>(got);
      } else {
        gathered.insert(gathered.end(), buffer.data(), buffer.data() + got);
        if (gathered.size() >= 64 * 1024) flush();
      }
    }
    close(folder);
  }
  flush();
  close(fd);
  return total;
}

// The floor of the area scan: every area directory listed whole.
size_t ScanFloor(const BenchHost& host, int areas) {
  size_t entries = 0;
  for (int k = 0; k < areas; ++k) {
    DIR* dir = opendir(host.areaDirectories[static_cast<size_t>(k)].c_str());
    if (!dir) continue;
    while (dirent* e = readdir(dir)) {
      benchmark::DoNotOptimize(e->d_name[0]);
      ++entries;
    }
    closedir(dir);
  }
  return entries;
}

// The area folders as the floor and the door both find them: one read of
// every file first, so that neither pays for a cold page cache.
void WarmHost(const BenchHost& host, int limit) { CaptureFloor(host, limit, MailKind::Text); }

// The text file, its statistics file and the packet folder of the last
// capture, removed.
void RemoveOutputs(const BenchHost& host) {
  for (const char* name : {"RckMsgs.txt", "MsgStats", "Summary"}) unlink((host.dir / name).c_str());
  const std::string folder = host.dir / QwkFolderName();
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') unlinkat(dirfd(dir), e->d_name, 0);
    }
    closedir(dir);
  }
}

// One capture: the table loaded (not timed), CaptureRun timed. The packet is
// written in the host's directory, as the door writes it in the system
// directory. The limit is compared as an unsigned 16-bit number, so 50000 is
// given as the signed value with the same bits, as a configuration line
// would give it.
double TimedCapture(const BenchHost& host, int limit, MailKind format, bool& ok) {
  StartBenchCall(host, "", -1, format == MailKind::Qwk);
  // A call finds what the last one made already gone: packed, sent and
  // removed, or removed at its end. Not timed.
  RemoveOutputs(host);
  SetBenchMessageLimit(limit);
  LoadAreaTable();
  Clock::time_point start = Clock::now();
  int ran = CaptureRun();
  double seconds = Seconds(start, Clock::now());
  ok = ran == 1 && CapturedCount() == limit;
  EndBenchCall();
  return seconds;
}

void BM_Capture(benchmark::State& state) {
  const int limit = static_cast<int>(state.range(0));
  const MailKind format = state.range(1) == 0 ? MailKind::Text : MailKind::Qwk;
  const char* name = format == MailKind::Text ? "text" : "QWK";
  BenchHost& host = limit > 10000 ? LargeCaptureHost() : CaptureHost();
  WarmHost(host, limit);
  if (limit > 10000) WarmHost(CaptureHost(), 10000);
  double product = 0, floor = 0, gatheredFloor = 0, smaller = 0;
  for (auto _ : state) {
    bool ok = false;
    Clock::time_point start;
    if (limit > 10000) {
      // The growth compares the cost per message with that of 10000 taken
      // in the same iterations, so that both meet the machine as it is.
      smaller += TimedCapture(CaptureHost(), 10000, format, ok);
      if (!ok) {
        state.SkipWithError("the capture did not take every message");
        return;
      }
    }
    if (format == MailKind::Text && limit == 10000) {
      // The text capture gathers its writes too: the packet's floor, beside
      // the one the goal is set against.
      start = Clock::now();
      CaptureFloor(host, limit, MailKind::Qwk);
      gatheredFloor += Seconds(start, Clock::now());
    }
    start = Clock::now();
    size_t bytes = CaptureFloor(host, limit, format);
    double floorTime = Seconds(start, Clock::now());
    double captureTime = TimedCapture(host, limit, format, ok);
    if (!ok || bytes == 0) {
      state.SkipWithError("the capture did not take every message");
      return;
    }
    state.SetIterationTime(captureTime);
    product += captureTime;
    floor += floorTime;
  }
  double ratio = product / floor;
  double perMessageUs = product / static_cast<double>(state.iterations()) / limit * 1e6;
  state.counters["floor_ms"] = floor / static_cast<double>(state.iterations()) * 1e3;
  state.counters["ratio"] = ratio;
  state.counters["us_per_msg"] = perMessageUs;
  state.SetItemsProcessed(state.iterations() * limit);
  if (limit == 10000) {
    if (format == MailKind::Text) {
      RecordFigure({"text capture 10000 msgs / 200 areas vs floor", ratio, "x", 1.1, true,
                    "floor: openat+read+close, a write per message"});
      RecordFigure({"the same vs the floor with gathered writes", product / gatheredFloor, "x", 0, true,
                    "floor: openat+read+close, writes gathered"});
    } else {
      RecordFigure({"QWK capture 10000 msgs / 200 areas vs floor", ratio, "x", 1.3, true,
                    "floor: openat+read+close, writes gathered"});
    }
  }
  if (limit == 50000) {
    const double perMessageAt10000 = smaller / static_cast<double>(state.iterations()) / 10000 * 1e6;
    Figure growth{std::string(name) + " growth: us/msg at 50000 / at 10000",
                  perMessageUs / perMessageAt10000,
                  "x",
                  1.1,
                  true,
                  "200 areas both; flat = 1.0"};
    growth.goalLow = 0.9;
    RecordFigure(growth);
  }
}
BENCHMARK(BM_Capture)
    ->Args({10000, 0})
    ->Args({50000, 0})
    ->Args({10000, 1})
    ->Args({50000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The floor of packing a packet: one run of zip over the same files, in the
// same folder, into an archive of its own.
bool ZipFloor(const std::string& folder, const std::vector<std::string>& files) {
  std::vector<std::string> words = {"zip", "-q", "-j", "FLOOR.ZIP"};
  words.insert(words.end(), files.begin(), files.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::remove((folder + "/FLOOR.ZIP").c_str());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "zip", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::remove((folder + "/FLOOR.ZIP").c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Packing the QWK packet of a 10000-message capture over 200 areas (a
// conference index per area) with the Zip packer line, against one zip of
// the same files. The capture is not timed.
void BM_QwkPacking(benchmark::State& state) {
  BenchHost& host = CaptureHost();
  const int limit = 10000;
  double product = 0, floor = 0;
  for (auto _ : state) {
    StartBenchCall(host, "", -1, true);
    SetBenchMessageLimit(limit);
    UseBenchZipPacker();
    LoadAreaTable();
    bool ok = CaptureRun() == 1 && CapturedCount() == limit;
    const std::vector<std::string> files = QwkPacketFiles();
    const std::string folder = host.dir / QwkFolderName();
    Clock::time_point start = Clock::now();
    ok = ok && ZipFloor(folder, files);
    double floorTime = Seconds(start, Clock::now());
    start = Clock::now();
    ok = ok && PackArchive() == 1;
    double packTime = Seconds(start, Clock::now());
    ok = ok && ArchivePending();
    EndBenchCall();
    if (!ok) {
      state.SkipWithError("the packet was not captured and packed");
      return;
    }
    state.SetIterationTime(packTime);
    product += packTime;
    floor += floorTime;
  }
  double ratio = product / floor;
  state.counters["floor_ms"] = floor / static_cast<double>(state.iterations()) * 1e3;
  state.counters["ratio"] = ratio;
  RecordFigure({"QWK packing 10000 msgs / 200 areas vs one zip", ratio, "x", 1.2, true,
                "floor: one zip run over the same files"});
}
BENCHMARK(BM_QwkPacking)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AreaScan(benchmark::State& state) {
  BenchHost& host = ScanHost();
  const int areas = static_cast<int>(state.range(0));
  static std::string views[3];
  std::string& view = views[areas == 100 ? 0 : areas == 300 ? 1 : 2];
  if (view.empty()) view = WriteHostView(host, areas);
  double product = 0, floor = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    size_t entries = ScanFloor(host, areas);
    double floorTime = Seconds(start, Clock::now());
    StartBenchCall(host, view, areas);
    start = Clock::now();
    uint16_t count = LoadAreaTable();
    double scanTime = Seconds(start, Clock::now());
    bool ok = count == areas && gCapture.areaTable.size() == static_cast<size_t>(areas) &&
              gCapture.areaTable.back().highMessage == 100 && entries > 0;
    EndBenchCall();
    if (!ok) {
      state.SkipWithError("the area table is not what the host holds");
      return;
    }
    state.SetIterationTime(scanTime);
    product += scanTime;
    floor += floorTime;
  }
  double ratio = product / floor;
  double perAreaUs = product / static_cast<double>(state.iterations()) / areas * 1e6;
  state.counters["floor_ms"] = floor / static_cast<double>(state.iterations()) * 1e3;
  state.counters["ratio"] = ratio;
  state.counters["us_per_area"] = perAreaUs;
  state.SetItemsProcessed(state.iterations() * areas);
  if (areas == 1000) {
    RecordFigure({"area scan 1000 areas x 100 msgs vs floor", ratio, "x", 1.5, true,
                  "floor: list the same directories"});
  }
  static double perAreaAt100 = 0;
  if (areas == 100) perAreaAt100 = perAreaUs;
  if (areas == 1000 && perAreaAt100 > 0) {
    RecordFigure({"area scan growth: us/area at 1000 / at 100", perAreaUs / perAreaAt100, "x", 1.5, true,
                  "flat = 1.0"});
  }
}
BENCHMARK(BM_AreaScan)
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
