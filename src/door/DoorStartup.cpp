// Door start-up and exit: the door layer's state, the console, the clock
// check, the local and remote log-on, the caller's cleared screen with the
// framed banner, and the door layer's own way out.
#include <cstdlib>
#include <string>

#include "door/Door.h"
#include "door/DoorConsole.h"
#include "door/Telnet.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/InputWait.h"
#include "platform/Line.h"
#include "platform/Text.h"

namespace {

constexpr uint8_t kStartColours[8] = {0x07, 0x0B, 0x0E, 0x05, 0x1F, 0x02, 0x8C, 0x09};

// Nine lines of 56 characters: a framed sign with the door layer's name, its
// version, an empty row, a motto and the credit.
constexpr const char* kBannerLines[9] = {
    "                  +========= D-O-O-R-W-I-C-K ==========+",
    "                  |           Version 1.20A            |",
    "                  |                                    |",
    "                  |  A door opens when the board calls |",
    "                  |  takes one caller down one line,   |",
    "                  |  keeps every key and every byte,   |",
    "                  |  and closes in good order, handing |",
    "                  |  the caller back to the board.     |",
    "                  +=== Doorwick by the Ruckpak team ===+",
};
constexpr int kBannerColours[9] = {5, 1, 1, 2, 3, 2, 3, 1, 5};

// How long the terminal has to answer the cursor position request: a round
// trip over the internet and the client's own negotiation fit well inside.
constexpr int kAnsiAnswerMs = 1500;
constexpr int kAnsiPollMs = 100;

// The clock counts as set from this year on.
constexpr int kFirstSetYear = 1989;

// The day of the month read twice in a row differs only across midnight;
// two such pairs in a row mean the clock does not keep time.
bool ClockKeepsTime() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int first = ToLocalTime(CalendarTime()).day;
    int second = ToLocalTime(CalendarTime()).day;
    if (first == second) return true;
  }
  return false;
}

// The line is the host's standard input or output (/H0, /H1): then there is
// no console to draw on or read from.
bool LineIsStandardStream() { return gDoor.portInUse && (gDoor.portHandle == 0 || gDoor.portHandle == 1); }

}  // namespace

void DoorUseTelnet(bool on) { gDoor.telnet = on; }

void DoorUseUtf8(bool on) { gDoor.utf8 = on; }

void DoorDetectAnsi() {
  if (!gDoor.ansiDetect || gDoor.ansiChosen || !gDoor.remoteOutput || !gDoor.portInUse) return;
  if (gDoor.CallerGone) return;
  PortAwaitCursorReport();
  PortWriteRaw("\x1b[6n");
  PortFlushPending();
  const int64_t end = ProcessClockMs() + kAnsiAnswerMs;
  for (int64_t now = ProcessClockMs(); now < end; now = ProcessClockMs()) {
    if (PortCursorReported()) break;
    const int64_t left = end - now;
    InputWait result = WaitForInput(true, static_cast<int>(left < kAnsiPollMs ? left : kAnsiPollMs));
    DoorWatchLine();
    if (gDoor.CallerGone) return;
    // A key at the console is not the answer: it waits for the banner.
    if (result != InputWait::TimedOut) SleepMs(5);
  }
  // An answer after the time-out is still taken out of the keys; colour
  // stays as the host set it.
  if (PortCursorReported()) gDoor.ansiEnabled = true;
}

void DoorStartup() {
  SignalsInstall();
  ConsoleStart(!LineIsStandardStream());
  gDoor.pageLength = 24;
  for (int i = 0; i < 8; ++i) gDoor.ColourTable[i] = kStartColours[i];
  DoorConsoleLine(std::string(24, '\n'));
  DoorConsoleLine("Doorwick 1.11 door library for Ruckpak, supplied with Ruckpak\n\n");
  DoorConsoleLine(Format("Using BBS Directory of %s\n", CurrentDirectory().c_str()));
  gDoor.savedCursorColumn = 0;
  gDoor.savedCursorRow = 0;
  if (CurrentYear() < kFirstSetYear) {
    DoorConsoleLine("You need to set the date & time before running Doorwick.\n");
    DoorExit(5);
  }
  DoorReset();
}

