// The serial port driver over a real pseudo-terminal pair and a real socket
// pair: the door holds one end, the test plays the caller on the other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "door/Door.h"
#include "platform/Line.h"

namespace {

// Drives the door's Port and Line calls on one end of a pair and checks them against raw reads and
// writes on the other. The fixture opens the pair, fills gDoor and attaches the door's end, and
// its tests run once for a pseudo-terminal and once for a socket. Tests of attaching itself, of a
// socket alone or of a port not in use open their own pairs. gDoor and the attached line are
// shared by the whole process, so tests that fill gDoor reset it at their end, and an attached
// line is released before its descriptor is closed.
enum class Transport { Pty, Socket };

// Plain numbers with no destructor: whoever opens a pair closes it, and -1 stands for an end that
// is not open.
struct LinePair {
  int door = -1;
  int peer = -1;
};

// A failure on the way leaves door at -1, so callers need check only that end. On a
// pseudo-terminal the test holds the master and the door the slave. O_NOCTTY keeps the terminal
// from becoming the test process's controlling one.
LinePair OpenPair(Transport transport) {
  LinePair pair;
  if (transport == Transport::Pty) {
    pair.peer = posix_openpt(O_RDWR | O_NOCTTY);
    if (pair.peer < 0 || grantpt(pair.peer) != 0 || unlockpt(pair.peer) != 0) return pair;
    pair.door = open(ptsname(pair.peer), O_RDWR | O_NOCTTY);
  } else {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return pair;
    pair.door = sv[0];
    pair.peer = sv[1];
  }
  return pair;
}

// The -1 left behind lets a test hang up early: TearDown then finds nothing to close, and cannot
// hit a number that has been used again since.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Asks the kernel without reading, so bytes the door has already taken into its own buffer do not
// count. If the ioctl fails, n stays 0.
int WaitingOn(int fd) {
  int n = 0;
  ioctl(fd, FIONREAD, &n);
  return n;
}

// Waits until at least `count` bytes are waiting on fd.
bool WaitForBytes(int fd, int count, int timeoutMs = 5000) {
  // Only the sleeps are counted: 5000 ms is 1000 tries of 5 ms, and the real wait can be somewhat
  // longer.
  for (int waited = 0; waited < timeoutMs; waited += 5) {
    if (WaitingOn(fd) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Goes on after a partial write or an interrupted one. Other errors return silently, so a test
// notices the loss when it compares what arrived.
void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Reads from a blocking fd until `size` bytes came or the other end closed.
std::string ReadUpTo(int fd, size_t size) {
  std::string got;
  char buffer[65536];
  while (got.size() < size) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Both 0 and an error end the loop, because a pseudo-terminal master may report a closed slave
    // as an error instead of an end of file.
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// What is waiting on a fd, without waiting for more.
std::string Drain(int fd) {
  std::string got;
  char buffer[4096];
  pollfd p{fd, POLLIN, 0};
  // Ends after 50 ms of quiet. POLLIN is tested as well because a hang-up alone also makes poll
  // return at once, with nothing to read.
  while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  // Steps by 7, and by 8 at each multiple of 251: byte 250 is 214, byte 251 is 222. The extra step
  // makes neighbouring blocks of 256 bytes differ, so a lost or doubled one shows. Control
  // characters occur too (byte 39 is 0x11), which a terminal not in raw mode could swallow.
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// Console-only lines go to standard output when it is not a terminal; this
// puts a pipe there for the time of a few calls.
struct StdoutCapture {
  int saved = -1;
  int readEnd = -1;
  StdoutCapture() {
    int fds[2];
    // Text buffered before the capture must go to the real output, not into the pipe.
    fflush(stdout);
    if (pipe(fds) != 0) return;
    saved = dup(1);
    dup2(fds[1], 1);
    close(fds[1]);
    readEnd = fds[0];
    // Finish reads until nothing is left. Without O_NONBLOCK it would hang if some other process
    // still held the write end.
    fcntl(readEnd, F_SETFL, O_NONBLOCK);
  }
  // Flushes while descriptor 1 is still the pipe, then puts the old output back and reads. The
  // pipe is read only here, so what is printed meanwhile must fit in its buffer. Both descriptors
  // end at -1, so the destructor's second call does nothing; it matters when a failed assertion
  // leaves a test early.
  std::string Finish() {
    fflush(stdout);
    if (saved >= 0) {
      dup2(saved, 1);
      close(saved);
      saved = -1;
    }
    std::string text;
    char buffer[4096];
    ssize_t n;
    while (readEnd >= 0 && (n = read(readEnd, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(n));
    CloseFd(readEnd);
    return text;
  }
  ~StdoutCapture() { Finish(); }
};

class SerialPortTest : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    pair_ = OpenPair(GetParam());
    ASSERT_GE(pair_.door, 0);
    ASSERT_GE(pair_.peer, 0);
    gDoor = DoorState{};
    gDoor.portInUse = true;
    gDoor.portHandle = pair_.door;
    gDoor.carrierWatch = true;
    LineKind expected = GetParam() == Transport::Pty ? LineKind::PseudoTerminal : LineKind::Socket;
    ASSERT_EQ(LineAttach(pair_.door), expected);
  }
  // Unsent output is dropped first, then the line is released while its descriptor is still open,
  // since putting the settings back needs it.
  void TearDown() override {
    LineDiscardOutput();
    LineRelease();
    CloseFd(pair_.door);
    CloseFd(pair_.peer);
    gDoor = DoorState{};
  }
  LinePair pair_;
};

// The terminal's settings are what they were before the door took it.
void ExpectTerminalSettingsBack(int fd, const termios& before) {
  termios after{};
  ASSERT_EQ(tcgetattr(fd, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

std::string TransportName(const ::testing::TestParamInfo<Transport>& info) {
  return info.param == Transport::Pty ? "Pty" : "Socket";
}

TEST(LineAttachTest, DetectsTheKindAndPutsTheSettingsBack) {
  struct Case {
    const char* name;
    int fd;
    int other;
    LineKind kind;
  } cases[4];
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  cases[0] = {"pty slave", slave, master, LineKind::PseudoTerminal};
  cases[1] = {"pty master", master, slave, LineKind::PseudoTerminal};
  cases[2] = {"socket", sv[0], sv[1], LineKind::Socket};
  cases[3] = {"pipe", pipeFds[0], pipeFds[1], LineKind::Other};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool terminal = isatty(c.fd);
    termios before{};
    if (terminal) {
      ASSERT_EQ(tcgetattr(c.fd, &before), 0);
    }
    // The descriptor starts out blocking, so the O_NONBLOCK seen after LineAttach is the attach's
    // own doing.
    ASSERT_EQ(fcntl(c.fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(LineAttach(c.fd), c.kind);
    EXPECT_EQ(LineGetKind(), c.kind);
    EXPECT_EQ(LineDescriptor(), c.fd);
    EXPECT_NE(fcntl(c.fd, F_GETFL) & O_NONBLOCK, 0);
    if (terminal) {
      termios raw{};
      ASSERT_EQ(tcgetattr(c.fd, &raw), 0);
      // Any of these left on would change the caller's bytes: ICRNL turns CR into LF, IXON takes
      // Ctrl-S and Ctrl-Q, ISTRIP cuts the eighth bit, and OPOST may rewrite line ends on the way
      // out.
      EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
      EXPECT_EQ(raw.c_oflag & OPOST, 0u);
      EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
      EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    }
    LineRelease();
    EXPECT_EQ(LineDescriptor(), -1);
    EXPECT_EQ(fcntl(c.fd, F_GETFL) & (O_NONBLOCK | O_ASYNC), 0);
    EXPECT_EQ(fcntl(c.fd, F_GETOWN), 0);  // nobody is signalled for the host's descriptor
    if (terminal) ExpectTerminalSettingsBack(c.fd, before);
  }
  for (int fd : {master, slave, sv[0], sv[1], pipeFds[0], pipeFds[1]}) close(fd);
}

// The host still holds the open file when the door dies of a signal: it must
// get its descriptor back as it handed it over, on a socket (which the door
// had asked to signal it) and on a terminal (which the door had made raw).
TEST(LineAttachTest, ADeathBySignalPutsTheSettingsBack) {
  enum class Way { Interrupt, Abort };
  for (Transport transport : {Transport::Socket, Transport::Pty}) {
    for (Way way : {Way::Interrupt, Way::Abort}) {
      SCOPED_TRACE(testing::Message() << (transport == Transport::Pty ? "pty" : "socket") << " "
                                      << (way == Way::Interrupt ? "SIGINT" : "abort"));
      LinePair pair = OpenPair(transport);
      ASSERT_GE(pair.door, 0);
      const bool terminal = transport == Transport::Pty;
      termios before{};
      if (terminal) {
        ASSERT_EQ(tcgetattr(pair.door, &before), 0);
      }
      // The status flags belong to the open file, which parent and child share after fork. The
      // parent therefore sees what the child sets, and whether it was put back.
      const int flagsBefore = fcntl(pair.door, F_GETFL);
      // The child writes one byte here once it has attached, so SIGINT cannot reach it before
      // there is anything to restore.
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // A test run in the background of a shell ignores SIGINT.
        signal(SIGINT, SIG_DFL);
        // Exit codes 9 and 8 mark a child that failed or outlived its signal; either one makes
        // WIFSIGNALED false below.
        if (LineAttach(pair.door) == LineKind::None) _exit(9);
        if (write(ready[1], "r", 1) != 1) _exit(9);
        if (way == Way::Abort) abort();
        pause();
        _exit(8);
      }
      // With this copy closed, a child that dies early gives the read an end of file instead of
      // leaving it waiting for ever.
      close(ready[1]);
      char c;
      ASSERT_EQ(read(ready[0], &c, 1), 1);
      close(ready[0]);
      // Only this way can the armed flags be looked at: the aborting child may be dead already and
      // its settings restored.
      if (way == Way::Interrupt) {
        const int armed = transport == Transport::Socket ? O_NONBLOCK | O_ASYNC : O_NONBLOCK;
        EXPECT_EQ(fcntl(pair.door, F_GETFL) & armed, armed);
        kill(child, SIGINT);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status));
      // The door must still die of the signal itself after restoring, so that its parent sees the
      // true cause.
      EXPECT_EQ(WTERMSIG(status), way == Way::Interrupt ? SIGINT : SIGABRT);
      EXPECT_EQ(fcntl(pair.door, F_GETFL), flagsBefore);
      if (terminal) ExpectTerminalSettingsBack(pair.door, before);
      close(pair.door);
      close(pair.peer);
    }
  }
}

TEST_P(SerialPortTest, ThreeBytesInOneReadServeTwoCountsWithoutAskingTheDriver) {
  WriteAll(pair_.peer, "abc");
  // The first count is 3 only if all three bytes have arrived by then.
  ASSERT_TRUE(WaitForBytes(pair_.door, 3));
  EXPECT_EQ(PortInputCount(), 3);
  EXPECT_EQ(PortReadByte(), 'a');
  // The driver holds nothing now; the two counts come from the read buffer.
  ASSERT_EQ(WaitingOn(pair_.door), 0);
  // The count is 1 although b and c are both still to come. From the read buffer it tells only
  // that a byte is there, so a reader asks again before each byte.
  EXPECT_EQ(PortInputCount(), 1);
  EXPECT_EQ(PortInputCount(), 1);
  EXPECT_EQ(PortReadByte(), 'b');
  EXPECT_EQ(PortReadByte(), 'c');
  EXPECT_EQ(PortInputCount(), 0);
  EXPECT_FALSE(gDoor.CallerGone);
}

TEST_P(SerialPortTest, OutputIsGatheredAndWrittenOutInOrder) {
  for (char c : std::string("abc")) PortWriteByte(static_cast<uint8_t>(c));
  // Nothing has left yet: the bytes wait in the door until the flush.
  EXPECT_EQ(Drain(pair_.peer), "");
  PortFlushPending();
  EXPECT_EQ(Drain(pair_.peer), "abc");

  // More than the kernel holds: the caller reads while the door writes.
  const std::string sent = Pattern(600000);
  std::string received;
  int peer = pair_.peer;
  std::thread reader([&] {
    fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) & ~O_NONBLOCK);
    received = ReadUpTo(peer, sent.size());
  });
  for (char c : sent) PortWriteByte(static_cast<uint8_t>(c));
  PortFlushPending();
  reader.join();
  EXPECT_EQ(LinePendingBytes(), 0u);
  // Compared inside EXPECT_TRUE so that a failure prints two sizes and not 600000 bytes.
  EXPECT_TRUE(received == sent) << "received " << received.size() << " of " << sent.size();
  EXPECT_FALSE(gDoor.CallerGone);
}

TEST_P(SerialPortTest, AFloodOfInputIsReadWithoutLoss) {
  const std::string sent = Pattern(1 << 20);
  int peer = pair_.peer;
  std::thread writer([&] { WriteAll(peer, sent); });
  std::string received;
  // A lost byte would keep the loop going for ever; the deadline turns that into a failed
  // comparison.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (received.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
    if (PortInputCount() > 0) {
      received.push_back(static_cast<char>(PortReadByte()));
    } else {
      // Sleeps until input comes, 10 ms at most, instead of spinning on an empty line.
      pollfd p{pair_.door, POLLIN, 0};
      poll(&p, 1, 10);
    }
  }
  writer.join();
  EXPECT_TRUE(received == sent) << "received " << received.size() << " of " << sent.size();
  EXPECT_FALSE(gDoor.CallerGone);
}

TEST_P(SerialPortTest, EndOfStreamEndsTheCallAndGivesNoKey) {
  CloseFd(pair_.peer);
  StdoutCapture capture;
  // 0 is also what a NUL byte would give, so CallerGone is what tells the end of the line from a
  // key.
  EXPECT_EQ(PortReadByte(), 0);
  capture.Finish();
  EXPECT_TRUE(gDoor.CallerGone);
  EXPECT_FALSE(PortCarrier());
}

TEST(SerialPortSocketTest, KeysSentBeforeTheHangUpAreStillRead) {
  LinePair pair = OpenPair(Transport::Socket);
  ASSERT_GE(pair.door, 0);
  gDoor = DoorState{};
  gDoor.portInUse = true;
  gDoor.portHandle = pair.door;
  ASSERT_EQ(LineAttach(pair.door), LineKind::Socket);
  WriteAll(pair.peer, "qr");
  CloseFd(pair.peer);
  EXPECT_EQ(PortReadByte(), 'q');
  EXPECT_EQ(PortReadByte(), 'r');
  // The kernel keeps what was sent before the close. The call counts as ended only when a read
  // finds the end itself, here the third.
  EXPECT_FALSE(gDoor.CallerGone);
  EXPECT_EQ(PortReadByte(), 0);
  EXPECT_TRUE(gDoor.CallerGone);
  LineRelease();
  close(pair.door);
  gDoor = DoorState{};
}

TEST_P(SerialPortTest, LoweringDtrHangsUpASocketOnly) {
  PortSetDtr(false);
  bool socket = GetParam() == Transport::Socket;
  EXPECT_EQ(PortCarrier(), !socket);
  if (socket) {
    char b;
    // The door's descriptor is still open here, so the 0 comes from shutting the connection down,
    // not from closing it.
    EXPECT_EQ(read(pair_.peer, &b, 1), 0) << "the caller's end sees the line closed";
  } else {
    WriteAll(pair_.peer, "k");
    ASSERT_TRUE(WaitForBytes(pair_.door, 1));
    EXPECT_EQ(PortReadByte(), 'k');
  }
  PortSetDtr(true);
  // Hanging up from the door's own side is not recorded as the caller having left.
  EXPECT_FALSE(gDoor.CallerGone);
}

TEST_P(SerialPortTest, WhatWasWrittenGoesOutBeforeDtrDrops) {
  for (char c : std::string("bye")) PortWriteByte(static_cast<uint8_t>(c));
  PortSetDtr(false);
  // No flush is called by the test: PortSetDtr has to send the gathered bytes itself, or a socket
  // would be shut down with them unsent.
  EXPECT_EQ(Drain(pair_.peer), "bye");
}

TEST_P(SerialPortTest, WriteAfterFlushOutputDoesNotBlock) {
  for (char c : std::string("gone")) PortWriteByte(static_cast<uint8_t>(c));
  // Sends what is waiting and does not discard it: "gone" arrives ahead of the x written
  // afterwards.
  PortFlushOutput();
  EXPECT_EQ(LinePendingBytes(), 0u);
  PortWriteByte('x');
  PortFlushPending();
  EXPECT_EQ(Drain(pair_.peer), "gonex");
}

TEST_P(SerialPortTest, LineSettingsMapTheParityLetter) {
  struct Case {
    char parity;
    bool accepted;
    std::string report;
  } cases[] = {
      {'N', true, ""},
      {'n', true, ""},
      {'o', true, ""},
      {'E', true, ""},
      {'m', true, ""},
      {'S', true, ""},
      {'X', false, "Bad parity 'X'\n"},
      {'x', false, "Bad parity 'x'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.parity));
    StdoutCapture capture;
    // A socket has no parity to set, yet the accepted letters give true there too. A refused
    // letter is reported in the case it was given in.
    EXPECT_EQ(PortSetLine(19200, c.parity, 8, 1), c.accepted);
    EXPECT_EQ(capture.Finish(), c.report);
  }
}

TEST_P(SerialPortTest, AWriteStalledByAVanishedCallerStopsWaiting) {
  // The caller stops reading and then hangs up while the door still writes.
  int peer = pair_.peer;
  std::thread hangUp([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close(peer);
  });
  auto start = std::chrono::steady_clock::now();
  StdoutCapture capture;
  // 2097152 bytes are more than the kernel takes unread, so the door is waiting to write when the
  // other end closes after 300 ms.
  const std::string sent = Pattern(2 << 20);
  for (char c : sent) PortWriteByte(static_cast<uint8_t>(c));
  PortFlushPending();
  DoorCheckCarrier();
  std::string report = capture.Finish();
  hangUp.join();
  // The thread has closed this number already; -1 keeps TearDown from closing it again.
  pair_.peer = -1;
  // Far below the minute allowed to a stalled write, so it was the hang-up that ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(gDoor.CallerGone);
  EXPECT_EQ(LinePendingBytes(), 0u);
  EXPECT_NE(report.find("DosWrite() err "), std::string::npos) << report;
}

TEST(SerialPortNotInUseTest, EveryOperationGivesItsNeutralResultAndTouchesNothing) {
  LinePair pair = OpenPair(Transport::Socket);
  ASSERT_GE(pair.door, 0);
  gDoor = DoorState{};
  gDoor.portInUse = false;
  // A real, open descriptor, so that an operation ignoring portInUse would leave a trace on it.
  gDoor.portHandle = pair.door;
  gDoor.carrierWatch = false;
  WriteAll(pair.peer, "k");
  ASSERT_TRUE(WaitForBytes(pair.door, 1));

  StdoutCapture capture;
  EXPECT_EQ(PortInputCount(), 0);
  EXPECT_FALSE(PortCarrier());
  EXPECT_FALSE(PortSetLine(2400, 'N', 8, 1));
  EXPECT_EQ(PortReadByte(), 0);
  PortWriteByte('x');
  PortFlushPending();
  PortFlushOutput();
  PortSetDtr(false);
  EXPECT_EQ(capture.Finish(), "");

  EXPECT_EQ(LineDescriptor(), -1) << "the handle was never taken";
  EXPECT_EQ(fcntl(pair.door, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(WaitingOn(pair.door), 1) << "the waiting key was not read";
  EXPECT_EQ(Drain(pair.peer), "") << "nothing was sent";
  WriteAll(pair.peer, "z");
  // Two bytes, the unread k and this z: PortSetDtr(false) above would have shut an attached socket
  // down.
  EXPECT_TRUE(WaitForBytes(pair.door, 2)) << "the line was not shut down";
  EXPECT_FALSE(gDoor.CallerGone);
  close(pair.door);
  close(pair.peer);
  gDoor = DoorState{};
}

TEST(SerialPortStallTest, AWriteThatMakesNoProgressForAMinuteEndsTheCall) {
  LinePair pair = OpenPair(Transport::Socket);
  ASSERT_GE(pair.door, 0);
  gDoor = DoorState{};
  gDoor.portInUse = true;
  gDoor.portHandle = pair.door;
  gDoor.carrierWatch = true;
  ASSERT_EQ(LineAttach(pair.door), LineKind::Socket);
  // The caller's end stays open and reads nothing.
  auto start = std::chrono::steady_clock::now();
  // The kernel takes the first part of these 4194304 bytes, then the write stands still. The test
  // really lasts about a minute.
  const std::string sent = Pattern(4 << 20);
  for (char c : sent) PortWriteByte(static_cast<uint8_t>(c));
  PortFlushPending();
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(gDoor.CallerGone);
  EXPECT_GE(elapsed, std::chrono::seconds(59));
  // The limit is waited out once: after CallerGone is set, the bytes that remain must not each
  // wait a minute more.
  EXPECT_LT(elapsed, std::chrono::seconds(90));
  EXPECT_EQ(LinePendingBytes(), 0u);
  LineRelease();
  close(pair.door);
  close(pair.peer);
  gDoor = DoorState{};
}

// Runs each TEST_P above on both transports; TransportName puts Pty or Socket at the end of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Transports, SerialPortTest, ::testing::Values(Transport::Pty, Transport::Socket),
                         TransportName);

}  // namespace
