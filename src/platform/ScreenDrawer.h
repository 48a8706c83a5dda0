// The drawer: brings the console's terminal up to the cell screen by sending
// what changed since it drew last, code page 437 as UTF-8 when the locale
// asks for it. Rows that do not fit a smaller terminal are left out from the
// top.
#pragma once

// Sends what changed since the last draw (no-op when not drawing).
void ConsoleDraw();
void ConsoleRedrawAll();

// For the console's own modules.
// `enabled` false: nothing is drawn. Otherwise the drawer draws when
// standard output is a terminal.
void DrawerStart(bool enabled);
// The last draw, then the cursor below the screen with the colours reset.
void DrawerStop();
// The terminal is gone: nothing more is drawn and nothing is sent to leave it.
void DrawerDrop();
bool DrawerDraws();
// From a fatal-signal handler: the colours reset and a new line, when drawing.
void DrawerLeaveFromSignal();
void ResetDrawer();
