// The drawer compares the cell screen with what it drew last and sends the
// terminal only the difference (ECMA-48 cursor moves and SGR colours).
#include "platform/ScreenDrawer.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "platform/Clock.h"
#include "platform/Descriptor.h"
#include "platform/Screen.h"
#include "platform/Signals.h"
#include "platform/Text.h"

namespace {

struct DrawerRecord {
  bool draws = false;  // standard output is a terminal
  bool utf8 = false;   // the locale asks for UTF-8
  // What the terminal shows, as far as the drawer knows.
  ScreenGrid drawn;
  bool drawnValid = false;
  int termRow = -1;  // the terminal's cursor after the last draw; -1 unknown
  int termColumn = -1;
  int64_t lastDrawMs = 0;
  // The real terminal's size; rows that do not fit are left out from the
  // top, so the sysop sees the bottom of the screen, where the caller is.
  int terminalRows = kScreenRows;
  int terminalColumns = kScreenColumns;
  int viewTop = 0;         // the screen row drawn on the terminal's first row
  bool tooSmall = false;   // the terminal shows the one-line notice instead
  int cellOperations = 0;  // since the clock was last read for a periodic draw
};

DrawerRecord gDrawer;

// Read by the fatal-signal handler, so kept outside the record.
volatile sig_atomic_t gDrawing = 0;

bool LocaleIsUtf8() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string v(value);
    for (char& ch : v) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    return v.find("UTF-8") != std::string::npos || v.find("UTF8") != std::string::npos;
  }
  return false;
}

void AppendSgr(std::string& out, uint8_t attribute) {
  static const char kDigits[] = "04261537";
  out += "\x1b[0;3";
  out += kDigits[attribute & 7];
  out += ";4";
  out += kDigits[(attribute >> 4) & 7];
  if (attribute & 0x08) out += ";1";
  if (attribute & 0x80) out += ";5";
  out += 'm';
}

void AppendGlyph(std::string& out, uint8_t c) {
  // Control bytes in a cell never reach the terminal as controls: a message
  // could otherwise drive the sysop's terminal.
  if (c < 0x20) {
    out += ' ';
  } else if (c < 0x7F) {
    out += static_cast<char>(c);
  } else if (!gDrawer.utf8) {
    out += '?';
  } else if (c == 0x7F) {
    out += "\u2302";  // the house the PC shows there
  } else {
    AppendCp437AsUtf8(out, c);
  }
}

void AppendMove(std::string& out, int row, int column) {
  out += "\x1b[";
  out += std::to_string(row + 1);
  out += ';';
  out += std::to_string(column + 1);
  out += 'H';
}

// A terminal that reports no size (0 x 0) is taken to hold the screen.
void ReadTerminalSize() {
  winsize size{};
  if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    gDrawer.terminalRows = size.ws_row;
    gDrawer.terminalColumns = size.ws_col;
  } else {
    gDrawer.terminalRows = kScreenRows;
    gDrawer.terminalColumns = kScreenColumns;
  }
}

// The smallest terminal the screen is drawn on: every column and the 24 rows
// of a caller's page.
constexpr int kLeastRows = kScreenRows - 1;

bool CellIsBlank(const ScreenCell& cell) { return cell.character == ' ' && cell.attribute == 0x07; }

// The first screen row to draw: the rows down to the cursor and to the last
// row that holds anything fit on the terminal.
int ViewTop(const ScreenGrid& cells, int cursorRow, int shownRows) {
  int bottom = cursorRow;
  for (int r = kScreenRows - 1; r > bottom; --r) {
    if (!std::all_of(std::begin(cells[r]), std::end(cells[r]), CellIsBlank)) {
      bottom = r;
      break;
    }
  }
  return bottom >= shownRows ? bottom - shownRows + 1 : 0;
}

void DrawTooSmallNotice() {
  std::string notice = "Ruckpak: this console is " + std::to_string(gDrawer.terminalColumns) + "x" +
                       std::to_string(gDrawer.terminalRows) +
                       "; the call is shown on 80x24 or more. The call goes on.";
  if (notice.size() >= static_cast<size_t>(gDrawer.terminalColumns)) {
    notice.resize(static_cast<size_t>(gDrawer.terminalColumns - 1));
  }
  std::string out = "\x1b[0m\x1b[H\x1b[2J" + notice + "\r\n";
  WriteAll(1, out.data(), out.size());
}

bool GapHasAttribute(const ScreenGrid& cells, int row, int from, int to, int attribute) {
  for (int c = from; c < to; ++c) {
    if (cells[row][c].attribute != attribute) return false;
  }
  return true;
}

// Long output with no key wait still shows on the sysop's screen now and then.
// The clock is read only every kClockEvery cell operations: reading it for
// every character written cost more than the character itself.
constexpr int kClockEvery = 64;

void MaybeDraw() {
  if (!gDrawer.draws || ++gDrawer.cellOperations < kClockEvery) return;
  gDrawer.cellOperations = 0;
  if (ProcessClockMs() - gDrawer.lastDrawMs >= 100) ConsoleDraw();
}

}  // namespace

