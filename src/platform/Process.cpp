// Programs run through the command processor and waited for.
#include "platform/Process.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Line.h"
#include "platform/SpawnSetup.h"

// Runs shell command lines as child processes and finds programs on disk. RunCommand does the
// whole job in one blocking call. A watched command instead goes through CommandStart, repeated
// CommandWatch, CommandStop if it must end early, and CommandFinish, with WatchedCommand carrying
// the pid, the error pipe and the ended state between them. The line and the console stay handed
// over from CommandStart until CommandFinish. Each spawn pairs PrepareChildSpawn, which sets up
// the attributes and file actions, with SpawnShellChild, which uses and destroys them.
extern char** environ;

namespace {

// The regular file test matters because directories usually carry execute permission too, and
// access alone would accept them.
bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A child ended by SIGKILL (9) gives 128 + 9 = 137, as shells report it.
int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

struct ProcessEntry {
  pid_t pid;
  pid_t parent;
  pid_t session;
};

// Every process there is, read from /proc.
std::vector<ProcessEntry> AllProcesses() {
  std::vector<ProcessEntry> all;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(e->d_name, &end, 10);
      if (pid <= 0 || *end != '\0') continue;
      char path[64];
      std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
      int fd = open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      char buffer[512];
      ssize_t got = read(fd, buffer, sizeof buffer - 1);
      close(fd);
      if (got <= 0) continue;
      buffer[got] = '\0';
      // "pid (name) state ppid pgrp session ...": the name may hold blanks
      // and brackets.
      const char* close = std::strrchr(buffer, ')');
      if (!close) continue;
      char state = 0;
      long ppid = 0, group = 0, session = 0;
      if (std::sscanf(close + 1, " %c %ld %ld %ld", &state, &ppid, &group, &session) != 4) continue;
      all.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(ppid), static_cast<pid_t>(session)});
    }
    closedir(proc);
  }
  return all;
}

// Flags of WNOHANG make this a poll that returns false while the child runs; 0 blocks until it
// ends. Once ended is set waitpid is not called again, so the stored status stays and a reused pid
// is not waited for.
bool ReapIfEnded(WatchedCommand& command, int flags) {
  if (command.ended || command.pid < 0) return command.ended;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(command.pid, &status, flags);
    if (r == command.pid) {
      command.ended = true;
      command.exitStatus = StatusOf(status);
      return true;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      // Someone else reaped it: no status.
      command.ended = true;
      command.exitStatus = -1;
      return true;
    }
    return false;
  }
}

void DrainErrors(WatchedCommand& command, std::string& errors) {
  DrainChildErrors(command.errorOutput, errors);
}

// A child that is not a transfer program never holds the caller's line: a
// packer left running could otherwise keep the caller connected, or write
// into the line. Standard output or error that is the line (a host that
// gives the line as the door's standard streams) goes to the null device.
void KeepLineFromChild(posix_spawn_file_actions_t& actions) {
  const int line = LineDescriptor();
  if (line < 0) return;
  struct stat lineStat;
  if (fstat(line, &lineStat) != 0) return;
  for (int fd = STDOUT_FILENO; fd <= STDERR_FILENO; ++fd) {
    struct stat st;
    if (fd != line && fstat(fd, &st) == 0 && st.st_dev == lineStat.st_dev && st.st_ino == lineStat.st_ino)
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
  }
  if (line <= STDERR_FILENO) {
    posix_spawn_file_actions_addopen(&actions, line, "/dev/null", line == STDIN_FILENO ? O_RDONLY : O_WRONLY,
                                     0);
  } else {
    posix_spawn_file_actions_addclose(&actions, line);
  }
}

// When the child has ended: what it left in its session goes, then it is
// reaped.
bool EndIfEnded(WatchedCommand& command, int waitMs) {
  if (command.ended || command.pid < 0) return command.ended;
  if (command.endDescriptor >= 0) {
    pollfd p{command.endDescriptor, POLLIN, 0};
    int r;
    do {
      r = poll(&p, 1, waitMs);
    } while (r < 0 && errno == EINTR && waitMs == 0);
    if (r <= 0) return false;
  } else {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(command.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0)
      return ReapIfEnded(command, WNOHANG);
  }
  EndChildSession(command.pid);
  return ReapIfEnded(command, 0);
}

}  // namespace

int ChildEndDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

std::vector<pid_t> ChildTree(pid_t root) {
  const std::vector<ProcessEntry> all = AllProcesses();
  std::vector<pid_t> found;
  std::vector<pid_t> frontier{root};
  while (!frontier.empty()) {
    const pid_t parent = frontier.back();
    frontier.pop_back();
    for (const ProcessEntry& entry : all) {
      if (entry.parent == parent) {
        found.push_back(entry.pid);
        frontier.push_back(entry.pid);
      }
    }
  }
  return found;
}

