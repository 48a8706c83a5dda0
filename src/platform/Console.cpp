// The local console on a Linux terminal: the 80 x 25 cell screen that the
// door layer writes to, the drawer that sends the terminal the difference
// from what it drew last, the keyboard on standard input, and the signals
// that end a call or the process.
#include "platform/Console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>

#include "platform/Clock.h"
#include "platform/Descriptor.h"
#include "platform/Text.h"

namespace {

// ---------------------------------------------------------------------------
// State

struct ConsoleRecord {
  bool started = false;
  bool enabled = false;  // false: the line is standard input or output
  bool draws = false;    // standard output is a terminal
  bool utf8 = false;     // the locale asks for UTF-8
  bool keyboardIsTerminal = false;
  bool inputEnded = false;  // standard input reached its end (a terminal: it was closed)
  ScreenCell cells[kScreenRows][kScreenColumns];
  int row = 0;
  int column = 0;
  // What the terminal shows, as far as the drawer knows.
  ScreenCell drawn[kScreenRows][kScreenColumns];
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
  std::string keys;        // translated keys not yet read
  size_t keyPos = 0;
  std::string rawInput;  // terminal bytes not yet translated
  // The last byte taken from the keyboard was CR: an LF or NUL right after
  // it is the rest of the same Enter, not a key of its own.
  bool afterCr = false;
};

ConsoleRecord gConsole;

// Read by the signal handlers, so kept outside the record.
volatile sig_atomic_t gHangup = 0;     // SIGHUP
volatile sig_atomic_t gTerminate = 0;  // SIGTERM
volatile sig_atomic_t gKeyboardRaw = 0;
volatile sig_atomic_t gDrawing = 0;
volatile sig_atomic_t gResized = 1;  // the terminal's size is to be read
termios gSavedTermios;
bool gExitHookSet = false;

constexpr int kFatalSignals[] = {SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction gPreviousAction[NSIG];
bool gFatalHandlersSet = false;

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

void ClearCells(ScreenCell (&cells)[kScreenRows][kScreenColumns]) {
  for (auto& row : cells)
    for (auto& cell : row) cell = ScreenCell{};
}

// ---------------------------------------------------------------------------
// Keyboard settings and signals

void RestoreKeyboardSettings() {
  if (gKeyboardRaw) {
    tcsetattr(0, TCSANOW, &gSavedTermios);
    gKeyboardRaw = 0;
  }
}

void ApplyRawKeyboard() {
  termios raw = gSavedTermios;
  // No echo, no line editing, no signal keys (Ctrl-C is a key that stops a
  // display), no flow control, no CR translation. Output processing stays,
  // so that error reports on standard error still read as lines.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
  raw.c_cflag |= CS8;
  // A read returns at once with what has arrived: the keyboard never blocks.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSANOW, &raw) == 0) gKeyboardRaw = 1;
}

void FatalSignalHandler(int sig, siginfo_t* info, void*) {
  if (gKeyboardRaw) tcsetattr(0, TCSANOW, &gSavedTermios);
  gKeyboardRaw = 0;
  if (gDrawing) {
    static const char kLeave[] = "\x1b[0m\r\n";
    ssize_t ignored = write(1, kLeave, sizeof kLeave - 1);
    (void)ignored;
  }
  sigaction(sig, &gPreviousAction[sig], nullptr);
  // A real fault repeats when the handler returns and meets the previous
  // disposition; a signal that was sent is sent again.
  bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) && info != nullptr &&
               info->si_code > 0;
  if (!fault) raise(sig);
}

void InstallFatalHandlers() {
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

void AtExitRestore() { ConsoleStop(); }

void HangupHandler(int sig) {
  if (sig == SIGTERM) {
    gTerminate = 1;
  } else {
    gHangup = 1;
  }
}

// A SIGHUP may come from the console's own terminal going away (the sysop
// closed the window) instead of from the caller's line.
bool gConsoleHangupSurvived = false;

// The console's terminal has hung up: its other end is closed.
bool ConsoleTerminalHungUp() {
  if (!gConsole.started || !gConsole.enabled) return false;
  for (int fd : {0, 1}) {
    if (fd == 0 && !gConsole.keyboardIsTerminal) continue;
    if (fd == 1 && !gConsole.draws) continue;
    pollfd p{fd, 0, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) return true;
  }
  return false;
}

// No console from here on: nothing drawn, no key read, no line written to
// standard output. The terminal is gone, so its settings are not put back.
void ConsoleDrop() {
  gConsole.draws = false;
  gDrawing = 0;
  gKeyboardRaw = 0;
  gConsole.enabled = false;
}

void ResizeHandler(int) { gResized = 1; }

void InstallResizeHandler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = ResizeHandler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
}

// ---------------------------------------------------------------------------
// Drawing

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
  } else if (!gConsole.utf8) {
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
    gConsole.terminalRows = size.ws_row;
    gConsole.terminalColumns = size.ws_col;
  } else {
    gConsole.terminalRows = kScreenRows;
    gConsole.terminalColumns = kScreenColumns;
  }
}

