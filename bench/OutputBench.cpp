// The caller's output: DoorPuts of 1 MiB of coloured text (Ctrl-C colour
// codes and ANSI sequences), one call per line as text display and the menus
// make them, to a pseudo-terminal attached as the caller's line, with the
// carrier watched and the local screen kept (drawn on a second
// pseudo-terminal that stands for the sysop's console). The floor writes the
// bytes the caller received, one write per line, to the same pseudo-terminal.
// Both sides are drained by a thread that plays the caller's terminal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "BenchHost.h"
#include "door/Door.h"
#include "platform/Console.h"
#include "platform/Line.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kTextBytes = 1 << 20;

// One pseudo-terminal: the master drained by a thread, the slave handed out.
struct Terminal {
  int master = -1;
  int slave = -1;
  std::thread drainer;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> received{0};
  std::atomic<bool> keep{false};  // keep a copy of what arrives
  std::string kept;               // written by the drainer while keep is set

  // A connected stream socket pair instead of a pseudo-terminal: the line a
  // host that takes telnet callers passes.
  bool OpenSocket() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    master = pair[0];
    slave = pair[1];
    StartDrainer();
    return true;
  }
  bool Open() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return false;
    termios t;
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    StartDrainer();
    return true;
  }
  void StartDrainer() {
    drainer = std::thread([this] {
      std::vector<char> buffer(65536);
      while (!stop.load()) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        ssize_t got = read(master, buffer.data(), buffer.size());
        if (got > 0) {
          if (keep.load()) kept.append(buffer.data(), static_cast<size_t>(got));
          received.fetch_add(static_cast<uint64_t>(got));
        }
      }
    });
  }
  // Waits until `total` bytes have arrived in all (false after 10 seconds).
  bool WaitFor(uint64_t total) {
    Clock::time_point start = Clock::now();
    while (received.load() < total) {
      if (Clock::now() - start > std::chrono::seconds(10)) return false;
      std::this_thread::yield();
    }
    return true;
  }
  void Close() {
    stop.store(true);
    if (drainer.joinable()) drainer.join();
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

// Lines of text with a colour change every few words, now and then an ANSI
// sequence and a TAB, each line ending CR LF, about kTextBytes in all.
std::vector<std::string> ColouredLines() {
  static const char* const kWords[] = {"modem", "echo", "netmail", "sysop",  "caller", "archive",
                                       "door",  "baud", "offline", "packet", "the",    "reader",
                                       "node",  "zone", "message", "area",   "and",    "of"};
  static const char* const kSequences[] = {"\x1b[1;33m", "\x1b[0m", "\x1b[K", "\x1b[44;37m", "\x1b[s\x1b[u"};
  std::vector<std::string> lines;
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
  };
  size_t total = 0;
  while (total < kTextBytes) {
    std::string line;
    while (line.size() < 64) {
      uint32_t r = next();
      if (r % 4 == 0) {
        line += '\x03';
        line += static_cast<char>('0' + r % 8);
      } else if (r % 23 == 1) {
        line += kSequences[r % 5];
      } else if (r % 37 == 2) {
        line += '\t';
      }
      line += kWords[next() % 18];
      line += ' ';
    }
    line += "\r\n";
    total += line.size();
    lines.push_back(line);
  }
  return lines;
}

// Every pass starts from the same colour, so the caller receives the same
// bytes each time.
void StartPass() {
  gDoor.currentAttribute = 0x07;
  gDoor.colourPending = false;
  gDoor.ansi.sequence.clear();
  gDoor.lineCount = 0;
}

// range(0): 0 for a pseudo-terminal line, 1 for a socket line.
void BM_CallerOutput(benchmark::State& state) {
  const bool socketLine = state.range(0) == 1;
  std::vector<std::string> lines = ColouredLines();
  size_t inputBytes = 0;
  for (const std::string& line : lines) inputBytes += line.size();

  Terminal line;
  Terminal console;
  if (!(socketLine ? line.OpenSocket() : line.Open()) || !console.Open()) {
    state.SkipWithError("no line or console");
    return;
  }
  // The sysop's console is the second pseudo-terminal for the length of the
  // benchmark; the keyboard is /dev/null.
  int savedOut = dup(1);
  int savedIn = dup(0);
  int devNull = open("/dev/null", O_RDONLY);
  dup2(console.slave, 1);
  dup2(devNull, 0);
  close(devNull);
  ConsoleStart(true);

  gDoor = DoorState{};
  gDoor.portInUse = true;
  gDoor.portHandle = line.slave;
  gDoor.remoteOutput = true;
  gDoor.remoteInput = true;
  gDoor.ansiEnabled = true;
  gDoor.carrierWatch = true;
  gDoor.pageLength = INT16_MAX;  // no "[Press a Key]": output is measured, not key waits
  LineAttach(line.slave);

  // A first pass, not timed, learns what the caller receives: the floor
  // writes those bytes, split into the same lines.
  line.keep.store(true);
  StartPass();
  for (const std::string& text : lines) DoorPuts(text);
  PortFlushPending();
  // Nothing tells the end of the text but a pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  line.keep.store(false);
  const std::string all = line.kept;
  std::vector<std::string> received;
  for (size_t at = 0; at < all.size();) {
    size_t nl = all.find('\n', at);
    size_t end = nl == std::string::npos ? all.size() : nl + 1;
    received.push_back(all.substr(at, end - at));
    at = end;
  }
  bool ok = !all.empty() && !gDoor.CallerGone;

  double product = 0, floor = 0;
  for (auto _ : state) {
    StartPass();
    uint64_t before = line.received.load();
    Clock::time_point start = Clock::now();
    for (const std::string& text : lines) DoorPuts(text);
    PortFlushPending();
    bool whole = line.WaitFor(before + all.size());
    double productTime = std::chrono::duration<double>(Clock::now() - start).count();
    // The floor: the same bytes, one write per line, to the same line.
    int fd = line.slave;
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    before = line.received.load();
    start = Clock::now();
    for (const std::string& piece : received) {
      if (write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) ok = false;
    }
    whole = line.WaitFor(before + all.size()) && whole;
    double floorTime = std::chrono::duration<double>(Clock::now() - start).count();
    fcntl(fd, F_SETFL, flags);
    if (!whole || gDoor.CallerGone) ok = false;
    state.SetIterationTime(productTime);
    product += productTime;
    floor += floorTime;
  }

  LineRelease();
  ConsoleStop();
  dup2(savedOut, 1);
  dup2(savedIn, 0);
  close(savedOut);
  close(savedIn);
  line.Close();
  console.Close();
  if (!ok) {
    state.SkipWithError("the caller did not receive the whole text");
    return;
  }
  double ratio = product / floor;
  double mbPerSecond =
      static_cast<double>(inputBytes) * static_cast<double>(state.iterations()) / product / 1e6;
  state.counters["floor_ms"] = floor / static_cast<double>(state.iterations()) * 1e3;
  state.counters["ratio"] = ratio;
  state.counters["MB_per_s"] = mbPerSecond;
  state.SetBytesProcessed(static_cast<int64_t>(inputBytes) * state.iterations());
  RecordFigure(
      {socketLine ? "caller output 1 MiB to a socket vs floor" : "caller output 1 MiB to a pty vs floor",
       ratio, "x", 2.0, true, "floor: same bytes, one write per line"});
  RecordFigure({socketLine ? "caller output throughput, socket" : "caller output throughput, pty",
                mbPerSecond, "MB/s", 1.0, false, "DoorPuts with carrier watch"});
}
BENCHMARK(BM_CallerOutput)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
