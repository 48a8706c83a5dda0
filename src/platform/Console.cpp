// The console as one service: its parts started, stopped and reset in the
// right order, the terminal put back at exit and on a fatal signal, and the
// console dropped when its own terminal hangs up.
#include "platform/Console.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/Descriptor.h"

namespace {

struct ConsoleRecord {
  bool started = false;
  bool enabled = false;  // false: the line is standard input or output
};

ConsoleRecord gConsole;
bool gExitHookSet = false;
// A SIGHUP may come from the console's own terminal going away (the sysop
// closed the window) instead of from the caller's line.
bool gConsoleHangupSurvived = false;

void AtExitRestore() { ConsoleStop(); }

// Async-signal-safe: the keyboard's settings back and the colours reset.
void RestoreTerminalFromSignal() {
  KeyboardRestoreFromSignal();
  DrawerLeaveFromSignal();
}

// The console's terminal has hung up: its other end is closed.
bool ConsoleTerminalHungUp() {
  if (!gConsole.started || !gConsole.enabled) return false;
  for (int fd : {0, 1}) {
    if (fd == 0 && !KeyboardIsTerminal()) continue;
    if (fd == 1 && !DrawerDraws()) continue;
    pollfd p{fd, 0, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) return true;
  }
  return false;
}

// No console from here on: nothing drawn, no key read, no line written to
// standard output. The terminal is gone, so its settings are not put back.
void ConsoleDrop() {
  DrawerDrop();
  KeyboardDrop();
  gConsole.enabled = false;
}

}  // namespace

void ConsoleStart(bool enabled) {
  ConsoleStop();
  gConsole.started = true;
  gConsole.enabled = enabled;
  const bool keyboardSaved = KeyboardStart(enabled);
  ScreenClear();
  DrawerStart(enabled);
  if (keyboardSaved) {
    SignalsCatchFatal(RestoreTerminalFromSignal);
    KeyboardRaw();
  }
  if (enabled && !gExitHookSet) {
    std::atexit(AtExitRestore);
    gExitHookSet = true;
  }
}

void ConsoleStop() {
  if (gConsole.started && gConsole.enabled) DrawerStop();
  KeyboardRestore();
}

bool ConsoleEnabled() { return gConsole.started && gConsole.enabled; }
bool ConsoleDrawsOnTerminal() { return ConsoleEnabled() && DrawerDraws(); }

void ConsoleWriteStdout(const std::string& text) {
  if (gConsole.started && !gConsole.enabled) return;
  WriteAll(1, text.data(), text.size());
}

void ConsoleWriteStderr(const std::string& text) {
  if (gConsole.started && !gConsole.enabled) return;
  WriteAll(2, text.data(), text.size());
}

void ConsoleWriteStderr(const std::string& text, int lineFd) {
  // A console on a terminal shows the sysop the message already; standard
  // error that is the caller's line must carry nothing more to the caller.
  const bool noConsole = gConsole.started && !gConsole.enabled;
  if (!noConsole && isatty(1)) return;
  struct stat error, line;
  if (fstat(2, &error) != 0) return;
  if (lineFd >= 0 && fstat(lineFd, &line) == 0 && error.st_dev == line.st_dev && error.st_ino == line.st_ino)
    return;
  WriteAll(2, text.data(), text.size());
}

void ConsoleBeforeChild() {
  ConsoleDraw();
  KeyboardRestore();
}

void ConsoleAfterChild() {
  if (ConsoleEnabled() && KeyboardIsTerminal()) KeyboardRaw();
  ConsoleRedrawAll();
}

void ConsoleSurvivesHangup(bool on) { gConsoleHangupSurvived = on; }

bool HangupSignalled() {
  if (TerminateSignalled()) return true;
  if (!HangupSeen()) return false;
  if (gConsoleHangupSurvived && ConsoleTerminalHungUp()) {
    ConsoleDrop();
    ForgetHangup();
    return false;
  }
  return true;
}

void ResetConsole() {
  ConsoleStop();
  ResetSignals();
  ResetKeyboard();
  ResetDrawer();
  ResetScreen();
  gConsole = ConsoleRecord{};
  gConsoleHangupSurvived = false;
}