// The smallest terminal the screen is drawn on: every column and the 24 rows
// of a caller's page.
constexpr int kLeastRows = kScreenRows - 1;

bool CellIsBlank(const ScreenCell& cell) { return cell.character == ' ' && cell.attribute == 0x07; }

// The first screen row to draw: the rows down to the cursor and to the last
// row that holds anything fit on the terminal.
int ViewTop(int shownRows) {
  int bottom = gConsole.row;
  for (int r = kScreenRows - 1; r > bottom; --r) {
    if (!std::all_of(std::begin(gConsole.cells[r]), std::end(gConsole.cells[r]), CellIsBlank)) {
      bottom = r;
      break;
    }
  }
  return bottom >= shownRows ? bottom - shownRows + 1 : 0;
}

void DrawTooSmallNotice() {
  std::string notice = "Ruckpak: this console is " + std::to_string(gConsole.terminalColumns) + "x" +
                       std::to_string(gConsole.terminalRows) +
                       "; the call is shown on 80x24 or more. The call goes on.";
  if (notice.size() >= static_cast<size_t>(gConsole.terminalColumns)) {
    notice.resize(static_cast<size_t>(gConsole.terminalColumns - 1));
  }
  std::string out = "\x1b[0m\x1b[H\x1b[2J" + notice + "\r\n";
  WriteAll(1, out.data(), out.size());
}

bool GapHasAttribute(int row, int from, int to, int attribute) {
  for (int c = from; c < to; ++c) {
    if (gConsole.cells[row][c].attribute != attribute) return false;
  }
  return true;
}

// Long output with no key wait still shows on the sysop's screen now and then.
// The clock is read only every kClockEvery cell operations: reading it for
// every character written cost more than the character itself.
constexpr int kClockEvery = 64;

void MaybeDraw() {
  if (!gConsole.draws || ++gConsole.cellOperations < kClockEvery) return;
  gConsole.cellOperations = 0;
  if (ProcessClockMs() - gConsole.lastDrawMs >= 100) ConsoleDraw();
}

// ---------------------------------------------------------------------------
// Key translation (terminal input only)

void PushExtended(uint8_t scan) {
  gConsole.keys += '\0';
  gConsole.keys += static_cast<char>(scan);
}

// Length of the escape sequence at the start of s; 0 while it is incomplete.
size_t SequenceLength(const std::string& s) {
  if (s.size() < 2) return 0;
  if (s[1] == 'O') return s.size() >= 3 ? 3 : 0;
  if (s[1] != '[') return 1;  // a bare ESC, the next byte is a key of its own
  if (s.size() >= 3 && s[2] == '[') return s.size() >= 4 ? 4 : 0;  // Linux console F1-F5
  for (size_t i = 2; i < s.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(s[i]);
    if (ch >= 0x40 && ch <= 0x7E) return i + 1;
    if (ch < 0x20 || ch > 0x7E || i >= 16) return i;  // malformed: dropped up to here
  }
  return 0;
}

