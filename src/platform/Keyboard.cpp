// The keyboard reads whatever standard input holds and never blocks; a
// terminal's escape sequences are collected and translated to PC key codes.
#include "platform/Keyboard.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

struct KeyboardRecord {
  bool enabled = false;
  bool isTerminal = false;
  bool inputEnded = false;  // standard input reached its end (a terminal: it was closed)
  std::string keys;         // translated keys not yet read
  size_t keyPos = 0;
  std::string rawInput;  // terminal bytes not yet translated
  // The last byte taken from the keyboard was CR: an LF or NUL right after
  // it is the rest of the same Enter, not a key of its own.
  bool afterCr = false;
};

KeyboardRecord gKeyboard;

// Read by the fatal-signal handler, so kept outside the record.
volatile sig_atomic_t gKeyboardRaw = 0;
termios gSavedTermios;

void PushExtended(uint8_t scan) {
  gKeyboard.keys += '\0';
  gKeyboard.keys += static_cast<char>(scan);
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
    gKeyboard.keys += '\x1b';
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
  bool enterTail = gKeyboard.afterCr && (c == '\n' || c == 0);
  gKeyboard.afterCr = c == '\r';
  if (!enterTail) gKeyboard.keys += static_cast<char>(c);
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
    gKeyboard.inputEnded = true;
  if (n <= 0) return false;
  gKeyboard.rawInput.append(buffer, static_cast<size_t>(n));
  return true;
}

void TranslateTerminalInput() {
  std::string& raw = gKeyboard.rawInput;
  while (!raw.empty()) {
    unsigned char c = static_cast<unsigned char>(raw[0]);
    if (c != 0x1B) {
      AppendKey(c == 0x7F ? 0x08 : c);
      raw.erase(0, 1);
      continue;
    }
    gKeyboard.afterCr = false;
    size_t length = SequenceLength(raw);
    // The rest of a key's sequence follows within a few milliseconds; an ESC
    // alone for 50 ms is the ESC key.
    while (length == 0 && ReadTerminalBytes(50)) length = SequenceLength(raw);
    if (length == 0) {
      if (raw.size() == 1) gKeyboard.keys += '\x1b';
      raw.clear();
      return;
    }
    TranslateSequence(raw.substr(0, length));
    raw.erase(0, length);
  }
}

void FillKeys() {
  if (!gKeyboard.enabled) return;
  if (gKeyboard.keyPos >= gKeyboard.keys.size()) {
    gKeyboard.keys.clear();
    gKeyboard.keyPos = 0;
  }
  if (gKeyboard.isTerminal) {
    if (!gKeyboardRaw) return;  // handed to a child
    while (ReadTerminalBytes(0)) {
    }
    TranslateTerminalInput();
    return;
  }
  if (gKeyboard.inputEnded) return;
  pollfd p{0, POLLIN, 0};
  int ready = poll(&p, 1, 0);
  if (ready < 0 || (p.revents & POLLNVAL)) {
    if (ready >= 0 || errno != EINTR) gKeyboard.inputEnded = true;
    return;
  }
  if (ready == 0) return;
  char buffer[256];
  ssize_t n = read(0, buffer, sizeof buffer);
  if (n > 0) {
    for (ssize_t i = 0; i < n; ++i) AppendKey(static_cast<unsigned char>(buffer[i]));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    gKeyboard.inputEnded = true;
  }
}

}  // namespace

bool KeyboardStart(bool enabled) {
  gKeyboard.enabled = enabled;
  gKeyboard.isTerminal = false;
  gKeyboard.inputEnded = false;
  gKeyboard.keys.clear();
  gKeyboard.keyPos = 0;
  gKeyboard.rawInput.clear();
  gKeyboard.afterCr = false;
  if (!enabled) return false;
  gKeyboard.isTerminal = isatty(0) == 1;
  return gKeyboard.isTerminal && tcgetattr(0, &gSavedTermios) == 0;
}

bool KeyboardIsTerminal() { return gKeyboard.isTerminal; }

void KeyboardRaw() {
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

void KeyboardRestore() {
  if (gKeyboardRaw) {
    tcsetattr(0, TCSANOW, &gSavedTermios);
    gKeyboardRaw = 0;
  }
}

void KeyboardDrop() {
  gKeyboardRaw = 0;
  gKeyboard.enabled = false;
}

void KeyboardRestoreFromSignal() {
  if (gKeyboardRaw) tcsetattr(0, TCSANOW, &gSavedTermios);
  gKeyboardRaw = 0;
}

void ResetKeyboard() {
  KeyboardRestore();
  gKeyboard = KeyboardRecord{};
}

bool KeyboardPeek() {
  if (gKeyboard.keyPos >= gKeyboard.keys.size()) FillKeys();
  return gKeyboard.keyPos < gKeyboard.keys.size();
}

int KeyboardRead() {
  if (!KeyboardPeek()) return -1;
  return static_cast<unsigned char>(gKeyboard.keys[gKeyboard.keyPos++]);
}

int KeyboardDescriptor() {
  if (!gKeyboard.enabled || gKeyboard.inputEnded) return -1;
  if (gKeyboard.isTerminal && !gKeyboardRaw) return -1;  // handed to a child
  return 0;
}

bool KeyboardEnded() {
  return gKeyboard.enabled && !gKeyboard.isTerminal && gKeyboard.inputEnded &&
         gKeyboard.keyPos >= gKeyboard.keys.size();
}