void DoorStartValues() {
  gDoor.portInUse = true;
  gDoor.CallerGone = false;
  gDoor.portHandle = -1;
  gDoor.connectSpeed.clear();
  gDoor.fixedPortSpeed = false;
  gDoor.ansiEnabled = false;
  gDoor.ansiChosen = false;
}

void DoorEndCall() { gDoor.CallerGone = true; }

void DoorSetPortHandle(int handle) { gDoor.portHandle = handle; }
void DoorNoPort() { gDoor.portInUse = false; }
void DoorSetConnectSpeed(const std::string& speed) { gDoor.connectSpeed = speed; }
void DoorKeepPortSpeed(bool on) { gDoor.fixedPortSpeed = on; }

void DoorChooseAnsi(bool on) {
  gDoor.ansiEnabled = on;
  gDoor.ansiChosen = true;
}

void DoorUseAnsiDetect(bool on) { gDoor.ansiDetect = on; }

void DoorReset() {
  gDoor.currentAttribute = 0x07;
  gDoor.ansi.sequence.clear();
  gDoor.colourPending = false;
  gDoor.remoteOutput = false;
  gDoor.remoteInput = false;
  gDoor.CallerGone = false;
  gDoor.carrierWatch = false;
  gDoor.lineCount = 0;
  LocalClearScreen();
}

void DoorLogonLocal() {
  DoorReset();
  if (!ClockKeepsTime()) {
    DoorConsoleLine("\n\nPlease set PC Date and Time and rerun!\n\n");
    DoorExit(5);
  }
  gDoor.connectSpeed = "Local";
  gDoor.carrierWatch = false;
  LocalPuts(Format("\fLogging on at %s...\r\n", gDoor.connectSpeed.c_str()));
}

void DoorLogonRemote() {
  DoorReset();
  uint32_t speed = static_cast<uint32_t>(CAtol(gDoor.connectSpeed));
  gDoor.remoteInput = true;
  gDoor.remoteOutput = true;
  // The sysop closing the console's window hangs up the console, not a
  // caller on a line of its own.
  ConsoleSurvivesHangup(gDoor.portInUse && !LineIsStandardStream());
  if (!gDoor.fixedPortSpeed && gDoor.portInUse) PortSetLine(speed, 'N', 8, 1);
  if (TelnetActive()) {
    // As every telnet host does: the door echoes and sends no GO AHEAD, so
    // the client goes into character mode, with 8-bit bytes both ways.
    std::string offer;
    TelnetOffer(gTelnet, offer);
    PortWriteRaw(offer);
  }
  LocalPuts(Format("\fLogging on at %s...\r\n", gDoor.connectSpeed.c_str()));
  gDoor.carrierWatch = true;
}

void DoorClearScreen() {
  DoorSetColour(0);
  DoorPutc('\f');
  DoorNewLine();
}

void DoorBanner() {
  LocalClearScreen();
  DoorNewLine();
  DoorNewLine();
  for (int i = 0; i < 9; ++i) {
    DoorSetColour(kBannerColours[i]);
    DoorPuts(kBannerLines[i]);
    DoorSetColour(0);
    DoorNewLine();
  }
  DoorNewLine();
  DoorNewLine();
  DoorNewLine();
  DoorPressAKey();
  LocalClearScreen();
}

void DoorRelease() {
  if (gDoor.remoteOutput) PortFlushPending();
  ConsoleStop();
  if (gDoor.portInUse && LineDescriptor() >= 0) LineRelease();
}

void DoorExit(int code) {
  LocalPuts("DOORWICK program completed.\r\n\r\n");
  DoorRelease();
  std::exit(code);
}
