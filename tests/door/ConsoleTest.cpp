// The terminal console on pseudo-terminals: key sequences in the PC's
// two-key form, the keyboard's settings restored on every way out, the
// drawer's output, and the signals of a lost line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DoorTestSupport.h"

namespace {

// Holds both ends of a pseudo-terminal: tests type and read at master, and the door gets slave as
// its terminal. If a set-up step fails, slave stays -1, so users must check it before anything
// else.
struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    // The slave side can be opened only after grantpt and unlockpt have succeeded on the master.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  // Gathers output until the line falls quiet. waitMs bounds the wait for the first bytes; after
  // that a gap of 50 ms ends the read. An empty result means nothing arrived within waitMs, which
  // is how tests check that a draw sent nothing.
  std::string ReadMaster(int waitMs) {
    std::string got;
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, waitMs) > 0) {
      char buffer[4096];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
      waitMs = 50;
    }
    return got;
  }
};

struct TerminalKeyboard : LocalDoor {
  Pty pty;
  void SetUp() override {
    LocalDoor::SetUp();
    ASSERT_GE(pty.slave, 0);
    // Descriptor 0 must be the slave before ConsoleStart, which puts the terminal it finds there
    // into raw mode.
    dup2(pty.slave, 0);
    ConsoleStart(true);
  }
  // Types at the master and polls the keyboard every 10 ms. At least four rounds run, so a surplus
  // key is noticed, and at most 40, so a missing key gives a short string after about 400 ms
  // instead of a hang.
  std::string Keys(const std::string& typed, size_t expected) {
    EXPECT_EQ(write(pty.master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::string keys;
    for (int i = 0; i < 40 && (keys.size() < expected || i < 4); ++i) {
      while (KeyboardPeek()) keys += static_cast<char>(KeyboardRead());
      usleep(10 * 1000);
    }
    return keys;
  }
};

TEST_F(TerminalKeyboard, SequencesBecomePrefixZeroAndTheScanCode) {
  struct Case {
    std::string typed;
    std::string keys;
  };
  // Expected keys that begin with a zero byte carry an explicit length, since a plain literal
  // would end at that byte. An arrow with a modifier (1;5A) gives the same scan code as without,
  // an unknown sequence (99~) vanishes whole while the x after it survives, and Ctrl-C and Ctrl-S
  // arrive as ordinary bytes.
  const Case cases[] = {
      {"\x1b[A", std::string("\0H", 2)},
      {"\x1b[B", std::string("\0P", 2)},
      {"\x1b[D", std::string("\0K", 2)},
      {"\x1b[C", std::string("\0M", 2)},
      {"\x1bOA", std::string("\0H", 2)},
      {"\x1b[1;5A", std::string("\0H", 2)},
      {"\x1b[H", std::string("\0G", 2)},
      {"\x1b[F", std::string("\0O", 2)},
      {"\x1b[1~", std::string("\0G", 2)},
      {"\x1b[4~", std::string("\0O", 2)},
      {"\x1b[5~", std::string("\0I", 2)},
      {"\x1b[6~", std::string("\0Q", 2)},
      {"\x1b[2~", std::string("\0R", 2)},
      {"\x1b[3~", std::string("\0S", 2)},
      {"\x1bOP", std::string("\0\x3b", 2)},
      {"\x1b[15~", std::string("\0\x3f", 2)},
      {"\x1b[21~", std::string("\0\x44", 2)},
      {"\x1b[[A", std::string("\0\x3b", 2)},
      {"\x7f", "\x08"},
      {"\x1b", "\x1b"},
      {"a\x1b[Ab", std::string("a\0Hb", 4)},
      {"\x1b[99~x", "x"},
      {"\x03\x13", "\x03\x13"},
      {"\r", "\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    EXPECT_EQ(Keys(c.typed, c.keys.size()), c.keys);
  }
}

// The arrow comes in as 0 and then 'H'. The typed line keeps no zero but takes the 'H' as a
// letter, hence "Hx".
TEST_F(TerminalKeyboard, ArrowKeyReachesATypedLineAsItsScanCode) {
  ASSERT_EQ(write(pty.master, "\x1b[Ax\r", 5), 5);
  std::string line;
  DoorGetLine(line, 80);
  EXPECT_EQ(line, "Hx");
}

TEST_F(TerminalKeyboard, RawWhileRunningAndRestoredAfter) {
  termios t;
  ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
  // With these three flags off, keys arrive one at a time, without echo, and Ctrl-C is a byte
  // rather than a signal.
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  ConsoleStop();
  ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(ICANON | ECHO | ISIG));
}

// A process that dies of a signal, or ends through the door's own exit,
// leaves the keyboard as it found it.
TEST(TerminalKeyboardRestore, OnEveryWayOut) {
  enum class Way { Interrupt, Abort, DoorExit };
  for (Way way : {Way::Interrupt, Way::Abort, Way::DoorExit}) {
    SCOPED_TRACE(static_cast<int>(way));
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    // The child writes to this pipe once ConsoleStart has returned, so the parent never sends its
    // signal before raw mode is set.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(pty.slave, 0);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      gDoor.portInUse = false;
      // A test run started in the background of a shell ignores SIGINT, and
      // the door rightly keeps an ignored signal ignored: start from the
      // default that an interactive start gives.
      signal(SIGINT, SIG_DFL);
      ConsoleStart(true);
      // Exit codes 9 and 8 match no expected status, so a failed write or a pause that returns
      // shows up as a failure.
      if (write(ready[1], "r", 1) != 1) _exit(9);
      if (way == Way::Abort) abort();
      if (way == Way::DoorExit) DoorExit(5);
      pause();
      _exit(8);
    }
    // With the parent's write end closed, a child that dies early gives the read below an end of
    // file instead of blocking it forever.
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    termios t;
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    // Only this child is still waiting, so only here can raw mode be observed; the other two may
    // already have ended.
    if (way == Way::Interrupt) {
      EXPECT_EQ(t.c_lflag & ICANON, 0u);
      kill(child, SIGINT);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    int expected = way == Way::Interrupt ? 128 + SIGINT : way == Way::Abort ? 128 + SIGABRT : 5;
    // Folds death by signal n and a normal exit with 128 + n into one number, so either form
    // passes: SIGINT is 2 and gives 130, while DoorExit(5) gives 5.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), expected);
    // The parent's own slave descriptor keeps the terminal open, so its settings can still be read
    // after the child is gone.
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(ICANON | ECHO | ISIG));
  }
}

// Puts the console's output on a pseudo-terminal. The slave is made raw so that the terminal
// driver does not rewrite the drawer's bytes, such as LF into CR LF.
struct TerminalScreen : LocalDoor {
  Pty pty;
  int savedStdout = -1;
  void SetUp() override {
    LocalDoor::SetUp();
    ASSERT_GE(pty.slave, 0);
    termios t;
    tcgetattr(pty.slave, &t);
    cfmakeraw(&t);
    tcsetattr(pty.slave, TCSANOW, &t);
    savedStdout = dup(1);
  }
  // The console stops while descriptor 1 is still the slave; only then does the real standard
  // output return.
  void TearDown() override {
    ConsoleStop();
    dup2(savedStdout, 1);
    close(savedStdout);
    unsetenv("LC_ALL");
    LocalDoor::TearDown();
  }
  void Start(const char* locale) {
    setenv("LC_ALL", locale, 1);
    dup2(pty.slave, 1);
    ConsoleStart(true);
    ConsoleDraw();
    pty.ReadMaster(200);  // the first draw clears the terminal
  }
};

TEST_F(TerminalScreen, DrawsOnlyWhatChangedInUtf8) {
  Start("C.UTF-8");
  LocalPuts("\xc4\xb3 ok");
  ConsoleDraw();
  std::string drawn = pty.ReadMaster(500);
  // Byte 0xC4 is a horizontal line in the PC character set, U+2500, and 0xB3 is a vertical one,
  // U+2502; these are their UTF-8 forms.
  EXPECT_NE(drawn.find("\xe2\x94\x80"), std::string::npos);
  EXPECT_NE(drawn.find("\xe2\x94\x82"), std::string::npos);
  EXPECT_NE(drawn.find("ok"), std::string::npos);
  EXPECT_EQ(drawn.find('\xc4'), std::string::npos);
  ConsoleDraw();
  EXPECT_EQ(pty.ReadMaster(100), "");  // nothing changed, nothing sent
  LocalSetCursor(0, 3);
  LocalPuts("Z");
  ConsoleDraw();
  drawn = pty.ReadMaster(500);
  // Terminal positions count from 1, so row 3, column 0 is sent as 4;1.
  EXPECT_NE(drawn.find("\x1b[4;1H"), std::string::npos);
  EXPECT_NE(drawn.find('Z'), std::string::npos);
  EXPECT_EQ(drawn.find("ok"), std::string::npos);
}

// What a terminal shows after the drawer's output: cursor moves, erase and
// SGR (ignored) sequences and ASCII text, as an ECMA-48 terminal takes them.
struct TerminalModel {
  std::vector<std::string> rows;
  int row = 0, column = 0;
  explicit TerminalModel(int height = kScreenRows) : rows(static_cast<size_t>(height)) {
    for (auto& r : rows) r.assign(kScreenColumns, ' ');
  }
  void Feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      char ch = bytes[i];
      if (ch == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        // A sequence is taken to end at the first H, J or m, so a drawer that sends another kind
        // needs a new case here.
        size_t end = bytes.find_first_of("HJm", i + 2);
        ASSERT_NE(end, std::string::npos);
        std::string params = bytes.substr(i + 2, end - i - 2);
        if (bytes[end] == 'H') {
          size_t semi = params.find(';');
          // Turns positions counted from 1 into indexes: "4;1" gives row 3, column 0, and no
          // parameters give the top left corner.
          row = params.empty() ? 0 : std::stoi(params.substr(0, semi)) - 1;
          column = semi == std::string::npos ? 0 : std::stoi(params.substr(semi + 1)) - 1;
          row = std::min(row, static_cast<int>(rows.size()) - 1);  // as a terminal clamps
        } else if (bytes[end] == 'J') {
          for (auto& r : rows) r.assign(kScreenColumns, ' ');
        }
        i = end;
      } else if (ch == '\r') {
        column = 0;
      } else if (ch == '\n') {
        // A line feed on the last row stays there; the model does not scroll.
        row = std::min(row + 1, static_cast<int>(rows.size()) - 1);
      } else if (ch >= 0x20 && ch < 0x7f && column < kScreenColumns) {
        rows[row][column++] = ch;
      }
    }
  }
};

