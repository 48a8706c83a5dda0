// Caller terminal I/O: every character the caller sees goes out through
// DoorPutc to the line and to the local screen, and every key comes in
// through DoorPollKey from the local keyboard and then the line.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Fatal.h"
#include "base/Log.h"
#include "base/Run.h"
#include "config/HostFiles.h"
#include "door/Door.h"
#include "door/DoorConsole.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/InputWait.h"
#include "platform/Text.h"

namespace {

// "04261537": PC colour value v is written as ANSI colour digit kColourDigits[v].
constexpr char kColourDigits[] = "04261537";

// Whatever is queued, the line and the signals are looked at least this often
// while keys are taken or awaited.
constexpr int kCarrierCheckMs = 100;
// Output to the line is gathered: what DoorPuts writes waits in the line's
// buffer until the line is next watched (the watch writes it out before it
// reads the carrier), and DoorPuts watches only once this long has passed
// since the last watch. A burst of short strings, such as the capture's
// spinner and its rows, then goes out as one write, and the caller still
// sees it at once. Every wait for the caller's keys, every program run for
// the call and the end of the call write out what is gathered first, and so
// does a buffer that fills (PortFlushPending).
constexpr int64_t kGatherMs = 5;
// After the line reported a hang-up that the carrier watch did not confirm,
// the next wait is this long, so that the report does not spin the wait.
constexpr int kHangupReportPauseMs = 10;

constexpr char kAnsiClearHome[] = "\x1b[2J\x1b[H";

// How long after a one-key answer its ENTER may still come: a caller types
// the two as one answer, well within this; one who reads the next question
// first takes longer.
constexpr int64_t kEnterTailMs = 1000;
// A key wait that begins later than that still takes an ENTER already on its
// way: the door was busy between the answer and the next question.
constexpr int64_t kEnterTailQueuedMs = 300;

// Parameters are 0 to 47: one or two digits.
void AddParameter(std::string& out, int value) {
  out += out.empty() ? "\x1b[" : ";";
  if (value >= 10) out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

// Builds the sequence that selects colour `number` (empty without ANSI).
// False when there is nothing to do: the number is out of range or the
// colour is in effect already.
bool ColourChange(int number, std::string& sequence) {
  sequence.clear();
  if (number < 0 || number > 7) return false;
  uint8_t attribute = gDoor.ColourTable[number];
  if (attribute == gDoor.currentAttribute) return false;
  DoorColourSequence(attribute, sequence);
  return true;
}

bool TimeIsUp(int64_t now) { return gDoor.timeLimitMs != 0 && now >= gDoor.timeLimitMs; }

// The caller still hears why the call ends; from then on the call winds down
// as after a hang-up, and the run ends it as a normal end.
void EndCallForTime() {
  gDoor.timeUp = true;
  DoorPuts("\r\n\r\nSorry, your time for this call is used up.\r\n");
  DoorPuts("Heading back to Maximus. Please wait a sec....\r\n");
  if (gDoor.remoteOutput) PortFlushPending();
  LogLine("User's time is used up", '#');
  gDoor.CallerGone = true;
}

}  // namespace

namespace {
void ShowOnConsole(uint8_t c);
}  // namespace

void DoorWatchLine() {
  gDoor.lastWatchMs = ProcessClockMs();
  if (HangupSignalled()) gDoor.CallerGone = true;
  if (gDoor.carrierWatch && !gDoor.CallerGone) DoorCheckCarrier();
}

void DoorWatchLineWhenDue() {
  if (HangupSignalled() || ProcessClockMs() - gDoor.lastWatchMs >= kGatherMs) DoorWatchLine();
}

void DoorPuts(std::string_view text) {
  DoorWatchLineWhenDue();
  if (gDoor.CallerGone) return;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    // Plain characters between the codes go to the line and the screen as
    // one run; everything else (colour codes, escape sequences, controls,
    // bytes the line may translate or double) byte by byte.
    if (!gDoor.colourPending && gDoor.ansi.sequence.empty()) {
      size_t end = i;
      while (end < n && s[end] >= 0x20 && s[end] < 0x7F) ++end;
      if (end > i) {
        if (gDoor.remoteOutput) PortWriteRun(s + i, end - i);
        LocalPutRun(s + i, end - i);
        i = end;
        continue;
      }
    }
    DoorPutc(s[i++]);
  }
}

void DoorShowNow() {
  if (gDoor.remoteOutput && !gDoor.CallerGone) PortFlushPending();
}