void DrawerStart(bool enabled) {
  gDrawer.draws = false;
  gDrawer.drawnValid = false;
  gDrawing = 0;
  ScreenOnChange(nullptr);
  if (!enabled) return;
  gDrawer.draws = isatty(1) == 1;
  gDrawer.utf8 = LocaleIsUtf8();
  gDrawing = gDrawer.draws ? 1 : 0;
  gDrawer.tooSmall = false;
  gDrawer.viewTop = 0;
  if (gDrawer.draws) {
    SignalsWatchResize();
    ScreenOnChange(MaybeDraw);
  }
}

void DrawerStop() {
  if (!gDrawer.draws) return;
  ConsoleDraw();
  // Below the last row drawn, whatever the terminal's size.
  int last = gDrawer.tooSmall ? gDrawer.terminalRows : std::min(gDrawer.terminalRows, kScreenRows);
  std::string leave = "\x1b[0m\x1b[" + std::to_string(last) + ";1H\r\n";
  WriteAll(1, leave.data(), leave.size());
  gDrawer.draws = false;
  gDrawing = 0;
}

void DrawerDrop() {
  gDrawer.draws = false;
  gDrawing = 0;
}

bool DrawerDraws() { return gDrawer.draws; }

void DrawerLeaveFromSignal() {
  if (gDrawing) {
    static const char kLeave[] = "\x1b[0m\r\n";
    ssize_t ignored = write(1, kLeave, sizeof kLeave - 1);
    (void)ignored;
  }
}

void ResetDrawer() {
  gDrawer = DrawerRecord{};
  gDrawing = 0;
  ScreenOnChange(nullptr);
}

void ConsoleDraw() {
  if (!gDrawer.draws) return;
  if (TakeResize()) {
    ReadTerminalSize();
    gDrawer.drawnValid = false;
  }
  if (gDrawer.terminalColumns < kScreenColumns || gDrawer.terminalRows < kLeastRows) {
    // A garbled screen helps nobody: one line says why nothing is drawn.
    if (!gDrawer.tooSmall || !gDrawer.drawnValid) DrawTooSmallNotice();
    gDrawer.tooSmall = true;
    gDrawer.drawnValid = true;
    gDrawer.lastDrawMs = ProcessClockMs();
    return;
  }
  if (gDrawer.tooSmall) {
    gDrawer.tooSmall = false;
    gDrawer.drawnValid = false;
  }
  const ScreenGrid& cells = ScreenCells();
  int cursorRow = 0;
  int cursorColumn = 0;
  ScreenGetCursor(cursorRow, cursorColumn);
  const int top = ViewTop(cells, cursorRow, std::min(gDrawer.terminalRows, kScreenRows));
  if (top != gDrawer.viewTop) {
    // Every row shown moves to another row of the terminal.
    gDrawer.viewTop = top;
    gDrawer.drawnValid = false;
  }
  std::string out;
  int& termRow = gDrawer.termRow;
  int& termColumn = gDrawer.termColumn;
  int termAttribute = -1;
  if (!gDrawer.drawnValid) {
    termRow = -1;
    termColumn = -1;
    out += "\x1b[0m\x1b[H\x1b[2J";
    // A cleared terminal shows its own default colours, not 0x07: every cell
    // that is not a plain blank is drawn.
    for (auto& row : gDrawer.drawn)
      for (auto& cell : row) cell = ScreenCell{' ', 0xFF};
    gDrawer.drawnValid = true;
  }
  for (int r = top; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      const ScreenCell& cell = cells[r][c];
      ScreenCell& was = gDrawer.drawn[r][c];
      bool blankOnCleared =
          was.attribute == 0xFF && was.character == ' ' && cell.character == ' ' && cell.attribute == 0x07;
      if (blankOnCleared || (cell.character == was.character && cell.attribute == was.attribute)) continue;
      if (termRow == r && termColumn < c && c - termColumn <= 8 &&
          GapHasAttribute(cells, r, termColumn, c, termAttribute)) {
        // A short gap costs less as its own characters than as a cursor move.
        for (int g = termColumn; g < c; ++g) {
          AppendGlyph(out, cells[r][g].character);
          gDrawer.drawn[r][g] = cells[r][g];
        }
      } else if (termRow != r || termColumn != c) {
        AppendMove(out, r - top, c);
      }
      if (termAttribute != cell.attribute) {
        AppendSgr(out, cell.attribute);
        termAttribute = cell.attribute;
      }
      AppendGlyph(out, cell.character);
      was = cell;
      termRow = r;
      termColumn = c + 1;
      if (termColumn >= kScreenColumns) termRow = -1;  // the terminal's pending wrap is not relied on
    }
  }
  if (termRow != cursorRow || termColumn != cursorColumn) {
    // A cursor above the rows shown waits on the first of them.
    AppendMove(out, std::max(cursorRow - top, 0), cursorColumn);
    termRow = cursorRow >= top ? cursorRow : -1;
    termColumn = cursorColumn;
  }
  if (!out.empty()) WriteAll(1, out.data(), out.size());
  gDrawer.lastDrawMs = ProcessClockMs();
}

void ConsoleRedrawAll() {
  gDrawer.drawnValid = false;
  ConsoleDraw();
}
