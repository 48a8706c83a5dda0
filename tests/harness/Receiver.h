// The caller's receiver: rz in a directory of the test's, on a socket pair of
// its own, and the relay that carries a download between the caller's end of
// the door's line and rz, the way the caller's client would.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

#include "harness/Program.h"

// rz started in `directory` with its standard input and output on one end of
// a new socket pair; the other end, for the test's relay, goes to relayEnd.
// With `overwrite` off rz skips a file it already has. Returns rz's process
// id, or -1.
inline pid_t StartReceiver(const std::string& directory, int& relayEnd, bool overwrite = true) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    close(sv[0]);
    close(sv[1]);
    return -1;
  }
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(120);
    dup2(sv[1], 0);
    dup2(sv[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    // The door's line and every other end the test holds stay with the test.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (overwrite) execlp("rz", "rz", "-q", "-y", static_cast<char*>(nullptr));
    execlp("rz", "rz", "-q", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sv[1]);
  relayEnd = sv[0];
  return pid;
}

// Sends all of `data` on `fd`, a socket or a pseudo-terminal, blocking or
// not, waiting while the other end is slower than the sender. False when the
// other end has gone or took nothing for giveUpMs.
inline bool SendAll(int fd, const char* data, size_t size, int giveUpMs = 30000) {
  int64_t giveUp = HarnessNowMs() + giveUpMs;
  bool socket = true;
  while (size > 0) {
    // MSG_NOSIGNAL: a caller who has gone is a failed send, not SIGPIPE.
    ssize_t n = socket ? send(fd, data, size, MSG_NOSIGNAL) : write(fd, data, size);
    if (n < 0 && errno == ENOTSOCK && socket) {
      socket = false;
      continue;
    }
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      giveUp = HarnessNowMs() + giveUpMs;
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR) && HarnessNowMs() < giveUp) {
      pollfd ready{fd, POLLOUT, 0};
      poll(&ready, 1, 50);
    } else {
      return false;
    }
  }
  return true;
}

inline bool SendAll(int fd, const std::string& data, int giveUpMs = 30000) {
  return SendAll(fd, data.data(), data.size(), giveUpMs);
}

// How the caller's client stands between the door and rz.
struct ReceiveOptions {
  bool overwrite = true;  // off: rz skips a file it already has
  // What rz is given of the door's bytes (a telnet client takes the
  // door's commands out); none: all of them as they came.
  std::function<std::string(const std::string&)> toReceiver;
  // What the door is given of rz's bytes (a telnet client doubles 0xFF).
  std::function<std::string(const std::string&)> toDoor;
  // Every byte the door sent meanwhile, as it came.
  std::function<void(const std::string&)> heard;
  // How long the line is still read once rz has ended, for what the door
  // says after the transfer; 0 ends the relay with rz.
  int tailMs = 500;
  int timeoutMs = 60000;
};

// The caller takes a download with rz into `directory`: the bytes are
// relayed between the caller's end of the line and rz until rz has ended
// (and tailMs more), the line is gone, or the time-out; an rz still running
// then is killed. Returns rz's wait status, or -1 when rz could not start.
inline int ReceiveDownload(int line, const std::string& directory, const ReceiveOptions& options = {}) {
  int receiver = -1;
  pid_t rz = StartReceiver(directory, receiver, options.overwrite);
  if (rz <= 0) {
    ADD_FAILURE() << "rz could not be started";
    return -1;
  }
  int rzStatus = -1;
  int64_t rzEndedAt = -1;
  bool receiverOpen = true;
  bool suppliedOO = false;
  const int64_t end = HarnessNowMs() + options.timeoutMs;
  int64_t quietSince = HarnessNowMs();
  while (HarnessNowMs() < end) {
    if (rzStatus == -1) {
      int status = 0;
      if (waitpid(rz, &status, WNOHANG) == rz) {
        rzStatus = status;
        rzEndedAt = HarnessNowMs();
      }
    }
    if (rzStatus != -1 && HarnessNowMs() - rzEndedAt >= options.tailMs) break;
    // sz flushes its terminal as it ends, so its closing "OO" may be lost.
    if (rzStatus == -1 && !suppliedOO && HarnessNowMs() - quietSince > 2000) {
      send(receiver, "OO", 2, MSG_NOSIGNAL);
      suppliedOO = true;
    }
    pollfd fds[2] = {{line, POLLIN, 0}, {receiverOpen ? receiver : -1, POLLIN, 0}};
    if (poll(fds, 2, 20) <= 0) continue;
    char buffer[4096];
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(line, buffer, sizeof buffer);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;  // the line is gone
      if (n > 0) {
        const std::string bytes(buffer, static_cast<size_t>(n));
        if (options.heard) options.heard(bytes);
        const std::string data = options.toReceiver ? options.toReceiver(bytes) : bytes;
        if (rzStatus == -1) SendAll(receiver, data);
        quietSince = HarnessNowMs();
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(receiver, buffer, sizeof buffer);
      if (n > 0) {
        const std::string bytes(buffer, static_cast<size_t>(n));
        SendAll(line, options.toDoor ? options.toDoor(bytes) : bytes);
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        receiverOpen = false;  // rz has gone and all it said is passed on
      }
    }
  }
  if (rzStatus == -1) {
    kill(rz, SIGKILL);
    waitpid(rz, &rzStatus, 0);
  }
  close(receiver);
  return rzStatus;
}

// The caller's sz sends `file` over the line while the door receives.
inline void SendWithSz(ProgramRun& run, const std::string& file) {
  fcntl(run.peerFd, F_SETFL, fcntl(run.peerFd, F_GETFL) & ~O_NONBLOCK);
  pid_t sz = fork();
  if (sz == 0) {
    dup2(run.peerFd, 0);
    dup2(run.peerFd, 1);
    execlp("sz", "sz", "-q", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = -1;
  for (int64_t end = HarnessNowMs() + 60000; HarnessNowMs() < end; usleep(50 * 1000)) {
    if (waitpid(sz, &status, WNOHANG) == sz) break;
  }
  if (!WIFEXITED(status)) {
    kill(sz, SIGKILL);
    waitpid(sz, &status, 0);
  }
  HarnessSetNonBlocking(run.peerFd);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
