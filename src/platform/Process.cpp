// Programs run through the command processor and waited for.
#include "platform/Process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Line.h"
#include "platform/SpawnSetup.h"

extern char** environ;

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

int PrepareChildSpawn(posix_spawnattr_t& attributes, posix_spawn_file_actions_t& actions, short extraFlags) {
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
  posix_spawnattr_setflags(&attributes,
                           static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | extraFlags));
  return 0;
}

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

std::string FindProgram(const std::string& name) {
  std::string given = NormalisePath(name);
  if (given.empty()) return "";
  if (given.find('/') != std::string::npos) return IsExecutableFile(given) ? given : "";
  std::string here = CurrentDirectory() + "/" + given;
  if (IsExecutableFile(here)) return here;
  const char* pathVariable = std::getenv("PATH");
  if (!pathVariable) return "";
  std::string list = pathVariable;
  size_t start = 0;
  for (;;) {
    size_t colon = list.find(':', start);
    std::string directory =
        list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty PATH entry is the current directory, already tried.
    if (!directory.empty()) {
      if (directory.back() != '/') directory += '/';
      std::string candidate = directory + given;
      if (IsExecutableFile(candidate)) {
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
  ConsoleBeforeChild();
  LineBeforeChild();
  CommandResult result = SpawnAndWait(shell, commandText, stdoutPath);
  LineAfterChild();
  ConsoleAfterChild();
  return result;
}
