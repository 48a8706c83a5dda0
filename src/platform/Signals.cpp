// The process's signal handlers. A handler only notes the signal; the
// operations that read the notes run in the ordinary flow of the call.
#include "platform/Signals.h"

#include <signal.h>

#include <atomic>
#include <cstring>

namespace {

volatile sig_atomic_t gHangup = 0;     // SIGHUP
volatile sig_atomic_t gTerminate = 0;  // SIGTERM
volatile sig_atomic_t gResized = 1;    // the terminal's size is to be read
// SIGIO from the caller's line: something arrived or the other end went.
// Several threads may take a process's signal (a harness), hence an atomic.
std::atomic<bool> gLineStirred{true};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");
bool gLineHandlerSet = false;

constexpr int kFatalSignals[] = {SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction gPreviousAction[NSIG];
bool gFatalHandlersSet = false;
void (*volatile gFatalRestore)() = nullptr;
void (*volatile gLineRestore)() = nullptr;

void FatalSignalHandler(int sig, siginfo_t* info, void*) {
  void (*restore)() = gFatalRestore;
  if (restore != nullptr) restore();
  void (*restoreLine)() = gLineRestore;
  if (restoreLine != nullptr) restoreLine();
  sigaction(sig, &gPreviousAction[sig], nullptr);
  // A real fault repeats when the handler returns and meets the previous
  // disposition; a signal that was sent is sent again.
  bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) && info != nullptr &&
               info->si_code > 0;
  if (!fault) raise(sig);
}

void HangupHandler(int sig) {
  if (sig == SIGTERM) {
    gTerminate = 1;
  } else {
    gHangup = 1;
  }
}

void ResizeHandler(int) { gResized = 1; }

void LineSignalHandler(int) { gLineStirred.store(true); }

void CatchFatal() {
  if (gFatalHandlersSet) return;
  for (int sig : kFatalSignals) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = FatalSignalHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, &gPreviousAction[sig]);
  }
  gFatalHandlersSet = true;
}

}  // namespace

void SignalsInstall() {
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = HangupHandler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool TerminateSignalled() { return gTerminate != 0; }
bool HangupSeen() { return gHangup != 0; }
void ForgetHangup() { gHangup = 0; }

void SignalsWatchResize() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = ResizeHandler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
  gResized = 1;
}

bool TakeResize() {
  if (!gResized) return false;
  gResized = 0;
  return true;
}

bool SignalsWatchLine() {
  if (!gLineHandlerSet) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = LineSignalHandler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    gLineHandlerSet = sigaction(SIGIO, &action, nullptr) == 0;
  }
  return gLineHandlerSet;
}

bool TakeLineStirred() { return gLineStirred.exchange(false); }

void MarkLineStirred() { gLineStirred.store(true); }

void SignalsCatchFatal(void (*restore)()) {
  gFatalRestore = restore;
  CatchFatal();
}

void SignalsCatchFatalForLine(void (*restore)()) {
  gLineRestore = restore;
  CatchFatal();
}

void ResetSignals() {
  // The next catch saves the dispositions of that moment as the ones to
  // restore.
  if (gFatalHandlersSet) {
    for (int sig : kFatalSignals) sigaction(sig, &gPreviousAction[sig], nullptr);
    gFatalHandlersSet = false;
  }
  gHangup = 0;
  gTerminate = 0;
  gResized = 1;
}
