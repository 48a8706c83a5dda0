// The local console: an in-memory 80 x 25 cell screen with a cursor, drawn on
// the terminal as the difference from what was drawn last, and the keyboard.
#pragma once

#include <cstdint>
#include <string>

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct ScreenCell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
};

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

// Cell operations (the video services of the door layer).
void ScreenWriteCells(int row, int column, uint8_t character, uint8_t attribute, int count);
// Characters of one attribute side by side, as many cell writes would put them.
void ScreenWriteText(int row, int column, const uint8_t* text, size_t count, uint8_t attribute);
void ScreenScrollUp(int top, int bottom, int lines, uint8_t character, uint8_t attribute);
void ScreenGetCursor(int& row, int& column);
void ScreenSetCursor(int row, int column);
ScreenCell ScreenCellAt(int row, int column);
std::string ScreenRowText(int row);  // 80 characters, for tests

// Sends what changed since the last draw (no-op when not drawing).
void ConsoleDraw();
void ConsoleRedrawAll();
// Plain text for standard output when it is not drawn on (usage text, port
// reports, "Command line: ..."). Returns false when nothing was written.
void ConsoleWriteStdout(const std::string& text);
// A line for the sysop on standard error, written only when the console is
// not a terminal (a host script's output goes to files) and standard error
// is not the caller's line `lineFd` (-1: no line).
void ConsoleWriteStderr(const std::string& text, int lineFd);

// Keyboard. Keys come in the PC's two-key form for cursor and function keys
// (0 then the scan code); Backspace 0x7F becomes 0x08.
bool KeyboardPeek();
int KeyboardRead();    // the next key byte, -1 when none
bool KeyboardEnded();  // standard input is not a terminal and reached its end
// The descriptor keys are read from, to wait on; -1 when there is none (no
// console, the keyboard handed to a child, its input ended or closed).
int KeyboardDescriptor();

// Standard error, for what the sysop must learn even when the log cannot be
// written. Nothing when standard input and output are the caller's line.
void ConsoleWriteStderr(const std::string& text);

// Around a child process: keyboard settings back, pending drawing out.
void ConsoleBeforeChild();
void ConsoleAfterChild();

// SIGHUP / SIGTERM seen (the line is gone).
void SignalsInstall();
bool HangupSignalled();
// With `on`, a SIGHUP that finds the console's terminal hung up is the
// console going away, not the line: the console is dropped (nothing drawn or
// read from then on) and HangupSignalled does not report it. For a caller
// on a line of its own; SIGTERM always counts.
void ConsoleSurvivesHangup(bool on);
