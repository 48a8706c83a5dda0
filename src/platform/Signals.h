// The signals of the process: SIGHUP and SIGTERM (the line is gone or the
// call is to end), SIGWINCH (the console's terminal changed its size), SIGIO
// (something happened on the caller's line) and the fatal signals, after
// which the terminal must not be left in raw mode.
#pragma once

// SIGPIPE ignored (a write to a gone line fails instead), SIGHUP and SIGTERM
// noted for HangupSignalled (Console.h).
void SignalsInstall();

// For the console's own modules.
bool TerminateSignalled();  // SIGTERM seen
bool HangupSeen();          // SIGHUP seen and not yet forgotten
void ForgetHangup();
// SIGWINCH noted from now on; the size counts as changed until it is taken.
void SignalsWatchResize();
// True once after each SIGWINCH (and after the watch starts).
bool TakeResize();
// SIGIO noted from now on, for the caller's line. False when the handler
// could not be set. The handler stays for the rest of the process
// (ResetSignals leaves it): SIGIO's own course would end the process, and
// one may still be on its way.
bool SignalsWatchLine();
// True once after each SIGIO or mark.
bool TakeLineStirred();
void MarkLineStirred();
// On SIGINT, SIGQUIT, SIGABRT and the faults: `restore` runs (it must be
// async-signal-safe), then the signal takes its previous course. Handlers
// already set stay as they are.
void SignalsCatchFatal(void (*restore)());
// The same for the caller's line, beside the console's restore: the host's
// descriptor must not keep the door's flags after the door is gone.
void SignalsCatchFatalForLine(void (*restore)());
// The fatal-signal handlers go (the dispositions saved when they came are
// put back) and no signal counts as seen.
void ResetSignals();