// Draws at any moment, mid-character included (the periodic draw), leave
// the terminal showing the cell screen.
TEST_F(TerminalScreen, TerminalShowsTheScreenAfterEveryDraw) {
  Start("C");
  TerminalModel terminal;
  for (int step = 0; step < 30; ++step) {
    // Scatters the words over the screen: step 3 starts at column 41, row 21. No word starts
    // beyond column 69, and the longest has eight characters.
    LocalSetCursor((step * 37) % 70, (step * 7) % 25);
    LocalPuts("word" + std::to_string(step) + " x");
    if (step % 3 == 0) usleep(120 * 1000);  // the next cell write draws before the cursor moves on
    if (step % 2 == 0) ConsoleDraw();
  }
  ConsoleDraw();
  // The output of all the draws is fed at once, so a wrong move or a stale cell from an early draw
  // still shows in the final picture.
  terminal.Feed(pty.ReadMaster(500));
  for (int row = 0; row < kScreenRows; ++row) EXPECT_EQ(terminal.rows[row], ScreenRowText(row)) << row;
  EXPECT_EQ(terminal.row, LocalCursorRow());
  EXPECT_EQ(terminal.column, LocalCursorColumn());
}

void SetSize(int fd, int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ASSERT_EQ(ioctl(fd, TIOCSWINSZ, &size), 0);
}