void DoorPutc(uint8_t c) {
  if (gDoor.colourPending) {
    gDoor.colourPending = false;
    if (c >= '0' && c <= '7') {
      // The carrier was checked when the string began, so the sequence
      // joins the string's own characters without a check of its own. A
      // caller found gone meanwhile (at a pause) gets no colour, as before.
      // The sequence is plain ASCII, never a TAB or a form feed: it goes to
      // the line as one run and then to the local screen.
      std::string sequence;
      if (ColourChange(c - '0', sequence) && !gDoor.CallerGone) {
        if (gDoor.remoteOutput) {
          PortWriteRun(reinterpret_cast<const uint8_t*>(sequence.data()), sequence.size());
        }
        if (!sequence.empty() && gDoor.ansi.sequence.empty()) {
          // Carried out on the local screen, the sequence gives the colour
          // it was built for and nothing else, so the colour is simply
          // taken. Inside an unfinished escape sequence it joins that one;
          // without ANSI there is none and the colour stays.
          gDoor.currentAttribute = gDoor.ColourTable[c - '0'];
        } else {
          for (char ch : sequence) ShowOnConsole(static_cast<uint8_t>(ch));
        }
      }
    }
    return;
  }
  if (c == 0x03) {
    gDoor.colourPending = true;
    return;
  }
  if (gDoor.remoteOutput && c != '\t') {
    PortWriteByte(c);
    // Many terminals take a form feed for a line feed: with ANSI the clear
    // and the cursor's return home follow it. The local screen clears on
    // the form feed itself.
    if (c == '\f' && gDoor.ansiEnabled) {
      for (char ch : std::string_view(kAnsiClearHome)) PortWriteByte(static_cast<uint8_t>(ch));
    }
  }
  ShowOnConsole(c);
}

namespace {

// What DoorPutc does after the line: the character carried out or shown on
// the local screen, a TAB as spaces, a line feed counted towards the page.
void ShowOnConsole(uint8_t c) {
  AnsiCommand command;
  switch (AnsiFeed(gDoor.ansi, c, command)) {
    case AnsiStep::Command:
      LocalAnsiApply(command);
      return;
    case AnsiStep::Held:
      return;
    case AnsiStep::Text:
      break;
  }
  if (c == '\t') {
    int spaces = 8 - LocalCursorColumn() % 8;
    for (int i = 0; i < spaces; ++i) DoorPutc(' ');
    return;
  }
  LocalPutc(c);
  if (c == '\n') {
    ++gDoor.lineCount;
    if (gDoor.lineCount >= gDoor.pageLength) {
      DoorPressAKey();
      gDoor.lineCount = 0;
    }
  }
}

}  // namespace

void DoorNewLine() { DoorPuts("\r\n"); }

void DoorBackspace() { DoorPuts("\b \b"); }

bool DoorColourSequence(uint8_t attribute, std::string& out) {
  out.clear();
  if (attribute != gDoor.currentAttribute) {
    uint8_t base = gDoor.currentAttribute;
    if ((base ^ attribute) & 0x88) {
      AddParameter(out, 0);
      base = 0x07;
    }
    uint8_t diff = base ^ attribute;
    if (diff & 0x07) AddParameter(out, 30 + (kColourDigits[attribute & 7] - '0'));
    if (diff & 0x70) AddParameter(out, 40 + (kColourDigits[(attribute >> 4) & 7] - '0'));
    if (diff & 0x08) AddParameter(out, 1);
    if (diff & 0x80) AddParameter(out, 5);
    if (!out.empty()) out += 'm';
  }
  if (!gDoor.ansiEnabled) out.clear();
  return gDoor.ansiEnabled;
}

void DoorSetColour(int number) {
  // Outside a string: written as a string of its own, so that nothing goes
  // out once the caller is gone.
  std::string sequence;
  if (ColourChange(number, sequence)) DoorPuts(sequence);
}

void DoorPressAKey() {
  SleepMs(5);
  if (gDoor.ansiEnabled) {
    uint8_t remembered = gDoor.currentAttribute;
    std::string sequence;
    DoorColourSequence(gDoor.ColourTable[3], sequence);
    DoorPuts(sequence);
    DoorPuts("[Press a Key]\x1b[13D");
    DoorColourSequence(remembered, sequence);
    DoorPuts(sequence);
    DoorWaitKey();
    DoorPuts("             \x1b[13D");
  } else {
    DoorPuts("[Press a Key]");
    DoorWaitKey();
    for (int i = 0; i < 13; ++i) DoorBackspace();
  }
}

