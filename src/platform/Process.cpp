// Programs run through the command processor and waited for.
#include "platform/Process.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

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

// Every process below `root`, read from /proc: the shell's children (a
// transfer program) and theirs.
std::vector<pid_t> Descendants(pid_t root) {
  // One pass over /proc collects (pid, parent) pairs, and the tree is then walked in memory. A
  // process started after the pass is not in the result.
  std::vector<std::pair<pid_t, pid_t>> parents;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(e->d_name, &end, 10);
      // Entries such as "self" convert to 0 and are skipped; a name with anything after its digits
      // fails the end test.
      if (pid <= 0 || *end != '\0') continue;
      char path[64];
      std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
      int fd = open(path, O_RDONLY | O_CLOEXEC);
      // A process can end between the directory read and this open, so a failure here just skips
      // it.
      if (fd < 0) continue;
      char buffer[512];
      ssize_t got = read(fd, buffer, sizeof buffer - 1);
      close(fd);
      if (got <= 0) continue;
      buffer[got] = '\0';
      // "pid (name) state ppid ...": the name may hold blanks and brackets.
      const char* close = std::strrchr(buffer, ')');
      if (!close) continue;
      char state = 0;
      long ppid = 0;
      // Reading starts after the last bracket: "12 (a) b) S 7 ..." leaves " S 7 ...", so the
      // parent is 7.
      if (std::sscanf(close + 1, " %c %ld", &state, &ppid) != 2) continue;
      parents.emplace_back(static_cast<pid_t>(pid), static_cast<pid_t>(ppid));
    }
    closedir(proc);
  }
  std::vector<pid_t> found;
  // With root 10 and pairs (11,10) and (12,11), 11 is found first and then 12 through it. The root
  // itself is not in the result.
  std::vector<pid_t> frontier{root};
  while (!frontier.empty()) {
    const pid_t parent = frontier.back();
    frontier.pop_back();
    for (const auto& [pid, ppid] : parents) {
      if (ppid == parent) {
        found.push_back(pid);
        frontier.push_back(pid);
      }
    }
  }
  return found;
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

}  // namespace

// Reads until nothing is waiting, so the descriptor must be non-blocking or this would hold the
// caller until end of file. At end of file it is closed and set to -1 through the reference, which
// makes later calls do nothing.
void DrainChildErrors(int& fd, std::string& errors) {
  if (fd < 0) return;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      errors.append(buffer, static_cast<size_t>(got));
      for (ssize_t done = 0; done < got;) {
        ssize_t w = write(STDERR_FILENO, buffer + done, static_cast<size_t>(got - done));
        if (w < 0 && errno == EINTR) continue;
        // When our own standard error refuses the bytes, the rest of this chunk is not echoed, but
        // errors already holds all of it.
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

// After a non-zero return nothing is left to destroy. After 0 the caller owns both objects until
// SpawnShellChild, or its own error path, destroys them.
int PrepareChildSpawn(posix_spawnattr_t& attributes, posix_spawn_file_actions_t& actions, short extraFlags) {
  if (posix_spawnattr_init(&attributes) != 0) return ENOMEM;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    posix_spawnattr_destroy(&attributes);
    return ENOMEM;
  }
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  // Ignored signals and the signal mask survive exec, so SIGPIPE is put back to its default and
  // the mask emptied for the child.
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes,
                           static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | extraFlags));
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
  if (int error = PrepareChildSpawn(attributes, actions, 0); error != 0) {
    result.errorNumber = error;
    return result;
  }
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
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, 0);
    if (r == pid) break;
    if (r < 0 && errno == EINTR) continue;
    // The child cannot be waited for (someone else reaped it): no status.
    result.exitStatus = -1;
    return result;
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitStatus = 128 + WTERMSIG(status);
  }
  return result;
}

CommandResult RunCommand(const std::string& shell, const std::string& commandText,
                         const std::string& stdoutPath) {
  // The console is handed over before the line, and they are taken back in the reverse order.
  ConsoleBeforeChild();
  LineBeforeChild();
  CommandResult result = SpawnAndWait(shell, commandText, stdoutPath);
  LineAfterChild();
  ConsoleAfterChild();
  return result;
}