// On a 24-row terminal the bottom of the screen is drawn, never a row
// clamped onto another; the terminal's size is read again on SIGWINCH, and
// a terminal too small for the screen gets one line that says so.
TEST_F(TerminalScreen, DrawsTheRowsThatFitAndFollowsTheTerminalsSize) {
  SetSize(pty.slave, 80, 24);
  Start("C");
  // After 23 line feeds the cursor is on row 23, the last that fits, so the view still starts at
  // screen row 0.
  for (int i = 0; i < 23; ++i) LocalPuts("line " + std::to_string(i) + "\r\n");
  ConsoleDraw();
  TerminalModel terminal(24);
  terminal.Feed(pty.ReadMaster(500));
  for (int row = 0; row < 24; ++row) EXPECT_EQ(terminal.rows[row], ScreenRowText(row)) << row;
  // One more line feed puts the cursor on screen row 24, so terminal row r must now show screen
  // row r + 1. The same model is fed again, so rows that were not redrawn after the shift would be
  // caught.
  LocalPuts("line 23\r\nlast");
  ConsoleDraw();
  terminal.Feed(pty.ReadMaster(500));
  for (int row = 0; row < 24; ++row) EXPECT_EQ(terminal.rows[row], ScreenRowText(row + 1)) << row;
  EXPECT_EQ(terminal.row, 23);
  EXPECT_EQ(terminal.column, 4);

  SetSize(pty.slave, 60, 20);
  // Raised by hand because the pseudo-terminal is not this process's controlling terminal, so
  // resizing it sends no signal here.
  raise(SIGWINCH);
  LocalPuts("!");
  ConsoleDraw();
  std::string drawn = pty.ReadMaster(500);
  EXPECT_NE(drawn.find("Ruckpak: this console is 60x20;"), std::string::npos) << drawn;
  EXPECT_EQ(drawn.find("line"), std::string::npos);
  // The notice is sent once; further changes to the screen send nothing while the terminal stays
  // too small.
  LocalPuts("?");
  ConsoleDraw();
  EXPECT_EQ(pty.ReadMaster(200), "");

  SetSize(pty.slave, 100, 30);
  raise(SIGWINCH);
  ConsoleDraw();
  // Starts from a blank model, so rows with text match only if the draw after the resize sends
  // them again.
  TerminalModel large(30);
  large.Feed(pty.ReadMaster(500));
  for (int row = 0; row < kScreenRows; ++row) EXPECT_EQ(large.rows[row], ScreenRowText(row)) << row;
}

