// The capture and the area scan against their floors, measured in the same
// run on the same files: the capture against opening, reading and appending
// the same message files to one file; the area scan against listing the same
// directories. Floor and product alternate within every iteration, so both
// meet the same page cache.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "capture/Capture.h"
#include "capture/CaptureState.h"
#include "config/SiteConfig.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// 9999 new messages of about 1.5 KB over 200 areas.
BenchHost& CaptureHost() {
  static BenchHost host;
  if (host.areas == 0) BuildBenchHost(host, 200, 9999, 1500);
  return host;
}

// 50000 new messages over the same 200 areas, for the growth of the cost;
// made once per run, when that benchmark first runs.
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

// The floor of the capture: every message file that the capture takes
// (messages 2 to high of each area, in table order, up to `limit`) opened,
// read whole and appended to one file. Returns the bytes appended.
size_t CaptureFloor(const BenchHost& host, int limit) {
  std::string out = host.dir / "floor.txt";
  int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  std::vector<char> buffer(kMessageTextBufferSize + kStoredMessageHeaderSize);
  size_t total = 0;
  int taken = 0;
  for (size_t k = 0; k < host.areaDirectories.size() && taken < limit; ++k) {
    for (int m = 2; m <= host.highMessage[k] && taken < limit; ++m, ++taken) {
      std::string name = host.areaDirectories[k] + std::to_string(m) + ".MSG";
      int in = open(name.c_str(), O_RDONLY | O_CLOEXEC);
      if (in < 0) continue;
      ssize_t got = read(in, buffer.data(), buffer.size());
      close(in);
      if (got > 0 && write(fd, buffer.data(), static_cast<size_t>(got)) == got)
        total += static_cast<size_t>(got);
    }
  }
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

// One capture: the table loaded (not timed), CaptureRun timed. The limit is
// compared as an unsigned 16-bit number, so 50000 is given as the signed
// value with the same bits, as a configuration line would give it.
double TimedCapture(const BenchHost& host, int limit, bool& ok) {
  StartBenchCall(host);
  gSiteConfig.maximumMessages = static_cast<int16_t>(static_cast<uint16_t>(limit));
  LoadAreaTable();
  Clock::time_point start = Clock::now();
  int ran = CaptureRun();
  double seconds = Seconds(start, Clock::now());
  ok = ran == 1 && gCapture.capturedCount == limit;
  EndBenchCall();
  return seconds;
}

void BM_Capture(benchmark::State& state) {
  const int limit = static_cast<int>(state.range(0));
  BenchHost& host = limit > 9999 ? LargeCaptureHost() : CaptureHost();
  double product = 0, floor = 0;
  for (auto _ : state) {
    bool ok = false;
    Clock::time_point start = Clock::now();
    size_t bytes = CaptureFloor(host, limit);
    double floorTime = Seconds(start, Clock::now());
    double captureTime = TimedCapture(host, limit, ok);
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
  if (limit == 9999) {
    RecordFigure({"capture 9999 msgs / 200 areas vs floor", ratio, "x", 1.15, true,
                  "floor: open+read+append the same files"});
  }
  static double perMessageAt1000 = 0;
  if (limit == 1000) perMessageAt1000 = perMessageUs;
  if ((limit == 9999 || limit == 50000) && perMessageAt1000 > 0) {
    RecordFigure({"capture growth: us/msg at " + std::to_string(limit) + " / at 1000",
                  perMessageUs / perMessageAt1000, "x", 1.5, true, "flat = 1.0"});
  }
}
BENCHMARK(BM_Capture)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(9999)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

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