void EndChildSession(pid_t leader) {
  if (leader <= 0) return;
  kill(-leader, SIGKILL);
  // A process that left the group but not the session (setpgid) is found by
  // its session.
  for (const ProcessEntry& entry : AllProcesses()) {
    if (entry.session == leader && entry.pid != leader) kill(entry.pid, SIGKILL);
  }
}

void DrainChildErrors(int& fd, std::string& errors) {
  if (fd < 0) return;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      errors.append(buffer, static_cast<size_t>(got));
      // Cut in large steps, so that the copying stays in proportion to what
      // is read.
      if (errors.size() > 2 * kChildErrorsKept) errors.erase(0, errors.size() - kChildErrorsKept);
      for (ssize_t done = 0; done < got;) {
        ssize_t w = write(STDERR_FILENO, buffer + done, static_cast<size_t>(got - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += w;
      }
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) {
      close(fd);
      fd = -1;
    }
    return;
  }
}

int PrepareChildSpawn(posix_spawnattr_t& attributes, posix_spawn_file_actions_t& actions) {
  if (posix_spawnattr_init(&attributes) != 0) return ENOMEM;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    posix_spawnattr_destroy(&attributes);
    return ENOMEM;
  }
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(
      &attributes, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID));
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  return 0;
}

// Destroys both objects whether or not the spawn works, so they can't be used again. The result is
// posix_spawn's own error number, not errno.
int SpawnShellChild(pid_t& pid, const std::string& shell, const std::string& commandText,
                    posix_spawnattr_t& attributes, posix_spawn_file_actions_t& actions) {
  std::string shellPath = shell;
  std::string dashC = "-c";
  std::string text = commandText;
  char* argv[] = {shellPath.data(), dashC.data(), text.data(), nullptr};
  int error = posix_spawn(&pid, shellPath.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error;
}

std::string ProgramSearchPath() {
  const char* pathVariable = std::getenv("PATH");
  return pathVariable ? pathVariable : "";
}

std::string FindProgram(const std::string& name) {
  std::string given = NormalisePath(name);
  if (given.empty()) return "";
  if (given.find('/') != std::string::npos) return IsExecutableFile(given) ? given : "";
  // The PATH first: a program planted in the (shared) current directory must
  // not run in place of the one the sysop installed.
  std::string found = FindOnPath(given);
  if (!found.empty()) return found;
  std::string here = CurrentDirectory() + "/" + given;
  return IsExecutableFile(here) ? here : "";
}

std::string CommandProcessor() { return "/bin/sh"; }

std::string FindOnPath(const std::string& given) {
  const char* pathVariable = std::getenv("PATH");
  if (!pathVariable) return "";
  std::string list = pathVariable;
  size_t start = 0;
  for (;;) {
    size_t colon = list.find(':', start);
    // For "/bin::/usr/bin" the rounds give "/bin", an empty entry that is passed over, and
    // "/usr/bin", where no colon is left and the loop ends.
    std::string directory =
        list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty entry would be the current directory, which comes last.
    if (!directory.empty()) {
      if (directory.back() != '/') directory += '/';
      std::string candidate = directory + given;
      if (IsExecutableFile(candidate)) {
        // A relative PATH entry is made absolute: "bin/sz" found from /home/a becomes
        // /home/a/bin/sz.
        if (candidate[0] != '/') candidate = CurrentDirectory() + "/" + candidate;
        return candidate;
      }
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return "";
}

CommandResult SpawnAndWait(const std::string& shell, const std::string& commandText,
                           const std::string& stdoutPath) {
  CommandResult result;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  if (int error = PrepareChildSpawn(attributes, actions); error != 0) {
    result.errorNumber = error;
    return result;
  }
  KeepLineFromChild(actions);
  std::string redirect = NormalisePath(stdoutPath);
  if (!redirect.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, redirect.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0666);
  }
  pid_t pid = -1;
  int error = SpawnShellChild(pid, shell, commandText, attributes, actions);
  if (error != 0) {
    result.errorNumber = error;
    return result;
  }
  result.started = true;
  WatchedCommand command;
  command.pid = pid;
  command.endDescriptor = ChildEndDescriptor(pid);
  while (!EndIfEnded(command, -1)) {
  }
  if (command.endDescriptor >= 0) close(command.endDescriptor);
  result.exitStatus = command.exitStatus;
  return result;
}

int CommandStart(WatchedCommand& command, const std::string& shell, const std::string& commandText,
                 const std::string& stdoutPath, bool privateFiles, bool gatherErrors) {
  command = WatchedCommand{};
  ConsoleBeforeChild();
  LineBeforeChild();
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  int error = PrepareChildSpawn(attributes, actions);
  if (error == 0) KeepLineFromChild(actions);
  int pipeEnds[2] = {-1, -1};
  if (error == 0 && gatherErrors) {
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
      error = errno;
      posix_spawn_file_actions_destroy(&actions);
      posix_spawnattr_destroy(&attributes);
    } else {
      posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    }
  }
  if (error == 0) {
    std::string redirect = NormalisePath(stdoutPath);
    if (!redirect.empty()) {
      const int flags = O_WRONLY | O_CREAT | O_TRUNC | (privateFiles ? O_NOFOLLOW : 0);
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, redirect.c_str(), flags,
                                       privateFiles ? 0600 : 0666);
    }
    // The umask is the process's own; it is set around the spawn only, and
    // the program has one thread.
    const mode_t old = privateFiles ? umask(077) : 0;
    pid_t pid = -1;
    error = SpawnShellChild(pid, shell, commandText, attributes, actions);
    if (privateFiles) umask(old);
    if (error == 0) {
      command.pid = pid;
      command.endDescriptor = ChildEndDescriptor(pid);
    }
  }
  if (pipeEnds[1] >= 0) close(pipeEnds[1]);
  if (error != 0) {
    if (pipeEnds[0] >= 0) close(pipeEnds[0]);
    LineAfterChild();
    ConsoleAfterChild();
    return error;
  }
  if (pipeEnds[0] >= 0) {
    fcntl(pipeEnds[0], F_SETFL, fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);
    command.errorOutput = pipeEnds[0];
  }
  return 0;
}