namespace {

uint8_t TakeKey() {
  // Once the call is to end, keys still queued are dropped, never run.
  if (gDoor.CallerGone) {
    PortDiscardInput();
    return 0;
  }
  if (KeyboardPeek()) {
    int k = KeyboardRead();
    if (k >= 0) {
      gDoor.callerKeySeen = true;
      return static_cast<uint8_t>(k);
    }
  }
  // A scripted local run (keys from a file or a pipe) ends when they do.
  if (!gDoor.remoteInput && KeyboardEnded()) gDoor.CallerGone = true;
  if (gDoor.remoteInput && PortInputCount() != 0) {
    uint8_t k = PortReadByte();
    if (k != 0) gDoor.callerKeySeen = true;
    return k;
  }
  return 0;
}

}  // namespace

bool IsAnswerTail(uint8_t k) {
  if (gDoor.enterTailEndMs == 0) return false;
  if (ProcessClockMs() >= gDoor.enterTailEndMs) {
    gDoor.enterTailEndMs = 0;
    return false;
  }
  if (k == '\n' || (k == '\r' && !gDoor.enterTailLfOnly)) {
    // CR LF: the LF may follow the CR.
    gDoor.enterTailLfOnly = true;
    if (k == '\n') gDoor.enterTailEndMs = 0;
    return true;
  }
  gDoor.enterTailEndMs = 0;
  return false;
}

uint8_t DoorPollKey() {
  for (;;) {
    const uint8_t k = TakeKey();
    if (k == 0 || !IsAnswerTail(k)) return k;
  }
}

uint8_t DoorAnswerKey() {
  const uint8_t k = DoorWaitKey();
  if (k == 0 || k == '\n') return k;
  gDoor.enterTailEndMs = ProcessClockMs() + kEnterTailMs;
  gDoor.enterTailLfOnly = k == '\r';
  return k;
}

uint8_t DoorWaitKey() {
  gDoor.lineCount = 0;
  const int64_t start = ProcessClockMs();
  if (gDoor.enterTailEndMs != 0 && gDoor.enterTailEndMs < start + kEnterTailQueuedMs) {
    gDoor.enterTailEndMs = start + kEnterTailQueuedMs;
  }
  const int64_t idleEnd = start + static_cast<int64_t>(kIdleLimitSeconds) * 1000;
  bool shown = false;
  for (;;) {
    int64_t now = ProcessClockMs();
    // A queued key is taken at once, but never ahead of the watch: a caller
    // who typed ahead and hung up, or a signal, ends the wait as promptly as
    // at an empty line.
    if (HangupSignalled() || now - gDoor.lastWatchMs >= kCarrierCheckMs) DoorWatchLine();
    // The caller's time holds however fast the keys come.
    if (!gDoor.CallerGone && TimeIsUp(now)) EndCallForTime();
    uint8_t k = DoorPollKey();
    if (k != 0) return k;
    if (gDoor.CallerGone) return 0;
    if (gDoor.remoteInput && now >= idleEnd) FatalError(7);
    // A NUL or an extended key's 0 prefix is no key, but what was read with
    // it is still queued: take it now, not after a wait that nothing on the
    // descriptors would end.
    if (KeyboardPeek() || (gDoor.remoteInput && PortInputCount() != 0)) continue;
    if (!shown) {
      // What the caller and the sysop are to answer must be on their screens.
      if (gDoor.remoteOutput) PortFlushPending();
      ConsoleDraw();
      shown = true;
      continue;
    }
    int64_t waitMs = gDoor.lastWatchMs + kCarrierCheckMs - now;
    if (gDoor.remoteInput && idleEnd - now < waitMs) waitMs = idleEnd - now;
    if (gDoor.timeLimitMs != 0 && gDoor.timeLimitMs - now < waitMs) waitMs = gDoor.timeLimitMs - now;
    if (waitMs < 1) waitMs = 1;
    const InputWait woke = WaitForInput(gDoor.remoteInput, static_cast<int>(waitMs));
    if (woke == InputWait::LineHungUp) {
      DoorWatchLine();
      if (!gDoor.CallerGone) SleepMs(kHangupReportPauseMs);
    }
    // A console window resized meanwhile (the signal ends the wait, or came
    // just before it) is drawn again at its new size at once, not at the next
    // key; with nothing changed the draw sends nothing.
    ConsoleDraw();
  }
}

