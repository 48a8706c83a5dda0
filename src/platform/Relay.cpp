// A program on a pseudo-terminal of its own, and the byte relay between that
// terminal and a peer descriptor: posix_openpt, posix_spawn without waiting,
// poll over both sides, waitpid without blocking.
#include "platform/Relay.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/SpawnSetup.h"

namespace {

// Bytes held for one side before the other side is read no more: a slow
// peer holds the program back instead of filling memory.
constexpr size_t kQueueLimit = 65536;
constexpr size_t kReadSize = 16384;
// Something other than the program (a process it left behind) may keep the
// terminal open; its output is waited for this long after the program ended.
constexpr int64_t kDrainAfterEndMs = 2000;

bool SameOpenFile(int a, int b) {
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// One non-blocking write of the front of queue; false when fd refused for
// good (the written part is removed either way).
bool WriteSome(int fd, std::string& queue, bool& progress) {
  if (queue.empty()) return true;
  for (;;) {
    ssize_t n = send(fd, queue.data(), queue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == ENOTSOCK) n = write(fd, queue.data(), queue.size());
    if (n > 0) {
      queue.erase(0, static_cast<size_t>(n));
      progress = true;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return n == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

void Reap(RelaySession& session, bool block) {
  if (session.programEnded || session.pid <= 0) return;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(session.pid, &status, block ? 0 : WNOHANG);
    if (r == 0) return;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      // Someone else reaped it: no status to give.
      session.exitStatus = -1;
    } else if (WIFEXITED(status)) {
      session.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      session.exitStatus = 128 + WTERMSIG(status);
    } else {
      continue;  // stopped or continued: not an end
    }
    session.programEnded = true;
    session.endedAtMs = ProcessClockMs();
    return;
  }
}

}  // namespace

int RelayStart(RelaySession& session, const std::string& shell, const std::string& commandText, int coveredFd,
               bool gatherErrors) {
  session = RelaySession{};
  if (coveredFd < 0) return EBADF;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return errno;
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    int error = errno;
    close(master);
    return error;
  }
  int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    int error = errno;
    close(master);
    return error;
  }
  // Raw: no echo, no line editing, no XON/XOFF, no output processing; a
  // transfer program's bytes pass as they are.
  termios t;
  if (tcgetattr(slave, &t) == 0) {
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(slave, TCSANOW, &t);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  // A session of its own keeps the child out of the console's job control
  // and lets the whole group be ended at once.
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  if (int error = PrepareChildSpawn(attributes, actions, POSIX_SPAWN_SETSID); error != 0) {
    close(slave);
    close(master);
    return error;
  }
  for (int fd = 0; fd <= 2; ++fd) {
    if (fd != coveredFd && SameOpenFile(fd, coveredFd)) posix_spawn_file_actions_adddup2(&actions, slave, fd);
  }
  int errorPipe[2] = {-1, -1};
  if (gatherErrors && !SameOpenFile(STDERR_FILENO, coveredFd) && pipe2(errorPipe, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, slave, coveredFd);
  pid_t pid = -1;
  int error = SpawnShellChild(pid, shell, commandText, attributes, actions);
  // Only the child holds the program's side from here, so its end shows as
  // EIO on ours.
  close(slave);
  if (errorPipe[1] >= 0) close(errorPipe[1]);
  if (error != 0) {
    if (errorPipe[0] >= 0) close(errorPipe[0]);
    close(master);
    return error;
  }
  if (errorPipe[0] >= 0) {
    fcntl(errorPipe[0], F_SETFL, fcntl(errorPipe[0], F_GETFL) | O_NONBLOCK);
    session.errorOutput = errorPipe[0];
  }
  session.master = master;
  session.pid = pid;
  return 0;
}

void RelayStep(RelaySession& session, int peerFd, int waitMs, std::string& toPeer, std::string& toProgram,
               RelayTraffic& traffic) {
  if (!WriteSome(peerFd, toPeer, traffic.peerProgress)) traffic.peerClosed = true;
  bool programProgress = false;
  if (!session.terminalDone && !WriteSome(session.master, toProgram, programProgress)) toProgram.clear();
  if (session.terminalDone) toProgram.clear();  // nobody is left to read it

  short masterEvents = 0;
  if (!session.terminalDone && toPeer.size() < kQueueLimit) masterEvents |= POLLIN;
  if (!session.terminalDone && !toProgram.empty()) masterEvents |= POLLOUT;
  short peerEvents = POLLRDHUP;
  if (toProgram.size() < kQueueLimit) peerEvents |= POLLIN;
  if (!toPeer.empty()) peerEvents |= POLLOUT;
  // A descriptor of -1 is left out: a closed terminal would report POLLHUP
  // at once on every step.
  pollfd fds[2] = {{masterEvents ? session.master : -1, masterEvents, 0}, {peerFd, peerEvents, 0}};
  int ready = poll(fds, 2, waitMs);
  if (ready > 0) {
    char buffer[kReadSize];
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n;
      do {
        n = read(session.master, buffer, sizeof buffer);
      } while (n < 0 && errno == EINTR);
      if (n > 0) {
        traffic.fromProgram.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        // EIO: every holder of the program's side has closed it.
        session.terminalDone = true;
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLRDHUP)) {
      // What the peer sent before it hung up is still taken.
      ssize_t n;
      do {
        n = read(peerFd, buffer, sizeof buffer);
      } while (n < 0 && errno == EINTR);
      if (n > 0) traffic.fromPeer.append(buffer, static_cast<size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) traffic.peerClosed = true;
      if (n <= 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLRDHUP))) traffic.peerClosed = true;
    }
    if (fds[1].revents & POLLNVAL) traffic.peerClosed = true;
  }
  DrainChildErrors(session.errorOutput, traffic.errors);
  Reap(session, false);
  if (session.programEnded && !session.terminalDone &&
      ProcessClockMs() - session.endedAtMs > kDrainAfterEndMs) {
    session.terminalDone = true;
  }
}

void RelayStop(RelaySession& session, int graceMs) {
  if (session.pid <= 0) return;
  if (!session.programEnded) {
    kill(-session.pid, SIGTERM);
    int64_t until = ProcessClockMs() + graceMs;
    while (!session.programEnded && ProcessClockMs() < until) {
      Reap(session, false);
      if (!session.programEnded) SleepMs(10);
    }
  }
  // Whatever of its group is left goes too.
  kill(-session.pid, SIGKILL);
  Reap(session, true);
  session.terminalDone = true;
}

void RelayClose(RelaySession& session, std::string* errors) {
  if (session.errorOutput >= 0) {
    // The program has ended; what it wrote last is still in the pipe, unless
    // something it left behind holds the pipe open, which is not waited for.
    std::string rest;
    DrainChildErrors(session.errorOutput, rest);
    if (errors) *errors += rest;
    if (session.errorOutput >= 0) close(session.errorOutput);
    session.errorOutput = -1;
  }
  if (session.master >= 0) close(session.master);
  session.master = -1;
}
