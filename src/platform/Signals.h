// The signals of the process: SIGHUP and SIGTERM (the line is gone or the
// call is to end), SIGWINCH (the console's terminal changed its size) and the
// fatal signals, after which the terminal must not be left in raw mode.
#pragma once

// SIGPIPE ignored (a write to a gone line fails instead), SIGHUP and SIGTERM
// noted for HangupSignalled.
void SignalsInstall();
bool HangupSignalled();
// With `on`, a SIGHUP that finds the console's terminal hung up is the
// console going away, not the line: the console is dropped (nothing drawn or
// read from then on) and HangupSignalled does not report it. For a caller
// on a line of its own; SIGTERM always counts.
void ConsoleSurvivesHangup(bool on);

// For the console's own modules.
// SIGWINCH noted from now on; the size counts as changed until it is taken.
void SignalsWatchResize();
// True once after each SIGWINCH (and after the watch starts).
bool TakeResize();
// On SIGINT, SIGQUIT, SIGABRT and the faults: `restore` runs (it must be
// async-signal-safe), then the signal takes its previous course. Handlers
// already set stay as they are.
void SignalsCatchFatal(void (*restore)());
// Asked by HangupSignalled on a SIGHUP when the console survives hang-ups:
// true when the hang-up was the console's own terminal, which it has then
// dropped.
void SignalsOnConsoleHangup(bool (*ownHangup)());
// The fatal-signal handlers go (the dispositions saved when they came are
// put back) and no signal counts as seen.
void ResetSignals();
