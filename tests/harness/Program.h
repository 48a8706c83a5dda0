// Runs the real binary the way a host would: in a directory, with arguments,
// with keys on standard input or a caller on a pseudo-terminal or a socket,
// and collects what standard output and the caller's side received.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

enum class LineType { None, Pty, Socket, Tcp };  // Socket: a socket pair; Tcp: a loopback connection

struct ProgramOptions {
  std::string binary = RUCKPAK_BINARY;
  std::vector<std::string> args;
  std::string cwd;
  LineType line = LineType::None;
  int lineFd = 5;                // the descriptor number the child gets the line on
  bool stdinFromPipe = true;     // false: standard input is /dev/null
  std::vector<std::string> env;  // extra NAME=value entries
  std::string stderrPath;        // "" = standard error goes with standard output
};

struct ProgramRun {
  pid_t pid = -1;
  int stdinFd = -1;        // write end of the child's standard input
  int stdoutFd = -1;       // read end of the child's standard output (and error)
  int peerFd = -1;         // the caller's end of the line
  std::string output;      // everything read from standard output so far
  std::string lineOutput;  // everything the caller received so far
  int exitCode = -1;       // set once the child has been reaped
  bool killed = false;     // it had to be killed at a time-out
};

inline void HarnessSetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Starts the program. Returns false when it could not be started.
inline bool StartProgram(const ProgramOptions& options, ProgramRun& run) {
  int in[2] = {-1, -1};
  int out[2];
  if (options.stdinFromPipe && pipe(in) != 0) return false;
  if (pipe(out) != 0) return false;
  int childLine = -1;
  if (options.line == LineType::Pty) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    childLine = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (childLine < 0) return false;
    termios t;
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    run.peerFd = master;
  } else if (options.line == LineType::Socket) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
    run.peerFd = sv[0];
    childLine = sv[1];
  } else if (options.line == LineType::Tcp) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return false;
    run.peerFd = socket(AF_INET, SOCK_STREAM, 0);
    if (run.peerFd < 0 || connect(run.peerFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      return false;
    childLine = accept(listener, nullptr, nullptr);
    close(listener);
    if (childLine < 0) return false;
  }
  std::vector<std::string> argStrings;
  argStrings.push_back(options.binary);
  for (const auto& a : options.args) argStrings.push_back(a);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (options.stdinFromPipe) {
      dup2(in[0], 0);
    } else {
      int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, 0);
    }
    dup2(out[1], 1);
    int error = options.stderrPath.empty()
                    ? out[1]
                    : open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(error >= 0 ? error : out[1], 2);
    if (childLine >= 0) {
      if (childLine != options.lineFd) {
        dup2(childLine, options.lineFd);
        close(childLine);
      }
    }
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != options.lineFd || childLine < 0) close(fd);
    }
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    for (const auto& e : options.env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  run.pid = pid;
  if (options.stdinFromPipe) {
    close(in[0]);
    run.stdinFd = in[1];
  }
  close(out[1]);
  run.stdoutFd = out[0];
  HarnessSetNonBlocking(run.stdoutFd);
  if (childLine >= 0) close(childLine);
  if (run.peerFd >= 0) HarnessSetNonBlocking(run.peerFd);
  return true;
}

// Reads whatever is waiting on standard output and the line, waiting at most
// waitMs for something to arrive.
inline void PumpOutput(ProgramRun& run, int waitMs) {
  pollfd fds[2];
  int n = 0;
  if (run.stdoutFd >= 0) fds[n++] = {run.stdoutFd, POLLIN, 0};
  if (run.peerFd >= 0) fds[n++] = {run.peerFd, POLLIN, 0};
  if (n == 0) return;
  if (poll(fds, n, waitMs) <= 0) return;
  char buffer[65536];
  for (int i = 0; i < n; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      (fds[i].fd == run.stdoutFd ? run.output : run.lineOutput).append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
      if (fds[i].fd == run.stdoutFd) {
        close(run.stdoutFd);
        run.stdoutFd = -1;
      } else if (got == 0) {
        close(run.peerFd);
        run.peerFd = -1;
      }
      // A pseudo-terminal master reads EIO while no slave is open: the
      // caller's end stays usable for writing; don't spin on it.
      if (got < 0 && errno == EIO && fds[i].fd == run.peerFd) usleep(static_cast<useconds_t>(waitMs) * 1000);
    }
  }
}

