// A program on a socket pair of its own, and the byte relay between our end
// and a peer descriptor: socketpair, posix_spawn without waiting, poll over
// both sides and the program's pidfd, waitpid once it has ended.
#include "platform/Relay.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/SpawnSetup.h"

namespace {

// Bytes held for one side before the other side is read no more: a slow
// peer holds the program back instead of filling memory.
constexpr size_t kQueueLimit = 65536;
constexpr size_t kReadSize = 16384;
// What the program left behind is killed as it ends, but one that took a
// session of its own may keep its end open; that is waited for this long.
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
  if (!block && session.endDescriptor >= 0) {
    pollfd p{session.endDescriptor, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
  }
  if (block || session.endDescriptor >= 0) EndChildSession(session.pid);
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
               bool gatherErrors, bool privateFiles) {
  session = RelaySession{};
  if (coveredFd < 0) return EBADF;
  // A socket, not a terminal: a program that flushes its terminal as it ends
  // (sz does) would throw away its last bytes, the closing "OO", before they
  // were read from a pseudo-terminal.
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return errno;
  const int ours = ends[0];
  const int theirs = ends[1];
  fcntl(ours, F_SETFL, fcntl(ours, F_GETFL) | O_NONBLOCK);

  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  if (int error = PrepareChildSpawn(attributes, actions); error != 0) {
    close(theirs);
    close(ours);
    return error;
  }
  // The program never holds the caller's line itself: its end of the pair
  // takes the line's place on the standard streams that are the line, and
  // stands at a low number of its own, which every command processor can
  // name after <& and >&.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fd != coveredFd && SameOpenFile(fd, coveredFd))
      posix_spawn_file_actions_adddup2(&actions, theirs, fd);
  }
  int errorPipe[2] = {-1, -1};
  if (gatherErrors && !SameOpenFile(STDERR_FILENO, coveredFd) && pipe2(errorPipe, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
  }
  const int childLine = ChildLineDescriptor(coveredFd);
  if (coveredFd != childLine) posix_spawn_file_actions_addclose(&actions, coveredFd);
  posix_spawn_file_actions_adddup2(&actions, theirs, childLine);
  pid_t pid = -1;
  // The umask is the process's own; it is set around the spawn only, and
  // the program has one thread.
  const mode_t old = privateFiles ? umask(077) : 0;
  int error = SpawnShellChild(pid, shell, commandText, attributes, actions);
  if (privateFiles) umask(old);
  // Only the child holds its end from here, so its end shows as the end of
  // stream on ours.
  close(theirs);
  if (errorPipe[1] >= 0) close(errorPipe[1]);
  if (error != 0) {
    if (errorPipe[0] >= 0) close(errorPipe[0]);
    close(ours);
    return error;
  }
  if (errorPipe[0] >= 0) {
    fcntl(errorPipe[0], F_SETFL, fcntl(errorPipe[0], F_GETFL) | O_NONBLOCK);
    session.errorOutput = errorPipe[0];
  }
  session.master = ours;
  session.pid = pid;
  session.endDescriptor = ChildEndDescriptor(pid);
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
  // A descriptor of -1 is left out: an end already closed would report POLLHUP
  // at once on every step.
  // The program's end and its error output wake the wait too.
  pollfd fds[4] = {{masterEvents ? session.master : -1, masterEvents, 0},
                   {peerFd, peerEvents, 0},
                   {session.programEnded ? -1 : session.endDescriptor, POLLIN, 0},
                   {session.errorOutput, POLLIN, 0}};
  if (session.endDescriptor < 0 && !session.programEnded && waitMs > 50) waitMs = 50;
  if (session.programEnded && !session.terminalDone) {
    const int64_t left = session.endedAtMs + kDrainAfterEndMs + 1 - ProcessClockMs();
    if (left < waitMs) waitMs = left < 0 ? 0 : static_cast<int>(left);
  }
  int ready = poll(fds, 4, waitMs);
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
        // Every holder of the program's end has closed it.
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
      if (session.programEnded) break;
      pollfd p{session.endDescriptor, POLLIN, 0};
      if (session.endDescriptor >= 0) {
        poll(&p, 1, static_cast<int>(until - ProcessClockMs()));
      } else {
        SleepMs(10);
      }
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
  if (session.endDescriptor >= 0) close(session.endDescriptor);
  session.endDescriptor = -1;
}