void TranslateSequence(const std::string& seq) {
  if (seq.size() == 1) {
    gConsole.keys += '\x1b';
    return;
  }
  char final = seq.back();
  if (seq[1] == '[' && seq[2] == '[') {
    if (final >= 'A' && final <= 'E') PushExtended(static_cast<uint8_t>(0x3B + (final - 'A')));
    return;
  }
  if (seq[1] == 'O' || final != '~') {
    // Modifier parameters (ESC[1;5A) do not change which key it is.
    switch (final) {
      case 'A':
        return PushExtended('H');
      case 'B':
        return PushExtended('P');
      case 'C':
        return PushExtended('M');
      case 'D':
        return PushExtended('K');
      case 'H':
        return PushExtended('G');
      case 'F':
        return PushExtended('O');
      case 'P':
      case 'Q':
      case 'R':
      case 'S':
        return PushExtended(static_cast<uint8_t>(0x3B + (final - 'P')));
      default:
        return;
    }
  }
  int n = 0;
  for (size_t i = 2; i < seq.size() && seq[i] >= '0' && seq[i] <= '9'; ++i) n = n * 10 + (seq[i] - '0');
  switch (n) {
    case 1:
    case 7:
      return PushExtended('G');
    case 2:
      return PushExtended('R');
    case 3:
      return PushExtended('S');
    case 4:
    case 8:
      return PushExtended('O');
    case 5:
      return PushExtended('I');
    case 6:
      return PushExtended('Q');
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return PushExtended(static_cast<uint8_t>(0x3B + n - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return PushExtended(static_cast<uint8_t>(0x40 + n - 17));
    default:
      return;
  }
}

void AppendKey(unsigned char c) {
  bool enterTail = gConsole.afterCr && (c == '\n' || c == 0);
  gConsole.afterCr = c == '\r';
  if (!enterTail) gConsole.keys += static_cast<char>(c);
}

bool ReadTerminalBytes(int waitMs) {
  if (waitMs > 0) {
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return false;
  }
  char buffer[256];
  ssize_t n = read(0, buffer, sizeof buffer);
  // A terminal that reads as ended has been closed: no key will come.
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
    gConsole.inputEnded = true;
  if (n <= 0) return false;
  gConsole.rawInput.append(buffer, static_cast<size_t>(n));
  return true;
}

void TranslateTerminalInput() {
  std::string& raw = gConsole.rawInput;
  while (!raw.empty()) {
    unsigned char c = static_cast<unsigned char>(raw[0]);
    if (c != 0x1B) {
      AppendKey(c == 0x7F ? 0x08 : c);
      raw.erase(0, 1);
      continue;
    }
    gConsole.afterCr = false;
    size_t length = SequenceLength(raw);
    // The rest of a key's sequence follows within a few milliseconds; an ESC
    // alone for 50 ms is the ESC key.
    while (length == 0 && ReadTerminalBytes(50)) length = SequenceLength(raw);
    if (length == 0) {
      if (raw.size() == 1) gConsole.keys += '\x1b';
      raw.clear();
      return;
    }
    TranslateSequence(raw.substr(0, length));
    raw.erase(0, length);
  }
}

void FillKeys() {
  if (!gConsole.started || !gConsole.enabled) return;
  if (gConsole.keyPos >= gConsole.keys.size()) {
    gConsole.keys.clear();
    gConsole.keyPos = 0;
  }
  if (gConsole.keyboardIsTerminal) {
    if (!gKeyboardRaw) return;  // handed to a child
    while (ReadTerminalBytes(0)) {
    }
    TranslateTerminalInput();
    return;
  }
  if (gConsole.inputEnded) return;
  pollfd p{0, POLLIN, 0};
  int ready = poll(&p, 1, 0);
  if (ready < 0 || (p.revents & POLLNVAL)) {
    if (ready >= 0 || errno != EINTR) gConsole.inputEnded = true;
    return;
  }
  if (ready == 0) return;
  char buffer[256];
  ssize_t n = read(0, buffer, sizeof buffer);
  if (n > 0) {
    for (ssize_t i = 0; i < n; ++i) AppendKey(static_cast<unsigned char>(buffer[i]));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    gConsole.inputEnded = true;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Start and stop

void ConsoleStart(bool enabled) {
  ConsoleStop();
  gConsole.started = true;
  gConsole.enabled = enabled;
  gConsole.draws = false;
  gConsole.keyboardIsTerminal = false;
  gConsole.inputEnded = false;
  gConsole.keys.clear();
  gConsole.keyPos = 0;
  gConsole.rawInput.clear();
  gConsole.afterCr = false;
  ClearCells(gConsole.cells);
  gConsole.row = 0;
  gConsole.column = 0;
  gConsole.drawnValid = false;
  gDrawing = 0;
  if (!enabled) return;
  gConsole.draws = isatty(1) == 1;
  gConsole.utf8 = LocaleIsUtf8();
  gDrawing = gConsole.draws ? 1 : 0;
  gConsole.tooSmall = false;
  gConsole.viewTop = 0;
  if (gConsole.draws) {
    InstallResizeHandler();
    gResized = 1;
  }
  gConsole.keyboardIsTerminal = isatty(0) == 1;
  if (gConsole.keyboardIsTerminal && tcgetattr(0, &gSavedTermios) == 0) {
    InstallFatalHandlers();
    ApplyRawKeyboard();
  }
  if (!gExitHookSet) {
    std::atexit(AtExitRestore);
    gExitHookSet = true;
  }
}

void ConsoleStop() {
  if (gConsole.started && gConsole.enabled && gConsole.draws) {
    ConsoleDraw();
    // Below the last row drawn, whatever the terminal's size.
    int last = gConsole.tooSmall ? gConsole.terminalRows : std::min(gConsole.terminalRows, kScreenRows);
    std::string leave = "\x1b[0m\x1b[" + std::to_string(last) + ";1H\r\n";
    WriteAll(1, leave.data(), leave.size());
    gConsole.draws = false;
    gDrawing = 0;
  }
  RestoreKeyboardSettings();
}

bool ConsoleEnabled() { return gConsole.started && gConsole.enabled; }
bool ConsoleDrawsOnTerminal() { return gConsole.started && gConsole.enabled && gConsole.draws; }

// ---------------------------------------------------------------------------
// Cells

void ScreenWriteCells(int row, int column, uint8_t character, uint8_t attribute, int count) {
  if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns) return;
  // Like the video service: the run continues on the following rows and ends
  // with the screen.
  int index = row * kScreenColumns + column;
  for (int i = 0; i < count && index < kScreenRows * kScreenColumns; ++i, ++index) {
    gConsole.cells[index / kScreenColumns][index % kScreenColumns] = ScreenCell{character, attribute};
  }
  MaybeDraw();
}

void ScreenWriteText(int row, int column, const uint8_t* text, size_t count, uint8_t attribute) {
  if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns) return;
  int index = row * kScreenColumns + column;
  for (size_t i = 0; i < count && index < kScreenRows * kScreenColumns; ++i, ++index) {
    gConsole.cells[index / kScreenColumns][index % kScreenColumns] = ScreenCell{text[i], attribute};
  }
  MaybeDraw();
}

void ScreenScrollUp(int top, int bottom, int lines, uint8_t character, uint8_t attribute) {
  if (top < 0) top = 0;
  if (bottom >= kScreenRows) bottom = kScreenRows - 1;
  if (top > bottom || lines <= 0) return;
  int height = bottom - top + 1;
  if (lines > height) lines = height;
  // Whole rows move up; the rows that open at the bottom are blanked.
  for (int r = top; r + lines <= bottom; ++r) {
    std::copy(std::begin(gConsole.cells[r + lines]), std::end(gConsole.cells[r + lines]),
              std::begin(gConsole.cells[r]));
  }
  for (int r = bottom - lines + 1; r <= bottom; ++r) {
    std::fill(std::begin(gConsole.cells[r]), std::end(gConsole.cells[r]), ScreenCell{character, attribute});
  }
  MaybeDraw();
}

void ScreenGetCursor(int& row, int& column) {
  row = gConsole.row;
  column = gConsole.column;
}

void ScreenSetCursor(int row, int column) {
  gConsole.row = row < 0 ? 0 : row >= kScreenRows ? kScreenRows - 1 : row;
  gConsole.column = column < 0 ? 0 : column >= kScreenColumns ? kScreenColumns - 1 : column;
}

ScreenCell ScreenCellAt(int row, int column) {
  if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns) return ScreenCell{};
  return gConsole.cells[row][column];
}

std::string ScreenRowText(int row) {
  std::string text;
  for (int c = 0; c < kScreenColumns; ++c) text += static_cast<char>(ScreenCellAt(row, c).character);
  return text;
}

// ---------------------------------------------------------------------------
// Drawer

void ConsoleDraw() {
  if (!ConsoleDrawsOnTerminal()) return;
  if (gResized) {
    gResized = 0;
    ReadTerminalSize();
    gConsole.drawnValid = false;
  }
  if (gConsole.terminalColumns < kScreenColumns || gConsole.terminalRows < kLeastRows) {
    // A garbled screen helps nobody: one line says why nothing is drawn.
    if (!gConsole.tooSmall || !gConsole.drawnValid) DrawTooSmallNotice();
    gConsole.tooSmall = true;
    gConsole.drawnValid = true;
    gConsole.lastDrawMs = ProcessClockMs();
    return;
  }
  if (gConsole.tooSmall) {
    gConsole.tooSmall = false;
    gConsole.drawnValid = false;
  }
  const int top = ViewTop(std::min(gConsole.terminalRows, kScreenRows));
  if (top != gConsole.viewTop) {
    // Every row shown moves to another row of the terminal.
    gConsole.viewTop = top;
    gConsole.drawnValid = false;
  }
  std::string out;
  int& termRow = gConsole.termRow;
  int& termColumn = gConsole.termColumn;
  int termAttribute = -1;
  if (!gConsole.drawnValid) {
    termRow = -1;
    termColumn = -1;
    out += "\x1b[0m\x1b[H\x1b[2J";
    ClearCells(gConsole.drawn);
    // A cleared terminal shows its own default colours, not 0x07: every cell
    // that is not a plain blank is drawn.
    for (auto& row : gConsole.drawn)
      for (auto& cell : row) cell.attribute = 0xFF;
    gConsole.drawnValid = true;
  }
  for (int r = top; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      const ScreenCell& cell = gConsole.cells[r][c];
      ScreenCell& was = gConsole.drawn[r][c];
      bool blankOnCleared =
          was.attribute == 0xFF && was.character == ' ' && cell.character == ' ' && cell.attribute == 0x07;
      if (blankOnCleared || (cell.character == was.character && cell.attribute == was.attribute)) continue;
      if (termRow == r && termColumn < c && c - termColumn <= 8 &&
          GapHasAttribute(r, termColumn, c, termAttribute)) {
        // A short gap costs less as its own characters than as a cursor move.
        for (int g = termColumn; g < c; ++g) {
          AppendGlyph(out, gConsole.cells[r][g].character);
          gConsole.drawn[r][g] = gConsole.cells[r][g];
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
  if (termRow != gConsole.row || termColumn != gConsole.column) {
    // A cursor above the rows shown waits on the first of them.
    AppendMove(out, std::max(gConsole.row - top, 0), gConsole.column);
    termRow = gConsole.row >= top ? gConsole.row : -1;
    termColumn = gConsole.column;
  }
  if (!out.empty()) WriteAll(1, out.data(), out.size());
  gConsole.lastDrawMs = ProcessClockMs();
}

void ConsoleRedrawAll() {
  gConsole.drawnValid = false;
  ConsoleDraw();
}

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

// ---------------------------------------------------------------------------
// Keyboard

bool KeyboardPeek() {
  if (gConsole.keyPos >= gConsole.keys.size()) FillKeys();
  return gConsole.keyPos < gConsole.keys.size();
}

int KeyboardRead() {
  if (!KeyboardPeek()) return -1;
  return static_cast<unsigned char>(gConsole.keys[gConsole.keyPos++]);
}

int KeyboardDescriptor() {
  if (!gConsole.started || !gConsole.enabled || gConsole.inputEnded) return -1;
  if (gConsole.keyboardIsTerminal && !gKeyboardRaw) return -1;  // handed to a child
  return 0;
}

bool KeyboardEnded() {
  return gConsole.started && gConsole.enabled && !gConsole.keyboardIsTerminal && gConsole.inputEnded &&
         gConsole.keyPos >= gConsole.keys.size();
}

void ConsoleBeforeChild() {
  ConsoleDraw();
  RestoreKeyboardSettings();
}

void ConsoleAfterChild() {
  if (gConsole.started && gConsole.enabled && gConsole.keyboardIsTerminal) ApplyRawKeyboard();
  ConsoleRedrawAll();
}

// ---------------------------------------------------------------------------
// Signals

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

void ConsoleSurvivesHangup(bool on) { gConsoleHangupSurvived = on; }

bool HangupSignalled() {
  if (gTerminate) return true;
  if (!gHangup) return false;
  if (gConsoleHangupSurvived && ConsoleTerminalHungUp()) {
    ConsoleDrop();
    gHangup = 0;
    return false;
  }
  return true;
}

void ResetConsole() {
  ConsoleStop();
  // The fatal-signal handlers go too, so the next start saves the
  // dispositions of that moment as the ones to restore.
  if (gFatalHandlersSet) {
    for (int sig : kFatalSignals) sigaction(sig, &gPreviousAction[sig], nullptr);
    gFatalHandlersSet = false;
  }
  gConsole = ConsoleRecord{};
  gDrawing = 0;
  gHangup = 0;
  gTerminate = 0;
  gResized = 1;
  gConsoleHangupSurvived = false;
}