void CommandWatch(WatchedCommand& command, int waitMs, std::string& errors) {
  const int64_t until = ProcessClockMs() + waitMs;
  for (;;) {
    DrainErrors(command, errors);
    if (EndIfEnded(command, 0)) {
      // What it wrote last is still in the pipe; what it left behind is
      // gone, so the pipe ends, unless a process that took a session of its
      // own holds it, which is not waited for long.
      for (const int64_t until = ProcessClockMs() + 1000; command.errorOutput >= 0;) {
        const int64_t left = until - ProcessClockMs();
        pollfd p{command.errorOutput, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        DrainErrors(command, errors);
      }
      return;
    }
    const int64_t left = until - ProcessClockMs();
    if (left <= 0) return;
    // The child's end and its error output both wake the wait at once.
    pollfd p[2] = {{command.endDescriptor, POLLIN, 0}, {command.errorOutput, POLLIN, 0}};
    if (command.endDescriptor < 0) {
      // Without a pidfd the end is looked for in short steps.
      poll(p + 1, 1, left < 20 ? static_cast<int>(left) : 20);
    } else {
      poll(p, 2, static_cast<int>(left));
    }
  }
}

void CommandStop(WatchedCommand& command, int graceMs) {
  if (command.pid < 0 || command.ended) return;
  // The tree is taken before the shell can end: its children are handed to
  // another parent then, and could no longer be found below it.
  std::vector<pid_t> tree = ChildTree(command.pid);
  kill(-command.pid, SIGTERM);
  for (pid_t pid : tree) kill(pid, SIGTERM);
  auto allGone = [&] {
    if (!EndIfEnded(command, 0)) return false;
    for (pid_t pid : tree) {
      if (kill(pid, 0) == 0) return false;
    }
    return true;
  };
  for (int waited = 0; waited < graceMs && !allGone(); waited += 50) {
    // The shell's end wakes the wait; what it started is looked at in steps.
    pollfd p{command.endDescriptor, POLLIN, 0};
    poll(&p, command.endDescriptor >= 0 && !command.ended ? 1 : 0, 50);
  }
  if (!command.ended) {
    for (pid_t pid : ChildTree(command.pid)) tree.push_back(pid);
    kill(-command.pid, SIGKILL);
  }
  for (pid_t pid : tree) kill(pid, SIGKILL);
  if (!command.ended) {
    EndChildSession(command.pid);
    ReapIfEnded(command, 0);
  }
}

void CommandFinish(WatchedCommand& command) {
  if (command.endDescriptor >= 0) {
    close(command.endDescriptor);
    command.endDescriptor = -1;
  }
  if (command.errorOutput >= 0) {
    close(command.errorOutput);
    command.errorOutput = -1;
  }
  LineAfterChild();
  ConsoleAfterChild();
}

int ChildLineDescriptor(int lineFd) { return lineFd >= 0 && lineFd <= 9 ? lineFd : 3; }