int CommandStart(WatchedCommand& command, const std::string& shell, const std::string& commandText,
                 const std::string& stdoutPath, bool privateFiles, bool gatherErrors) {
  // The reset forgets an earlier pid and pipe without closing anything, so a previous command must
  // be finished before its struct is used again.
  command = WatchedCommand{};
  ConsoleBeforeChild();
  LineBeforeChild();
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  int error = PrepareChildSpawn(attributes, actions, 0);
  int pipeEnds[2] = {-1, -1};
  if (error == 0 && gatherErrors) {
    // Close-on-exec keeps both original ends out of the child; the copy that dup2 makes on
    // standard error stays open there.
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
    if (error == 0) command.pid = pid;
  }
  // Our copy of the write end has to go, or the pipe would never report end of file after the
  // child's side closes.
  if (pipeEnds[1] >= 0) close(pipeEnds[1]);
  if (error != 0) {
    if (pipeEnds[0] >= 0) close(pipeEnds[0]);
    LineAfterChild();
    ConsoleAfterChild();
    return error;
  }
  if (pipeEnds[0] >= 0) {
    // Only our reading end becomes non-blocking, as DrainChildErrors needs; the child's standard
    // error still blocks normally.
    fcntl(pipeEnds[0], F_SETFL, fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);
    command.errorOutput = pipeEnds[0];
  }
  return 0;
}

void CommandWatch(WatchedCommand& command, int waitMs, std::string& errors) {
  constexpr int kStepMs = 20;
  for (int waited = 0;;) {
    DrainErrors(command, errors);
    // The second drain picks up what the child wrote between the first drain and its end.
    if (ReapIfEnded(command, WNOHANG)) {
      DrainErrors(command, errors);
      return;
    }
    if (waited >= waitMs) return;
    // A wait of 50 ms is split into steps of 20, 20 and 10; a wait of 0 makes one check and
    // returns.
    const int step = waitMs - waited < kStepMs ? waitMs - waited : kStepMs;
    if (command.errorOutput >= 0) {
      pollfd p{command.errorOutput, POLLIN, 0};
      // New output wakes this early, yet the full step is counted, so the call may return before
      // waitMs has passed. After end of file the descriptor is -1 and the sleep below is used,
      // which avoids spinning on a closed pipe.
      poll(&p, 1, step);
    } else {
      timespec pause{0, static_cast<long>(step) * 1000000};
      nanosleep(&pause, nullptr);
    }
    waited += step;
  }
}

void CommandStop(WatchedCommand& command, int graceMs) {
  if (command.pid < 0 || command.ended) return;
  // The tree is taken before the shell can end: its children are handed to
  // another parent then, and could no longer be found below it.
  std::vector<pid_t> tree = Descendants(command.pid);
  kill(command.pid, SIGTERM);
  for (pid_t pid : tree) kill(pid, SIGTERM);
  auto allGone = [&] {
    // The shell must be reaped first, then signal 0 probes each remembered process without
    // disturbing it.
    if (!ReapIfEnded(command, WNOHANG)) return false;
    for (pid_t pid : tree) {
      if (kill(pid, 0) == 0) return false;
    }
    return true;
  };
  // The grace time is rounded up to whole pauses: 120 ms allows three of them, 150 ms in all.
  for (int waited = 0; waited < graceMs && !allGone(); waited += 50) {
    timespec pause{0, 50 * 1000000};
    nanosleep(&pause, nullptr);
  }
  if (!command.ended) {
    // Processes started since the first look are added while the shell still lives to be their
    // ancestor. Some pids may then be listed twice, which only repeats the SIGKILL.
    for (pid_t pid : Descendants(command.pid)) tree.push_back(pid);
    kill(command.pid, SIGKILL);
  }
  for (pid_t pid : tree) kill(pid, SIGKILL);
  // This wait blocks, but the shell has either been reaped already or been sent SIGKILL, which it
  // can't catch or ignore.
  ReapIfEnded(command, 0);
}

// Error output not yet read by CommandWatch is dropped with the pipe. Not for use after a failed
// CommandStart, which has already taken the line and the console back.
void CommandFinish(WatchedCommand& command) {
  if (command.errorOutput >= 0) {
    close(command.errorOutput);
    command.errorOutput = -1;
  }
  LineAfterChild();
  ConsoleAfterChild();
}
