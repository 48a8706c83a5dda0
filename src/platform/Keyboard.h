// The local keyboard on standard input: a terminal read raw and without
// waiting, its escape sequences turned into the PC's two-key form; other
// input (a pipe, a file) taken byte by byte.
#pragma once

// Keys come in the PC's two-key form for cursor and function keys (0 then
// the scan code); Backspace 0x7F becomes 0x08.
bool KeyboardPeek();
int KeyboardRead();    // the next key byte, -1 when none
bool KeyboardEnded();  // standard input is not a terminal and reached its end
// The descriptor keys are read from, to wait on; -1 when there is none (no
// console, the keyboard handed to a child, its input ended or closed).
int KeyboardDescriptor();

// For the console's own modules.
// `enabled` false: no key is read. True when standard input is a terminal
// whose settings were saved, to be made raw by KeyboardRaw.
bool KeyboardStart(bool enabled);
bool KeyboardIsTerminal();
// The terminal in raw mode: no echo, no line editing, no signal keys.
void KeyboardRaw();
// The saved settings back (at the end, and while a child has the terminal).
void KeyboardRestore();
// The terminal is gone: no key is read and its settings are not put back.
void KeyboardDrop();
// From a fatal-signal handler: the saved settings back, when raw.
void KeyboardRestoreFromSignal();
void ResetKeyboard();
