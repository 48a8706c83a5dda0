// The caller's line on Linux: a serial terminal, a pseudo-terminal or a
// connected stream socket inherited from the host, driven non-blocking, with
// the modem controls mapped per transport (termios and TIOCM* on a serial
// device; poll and a peek on a pseudo-terminal or a socket).
#include "platform/Line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/Clock.h"
#include "platform/Signals.h"

namespace {

// Unix98 pseudo-terminal slaves use majors 136-143.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;
constexpr size_t kHandshakeByte = 4;
constexpr uint8_t kDtrBit = 0x01;
constexpr uint8_t kCarrierBit = 0x80;

struct LineState {
  int fd = -1;
  LineKind kind = LineKind::None;
  bool haveTermios = false;
  termios savedTermios{};
  termios rawTermios{};
  int savedFlags = 0;
  // The device control block as last written; on a serial line the DTR bit
  // is read from the modem lines, elsewhere it is what was last set.
  uint8_t controlBlock[12] = {0, 0, 0, 0, kDtrBit, 0, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> pending;  // gathered output, written from pendingStart
  size_t pendingStart = 0;
  // A socket signals (SIGIO) whatever can change its carrier reading: bytes
  // or its end arriving, a reset. Between two signals the reading cannot
  // change, so it is taken again only after one.
  bool signalsEvents = false;
  f_owner_ex savedOwner{F_OWNER_PID, 0};
};

LineState gLine;

bool IsTerminal() { return gLine.kind == LineKind::Serial || gLine.kind == LineKind::PseudoTerminal; }

LineKind DetectKind(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return LineKind::None;
  if (S_ISSOCK(st.st_mode)) return LineKind::Socket;
  if (!isatty(fd)) return LineKind::Other;
  unsigned ptyNumber = 0;
  if (ioctl(fd, TIOCGPTN, &ptyNumber) == 0) return LineKind::PseudoTerminal;  // a master
  unsigned deviceMajor = major(st.st_rdev);
  if (S_ISCHR(st.st_mode) && deviceMajor >= kPtySlaveMajorFirst && deviceMajor <= kPtySlaveMajorLast) {
    return LineKind::PseudoTerminal;
  }
  return LineKind::Serial;
}

void SetNonBlocking(bool on) {
  if (gLine.fd < 0) return;
  int flags = fcntl(gLine.fd, F_GETFL);
  if (flags < 0) return;
  fcntl(gLine.fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

// Raw mode: a line left canonical would hold the caller's keys back until a
// line end, and FIONREAD would then report nothing waiting.
void ApplyRaw() {
  if (gLine.haveTermios) tcsetattr(gLine.fd, TCSANOW, &gLine.rawTermios);
}

size_t PendingSize() { return gLine.pending.size() - gLine.pendingStart; }

void DropPending() {
  gLine.pending.clear();
  gLine.pendingStart = 0;
}

void ConsumePending(size_t count) {
  gLine.pendingStart += count;
  if (gLine.pendingStart == gLine.pending.size()) {
    DropPending();
  } else if (gLine.pendingStart > 65536 && gLine.pendingStart * 2 > gLine.pending.size()) {
    gLine.pending.erase(gLine.pending.begin(),
                        gLine.pending.begin() + static_cast<ptrdiff_t>(gLine.pendingStart));
    gLine.pendingStart = 0;
  }
}

// One write of what is pending; a socket write never raises SIGPIPE.
ssize_t WriteOnce() {
  const uint8_t* data = gLine.pending.data() + gLine.pendingStart;
  size_t size = PendingSize();
  if (gLine.kind == LineKind::Socket) return send(gLine.fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  return write(gLine.fd, data, size);
}

// Asks the kernel for SIGIO on the socket's events. A host that set O_ASYNC
// itself has its own use for the signal, which the door does not take over.
void ArmEvents() {
  if (gLine.kind != LineKind::Socket || gLine.signalsEvents) return;
  int flags = fcntl(gLine.fd, F_GETFL);
  if (flags < 0 || (flags & O_ASYNC) || !SignalsWatchLine()) return;
  if (fcntl(gLine.fd, F_GETOWN_EX, &gLine.savedOwner) != 0) return;
  f_owner_ex self{F_OWNER_PID, getpid()};
  if (fcntl(gLine.fd, F_SETOWN_EX, &self) != 0) return;
  if (fcntl(gLine.fd, F_SETFL, flags | O_ASYNC) != 0) {
    fcntl(gLine.fd, F_SETOWN_EX, &gLine.savedOwner);
    return;
  }
  // Whatever happened before the signals were asked for is read once.
  MarkLineStirred();
  gLine.signalsEvents = true;
}

void DisarmEvents() {
  if (!gLine.signalsEvents) return;
  gLine.signalsEvents = false;
  int flags = fcntl(gLine.fd, F_GETFL);
  if (flags >= 0) fcntl(gLine.fd, F_SETFL, flags & ~O_ASYNC);
  fcntl(gLine.fd, F_SETOWN_EX, &gLine.savedOwner);
}

// Async-signal-safe: a process ended by a signal has no LineRelease, and the
// open file is the host's as well, which would keep the door's non-blocking
// and signal flags (and a terminal its raw mode) after the door is gone.
void RestoreLineFromSignal() {
  const int fd = gLine.fd;
  if (fd < 0) return;
  if (gLine.signalsEvents) fcntl(fd, F_SETOWN_EX, &gLine.savedOwner);
  if (gLine.haveTermios) tcsetattr(fd, TCSANOW, &gLine.savedTermios);
  if (gLine.savedFlags >= 0) fcntl(fd, F_SETFL, gLine.savedFlags);
}

// The other end is open: poll without waiting shows no hang-up and a peek
// at a socket does not read its end.
int ReadOpenEnd(uint8_t& signals) {
  signals = 0;
  pollfd p{gLine.fd, POLLIN | POLLRDHUP, 0};
  int r;
  do {
    r = poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return errno;
  if (r > 0 && (p.revents & POLLNVAL)) return EBADF;
  if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLRDHUP))) return 0;
  // End of stream always makes a socket readable, so with nothing to read
  // there is nothing to peek at either: the peek is only for a socket that
  // has bytes or its end waiting.
  if (gLine.kind == LineKind::Socket && r > 0 && (p.revents & POLLIN)) {
    uint8_t b;
    ssize_t n = recv(gLine.fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return 0;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return 0;
  }
  signals = kCarrierBit;
  return 0;
}

bool SpeedFor(unsigned rate, speed_t& speed) {
  static const struct {
    unsigned rate;
    speed_t speed;
  } kSpeeds[] = {{50, B50},       {75, B75},         {110, B110},      {134, B134},     {150, B150},
                 {200, B200},     {300, B300},       {600, B600},      {1200, B1200},   {1800, B1800},
                 {2400, B2400},   {4800, B4800},     {9600, B9600},    {19200, B19200}, {38400, B38400},
                 {57600, B57600}, {115200, B115200}, {230400, B230400}};
  for (const auto& entry : kSpeeds) {
    if (entry.rate == rate) {
      speed = entry.speed;
      return true;
    }
  }
  return false;
}

}  // namespace

LineKind LineAttach(int fd) {
  if (gLine.fd >= 0) LineRelease();
  LineKind kind = DetectKind(fd);
  if (kind == LineKind::None) return kind;
  gLine = LineState{};
  gLine.fd = fd;
  gLine.kind = kind;
  gLine.savedFlags = fcntl(fd, F_GETFL);
  // Transfer programs are handed the line by number.
  int fdFlags = fcntl(fd, F_GETFD);
  if (fdFlags >= 0 && (fdFlags & FD_CLOEXEC)) fcntl(fd, F_SETFD, fdFlags & ~FD_CLOEXEC);
  if (IsTerminal() && tcgetattr(fd, &gLine.savedTermios) == 0) {
    gLine.haveTermios = true;
    gLine.rawTermios = gLine.savedTermios;
    cfmakeraw(&gLine.rawTermios);
    gLine.rawTermios.c_cc[VMIN] = 1;
    gLine.rawTermios.c_cc[VTIME] = 0;
    ApplyRaw();
  }
  SignalsCatchFatalForLine(RestoreLineFromSignal);
  SetNonBlocking(true);
  ArmEvents();
  return kind;
}

void LineRelease() {
  if (gLine.fd < 0) return;
  int error = 0;
  LineWritePending(2000, error);
  DisarmEvents();
  if (gLine.haveTermios) tcsetattr(gLine.fd, TCSANOW, &gLine.savedTermios);
  if (gLine.savedFlags >= 0) fcntl(gLine.fd, F_SETFL, gLine.savedFlags);
  gLine = LineState{};
}

void ResetLine() { gLine = LineState{}; }

LineKind LineGetKind() { return gLine.kind; }

int LineDescriptor() { return gLine.fd; }

int LineSetBitRate(unsigned rate) {
  if (gLine.fd < 0) return EBADF;
  if (gLine.kind != LineKind::Serial) return 0;
  speed_t speed;
  if (!SpeedFor(rate, speed)) return EINVAL;
  termios t;
  if (tcgetattr(gLine.fd, &t) != 0) return errno;
  if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return errno;
  if (tcsetattr(gLine.fd, TCSANOW, &t) != 0) return errno;
  gLine.rawTermios = t;
  return 0;
}

int LineSetControl(int dataBits, int parity, int stopCode) {
  if (gLine.fd < 0) return EBADF;
  if (dataBits < 5 || dataBits > 8 || parity < 0 || parity > 4 || stopCode < 0 || stopCode > 2) return EINVAL;
  if (gLine.kind != LineKind::Serial) return 0;
  termios t;
  if (tcgetattr(gLine.fd, &t) != 0) return errno;
  static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag = (t.c_cflag & ~CSIZE) | kSizes[dataBits - 5];
  t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
  switch (parity) {
    case 1:
      t.c_cflag |= PARENB | PARODD;
      break;
    case 2:
      t.c_cflag |= PARENB;
      break;
    case 3:
      t.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case 4:
      t.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  // termios has no one and a half stop bits: CSTOPB gives it with 5 data bits.
  if (stopCode == 0) {
    t.c_cflag &= ~CSTOPB;
  } else {
    t.c_cflag |= CSTOPB;
  }
  if (tcsetattr(gLine.fd, TCSANOW, &t) != 0) return errno;
  gLine.rawTermios = t;
  return 0;
}

int LineGetControlBlock(uint8_t block[12]) {
  if (gLine.fd < 0) return EBADF;
  std::memcpy(block, gLine.controlBlock, sizeof gLine.controlBlock);
  if (gLine.kind == LineKind::Serial) {
    int bits = 0;
    if (ioctl(gLine.fd, TIOCMGET, &bits) != 0) return errno;
    block[kHandshakeByte] =
        static_cast<uint8_t>((block[kHandshakeByte] & ~kDtrBit) | ((bits & TIOCM_DTR) ? kDtrBit : 0));
  }
  return 0;
}

int LineSetControlBlock(const uint8_t block[12]) {
  if (gLine.fd < 0) return EBADF;
  bool dtr = (block[kHandshakeByte] & kDtrBit) != 0;
  if (gLine.kind == LineKind::Serial) {
    int bits = TIOCM_DTR;
    if (ioctl(gLine.fd, dtr ? TIOCMBIS : TIOCMBIC, &bits) != 0) return errno;
  } else if (gLine.kind == LineKind::Socket && !dtr) {
    // Dropping DTR hangs the caller up; on a socket that is a shutdown.
    if (shutdown(gLine.fd, SHUT_RDWR) != 0 && errno != ENOTCONN) return errno;
  }
  std::memcpy(gLine.controlBlock, block, sizeof gLine.controlBlock);
  return 0;
}

int LineInputCount(int& count) {
  count = 0;
  if (gLine.fd < 0) return EBADF;
  int waiting = 0;
  if (ioctl(gLine.fd, FIONREAD, &waiting) != 0) return errno;
  count = waiting < 0 ? 0 : waiting;
  return 0;
}

int LineModemInput(uint8_t& signals) {
  signals = 0;
  if (gLine.fd < 0) return EBADF;
  if (gLine.kind == LineKind::Serial) {
    int bits = 0;
    if (ioctl(gLine.fd, TIOCMGET, &bits) != 0) return errno;
    if (bits & TIOCM_CTS) signals |= 0x10;
    if (bits & TIOCM_DSR) signals |= 0x20;
    if (bits & TIOCM_RI) signals |= 0x40;
    if (bits & TIOCM_CAR) signals |= kCarrierBit;
    return 0;
  }
  // Elsewhere the carrier is the other end being open. A socket that has
  // signalled nothing since its last reading still reads high.
  if (gLine.signalsEvents && !TakeLineStirred()) {
    signals = kCarrierBit;
    return 0;
  }
  int error = ReadOpenEnd(signals);
  // A low reading stays to be read again: the debounce takes it 501 times,
  // and the end of a line signals only once.
  if (gLine.signalsEvents && signals == 0) MarkLineStirred();
  return error;
}

LineReadState LineRead(uint8_t* buffer, size_t size, size_t& got, int& error) {
  got = 0;
  error = 0;
  if (gLine.fd < 0) {
    error = EBADF;
    return LineReadState::Failed;
  }
  for (;;) {
    ssize_t n = read(gLine.fd, buffer, size);
    if (n > 0) {
      got = static_cast<size_t>(n);
      return LineReadState::Data;
    }
    if (n == 0) return LineReadState::Ended;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return LineReadState::Nothing;
    error = errno;
    // A terminal whose other side has gone reads EIO; a socket whose peer
    // vanished reads ECONNRESET.
    return error == EIO || error == ECONNRESET ? LineReadState::Gone : LineReadState::Failed;
  }
}

int LineWrite(const uint8_t* data, size_t size) {
  if (gLine.fd < 0) return EBADF;
  gLine.pending.insert(gLine.pending.end(), data, data + size);
  return 0;
}

LineWriteState LineWritePending(int waitMs, int& error) {
  error = 0;
  if (gLine.fd < 0) {
    error = EBADF;
    DropPending();
    return LineWriteState::Failed;
  }
  while (PendingSize() > 0) {
    ssize_t n = WriteOnce();
    if (n > 0) {
      ConsumePending(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      // The line refused the bytes; keeping them would fail the same way on
      // every later write.
      error = errno;
      DropPending();
      return LineWriteState::Failed;
    }
    if (waitMs <= 0) return LineWriteState::Blocked;
    pollfd p{gLine.fd, POLLOUT, 0};
    int r = poll(&p, 1, waitMs);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error = errno;
      DropPending();
      return LineWriteState::Failed;
    }
    if (r == 0) return LineWriteState::Blocked;
    // Writable, or hung up: the next write tells which.
    if (!(p.revents & POLLOUT)) {
      ssize_t again = WriteOnce();
      if (again > 0) {
        ConsumePending(static_cast<size_t>(again));
        continue;
      }
      if (again < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        error = errno;
        DropPending();
        return LineWriteState::Failed;
      }
      return LineWriteState::Blocked;
    }
  }
  return LineWriteState::Done;
}

size_t LinePendingBytes() { return PendingSize(); }

int LineDiscardOutput() {
  DropPending();
  if (gLine.fd < 0) return EBADF;
  // A pseudo-terminal or a socket holds nothing of ours to discard: what the
  // kernel has taken is the caller's already.
  if (gLine.kind == LineKind::Serial && tcflush(gLine.fd, TCOFLUSH) != 0) return errno;
  return 0;
}

void LineEndConnection(int mostMs) {
  if (gLine.fd < 0 || gLine.kind != LineKind::Socket) return;
  int error = 0;
  LineWritePending(mostMs, error);
  DisarmEvents();
  if (shutdown(gLine.fd, SHUT_WR) != 0) return;
  // The caller's own end usually follows at once; a client that stays
  // silent is not waited for long.
  constexpr int64_t kQuietMs = 250;
  for (const int64_t until = ProcessClockMs() + mostMs; ProcessClockMs() < until;) {
    pollfd p{gLine.fd, POLLIN | POLLRDHUP, 0};
    const int64_t left = until - ProcessClockMs();
    const int r = poll(&p, 1, static_cast<int>(left < kQuietMs ? left : kQuietMs));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    uint8_t buffer[4096];
    const ssize_t n = recv(gLine.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
  }
  shutdown(gLine.fd, SHUT_RDWR);
}

void LineBeforeChild() {
  if (gLine.fd < 0) return;
  int error = 0;
  LineWritePending(60000, error);
  // The non-blocking and signal flags belong to the open file, which the
  // child shares; the child's traffic is no concern of the carrier watch.
  DisarmEvents();
  SetNonBlocking(false);
}

void LineAfterChild() {
  if (gLine.fd < 0) return;
  ApplyRaw();
  SetNonBlocking(true);
  ArmEvents();
}