TEST_F(TerminalScreen, ControlBytesInCellsNeverReachTheTerminal) {
  Start("C");
  ScreenWriteCells(0, 0, 0x9B, 0x07, 1);  // a C1 control in an 8-bit terminal
  ScreenWriteCells(0, 1, 0x1B, 0x07, 1);
  ScreenWriteCells(0, 2, 'q', 0x07, 1);
  ConsoleDraw();
  std::string drawn = pty.ReadMaster(500);
  // 0x9B comes out as '?' and ESC as a space, so each cell still fills one column and q stays in
  // the third.
  EXPECT_NE(drawn.find("? q"), std::string::npos);
  EXPECT_EQ(drawn.find('\x9b'), std::string::npos);
}

TEST_F(TerminalScreen, ConsoleLineGoesThroughTheScreenWithTabStops) {
  Start("C.UTF-8");
  DoorConsoleLine("a\tb\n");
  // The tab moves from column 1 to column 8, and the bare LF also returns the cursor to column 0.
  EXPECT_EQ(Row(0), "a       b");
  ExpectCursor(1, 0);
}

TEST(Signals, HangupAndTerminateAreFlagsAndABrokenPipeIsAnError) {
  // Runs in a child because the handlers and the hang-up flag last as long as the process. Writing
  // to a pipe with no reader would normally kill it with SIGPIPE; exit code 0 needs the write to
  // fail with EPIPE instead.
  EXPECT_EXIT(
      {
        SignalsInstall();
        bool before = HangupSignalled();
        raise(SIGHUP);
        raise(SIGTERM);
        int p[2];
        if (pipe(p) != 0) _exit(3);
        close(p[0]);
        ssize_t w = write(p[1], "x", 1);
        std::_Exit(!before && HangupSignalled() && w == -1 && errno == EPIPE ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