namespace {

// A caller's Zmodem receiver answers with hex headers: "**", Ctrl-X, 'B',
// fourteen hex digits, CR and a line feed (0x8A with its top bit set). It may
// still send one after the transfer program has ended and the door is
// asking its next question: a header is no answer, and the caller's keys
// after it are.
struct HeaderSkip {
  enum class Step { None, Kind, Digits, LineFeed } step = Step::None;
  int digits = 0;

  // True when the key belongs to the header.
  bool Takes(uint8_t k) {
    switch (step) {
      case Step::None:
        return false;
      case Step::Kind:
        step = k == 'B' ? Step::Digits : Step::None;
        return step != Step::None;
      case Step::Digits:
        if (IsHexDigit(k) && digits < 14) {
          ++digits;
          return true;
        }
        step = k == '\r' ? Step::LineFeed : Step::None;
        return step != Step::None;
      case Step::LineFeed:
        step = Step::None;
        return k == '\n' || k == 0x8A;
    }
    return false;
  }
  static bool IsHexDigit(uint8_t k) { return (k >= '0' && k <= '9') || (k >= 'a' && k <= 'f'); }
};

}  // namespace

void DoorGetLine(std::string& buffer, size_t maxLength) {
  buffer.clear();
  HeaderSkip header;
  while (!gDoor.CallerGone) {
    uint8_t k = DoorWaitKey();
    if (header.Takes(k)) continue;
    if (k >= 0x20 && k != 0x7F) {
      if (buffer.size() < maxLength) {
        buffer += static_cast<char>(k);
        DoorPutc(k);
      }
    } else if (k == 0x08 || k == 0x7F) {
      // Terminals send DEL or BS for the Backspace key, as their users set them.
      if (!buffer.empty()) {
        DoorBackspace();
        buffer.pop_back();
      }
    } else if (k == 0x18) {
      if (buffer.size() >= 2 && buffer.compare(buffer.size() - 2, 2, "**") == 0) {
        header = HeaderSkip{HeaderSkip::Step::Kind, 0};
      }
      while (!buffer.empty()) {
        DoorBackspace();
        buffer.pop_back();
      }
    } else if (k == 0x0D || k == 0x0E) {
      DoorNewLine();
      return;
    }
  }
  buffer.clear();
}

void DoorConsoleLine(const std::string& text) {
  if (!ConsoleDrawsOnTerminal()) {
    ConsoleWriteStdout(text);
    return;
  }
  for (char ch : text) {
    if (ch == '\t') {
      int spaces = 8 - LocalCursorColumn() % 8;
      for (int i = 0; i < spaces; ++i) LocalPutc(' ');
    } else {
      LocalPutc(static_cast<uint8_t>(ch));
    }
  }
}

int32_t CallMinutesAllowed(uint16_t minutesLeft, int16_t privilege, bool localCall,
                           const CallTimeRule& rule) {
  if (privilege >= kSysopPrivilege && !rule.sysop) return -1;
  if (localCall && !rule.local) return -1;
  if (rule.minutes > 0 && rule.minutes < minutesLeft) return rule.minutes;
  return minutesLeft;
}

void DoorSetTimeLimit(int64_t endClockMs) {
  // 0 is "no limit": a limit at the clock's very start is reached at once anyway.
  gDoor.timeLimitMs = endClockMs > 0 ? endClockMs : 1;
}

void PromptTimeLeft() {
  int left = static_cast<int>(HostUser().minutesLeft) - static_cast<int>(MinutesUsed());
  if (gDoor.timeLimitMs != 0) {
    // Whole minutes begun, as the host's own count shows them: a call with
    // 30 seconds to go still has its last minute.
    const int64_t msLeft = gDoor.timeLimitMs - ProcessClockMs();
    left = msLeft <= 0 ? 0 : static_cast<int>((msLeft + 59999) / 60000);
    if (left <= 1 && gDoor.timeWarned != 1) {
      gDoor.timeWarned = 1;
      DoorPuts(
          "\r\n\x03"
          "2Only one minute is left for this call.\x03"
          "0\r\n");
    } else if (left == 2 && gDoor.timeWarned == 0) {
      gDoor.timeWarned = 2;
      DoorPuts(
          "\r\n\x03"
          "2Only two minutes are left for this call.\x03"
          "0\r\n");
    }
  }
  DoorPuts(Format("{%d min left} ", left));
}
