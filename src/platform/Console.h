// The local console: the cell screen, the drawer that shows it on the
// terminal, the keyboard and the signals that end a call, started and
// stopped together.
#pragma once

#include <string>

#include "platform/Keyboard.h"
#include "platform/Screen.h"
#include "platform/ScreenDrawer.h"
#include "platform/Signals.h"

// Console start-up: decides whether standard output is a terminal to draw
// on and whether standard input is a terminal keyboard (raw, non-blocking).
// `enabled` false means there is no local console at all (the line is
// standard input or output).
void ConsoleStart(bool enabled);
void ConsoleStop();  // restores the keyboard and leaves the cursor below
// Back to the state before any start: stopped, the screen and the keys empty,
// no hang-up seen. For a harness that runs many starts in one process.
void ResetConsole();
bool ConsoleEnabled();
bool ConsoleDrawsOnTerminal();

// Plain text for standard output when it is not drawn on (usage text, port
// reports, "Command line: ...").
void ConsoleWriteStdout(const std::string& text);
// A line for the sysop on standard error, written only when the console is
// not a terminal (a host script's output goes to files) and standard error
// is not the caller's line `lineFd` (-1: no line).
void ConsoleWriteStderr(const std::string& text, int lineFd);
// Standard error, for what the sysop must learn even when the log cannot be
// written. Nothing when standard input and output are the caller's line.
void ConsoleWriteStderr(const std::string& text);

// SIGHUP / SIGTERM seen (the line is gone).
bool HangupSignalled();
// With `on`, a SIGHUP that finds the console's terminal hung up is the
// console going away, not the line: the console is dropped (nothing drawn or
// read from then on) and HangupSignalled does not report it. For a caller
// on a line of its own; SIGTERM always counts.
void ConsoleSurvivesHangup(bool on);

// Around a child process: keyboard settings back, pending drawing out.
void ConsoleBeforeChild();
void ConsoleAfterChild();
