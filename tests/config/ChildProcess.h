// Runs a piece of code that ends the process (a fatal error) in a forked
// child, inside a given working directory, and gives back its exit status.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

template <typename Body>
int ExitStatusOf(const std::string& directory, Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(100);
    body();
    _exit(101);  // the body was expected not to return
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Enters a directory for one test and goes back at the end.
struct ScopedWorkingDirectory {
  std::string previous;
  explicit ScopedWorkingDirectory(const std::string& directory) {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer)) previous = buffer;
    if (chdir(directory.c_str()) != 0) previous.clear();
  }
  ~ScopedWorkingDirectory() {
    if (!previous.empty() && chdir(previous.c_str()) != 0) std::abort();
  }
};