inline int64_t HarnessNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits until `needle` has appeared on standard output (fromLine false) or on
// the caller's side (fromLine true) after position `from`. Returns false at
// the time-out or when the program has gone.
inline bool WaitForText(ProgramRun& run, const std::string& needle, int timeoutMs, bool fromLine = false,
                        size_t from = 0) {
  int64_t end = HarnessNowMs() + timeoutMs;
  for (;;) {
    const std::string& s = fromLine ? run.lineOutput : run.output;
    if (s.find(needle, from) != std::string::npos) return true;
    int64_t left = end - HarnessNowMs();
    if (left <= 0) return false;
    if (run.stdoutFd < 0 && (run.peerFd < 0 || !fromLine)) return false;
    PumpOutput(run, static_cast<int>(left < 50 ? left : 50));
  }
}

inline void SendStdin(ProgramRun& run, const std::string& keys) {
  if (run.stdinFd < 0) return;
  size_t done = 0;
  while (done < keys.size()) {
    ssize_t w = write(run.stdinFd, keys.data() + done, keys.size() - done);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      return;
    }
    done += static_cast<size_t>(w);
  }
}

inline void CloseStdin(ProgramRun& run) {
  if (run.stdinFd >= 0) close(run.stdinFd);
  run.stdinFd = -1;
}

// Types on the caller's side of the line.
inline void SendLine(ProgramRun& run, const std::string& keys) {
  size_t done = 0;
  int64_t end = HarnessNowMs() + 10000;
  while (run.peerFd >= 0 && done < keys.size() && HarnessNowMs() < end) {
    ssize_t w = write(run.peerFd, keys.data() + done, keys.size() - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
    } else if (w < 0 && errno == EAGAIN) {
      PumpOutput(run, 10);
    } else if (w < 0 && errno != EINTR) {
      return;
    }
  }
}

// The caller hangs up.
inline void HangUp(ProgramRun& run) {
  if (run.peerFd >= 0) close(run.peerFd);
  run.peerFd = -1;
}

// Waits for the program to end, collecting its output. Kills it at the
// time-out. Returns the exit code (128 + signal when killed by one).
inline int WaitExit(ProgramRun& run, int timeoutMs) {
  int64_t end = HarnessNowMs() + timeoutMs;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(run.pid, &status, WNOHANG);
    if (r == run.pid) {
      run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      for (int i = 0; i < 20 && (run.stdoutFd >= 0); ++i) PumpOutput(run, 10);
      break;
    }
    if (HarnessNowMs() >= end) {
      kill(run.pid, SIGKILL);
      waitpid(run.pid, &status, 0);
      run.killed = true;
      run.exitCode = -1;
      break;
    }
    PumpOutput(run, 20);
  }
  CloseStdin(run);
  if (run.stdoutFd >= 0) close(run.stdoutFd);
  run.stdoutFd = -1;
  return run.exitCode;
}

// Convenience: run to the end with `keys` on standard input (closed after).
inline ProgramRun RunProgram(const ProgramOptions& options, const std::string& keys, int timeoutMs = 60000) {
  ProgramRun run;
  if (!StartProgram(options, run)) return run;
  SendStdin(run, keys);
  CloseStdin(run);
  WaitExit(run, timeoutMs);
  return run;
}

// The standard output of a shell command.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Waits for `text` after `from`, answering each page pause on the way.
inline bool WaitPastPauses(ProgramRun& run, const std::string& text, size_t from) {
  size_t pausesSeen = from;
  for (int64_t end = HarnessNowMs() + 30000; HarnessNowMs() < end && run.peerFd >= 0;) {
    if (run.lineOutput.find(text, from) != std::string::npos) return true;
    PumpOutput(run, 50);
    const size_t pause = run.lineOutput.find("[Press a Key]", pausesSeen);
    if (pause != std::string::npos) {
      pausesSeen = pause + 1;
      SendLine(run, "\r");
    }
  }
  return run.lineOutput.find(text, from) != std::string::npos;
}
