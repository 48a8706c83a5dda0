// Runs one program and reports its resident peaks on descriptor 3:
// "<wait status> <program's VmHWM KiB> <wait4 ru_maxrss KiB>".
//
// The benchmark process holds the sample hosts of every benchmark run
// before, and a child spawned from it starts out in (vfork) or as a copy of
// (fork) that memory: the kernel keeps that size as the child's peak even
// after it has become another program. Started from this small process
// instead, the program's peak with its children is its own.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long ReadPeakKiB(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE* status = std::fopen(path, "r");
  if (status == nullptr) return -1;
  char line[256];
  long peak = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(status);
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const pid_t pid = fork();
  if (pid < 0) return 3;
  if (pid == 0) {
    close(3);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  long programPeak = 0;
  for (int waited = 0;; ++waited) {
    const long peak = ReadPeakKiB(pid);
    if (peak > programPeak) programPeak = peak;
    rusage usage{};
    int status = 0;
    if (wait4(pid, &status, WNOHANG, &usage) == pid) {
      dprintf(3, "%d %ld %ld\n", status, programPeak, usage.ru_maxrss);
      return 0;
    }
    // Two minutes is far past any call this runs.
    if (waited == 24000) kill(pid, SIGKILL);
    usleep(5000);
  }
}
