// The door layer: everything the caller sees and types, on the line and on
// the local console, the carrier watch, start-up and log-on, the local
// screen with its ANSI interpreter, and text file display.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/SiteConfig.h"
#include "door/AnsiParser.h"

struct DoorState {
  uint8_t currentAttribute = 0x07;
  uint8_t ColourTable[8] = {0x07, 0x0B, 0x0E, 0x05, 0x1F, 0x02, 0x8C, 0x09};
  bool colourPending = false;
  AnsiParser ansi;  // the escape sequence being collected
  int16_t lineCount = 0;
  // Lines per page for the caller: 24, or the rows of the caller's window
  // when a telnet client says them (NAWS).
  int16_t pageLength = 24;
  // The last row of the local screen, the console's own whatever the
  // caller's window.
  int16_t localLastRow = 24;
  bool remoteOutput = false;
  bool remoteInput = false;
  bool ansiEnabled = false;
  bool ansiChosen = false;  // the host said with /V7 or /V15: no detection
  // Ask the terminal for its cursor position at the start of a remote call
  // (DoorDetectAnsi); set by the run driver from the site configuration.
  bool ansiDetect = false;
  // The caller's terminal shows UTF-8: code page 437 goes out as UTF-8 and
  // keys typed in UTF-8 come in as their code page 437 byte.
  bool utf8 = false;
  bool CallerGone = false;
  bool carrierWatch = false;
  bool portInUse = true;
  int portHandle = -1;
  bool fixedPortSpeed = false;  // /S: the remote log-on leaves the bit rate alone
  // The line speaks telnet: set by the run driver (DoorUseTelnet) before the
  // log-on, so that the client's first bytes are decoded.
  bool telnet = false;
  int savedCursorColumn = 0;
  int savedCursorRow = 0;
  std::string connectSpeed;
  int64_t lastWatchMs = 0;  // process clock of the last line watch (DoorWatchLine)
  // The process clock at which the caller's time for this call is used up;
  // 0: no limit. timeUp: it was, and the call is ending for it.
  int64_t timeLimitMs = 0;
  bool timeUp = false;
  // The warnings of the call's last minutes already given (2, then 1).
  int timeWarned = 0;
  // After a one-key answer: a CR, LF or CR LF that comes before this clock
  // time belongs to the answer, not to the next question (0: none awaited).
  // enterTailLfOnly: the answer was CR itself, so only its LF may follow.
  int64_t enterTailEndMs = 0;
  bool enterTailLfOnly = false;
  // A key was taken for the caller: from the line, or from the keyboard (the
  // sysop types for the caller; a key is never taken once the line is gone).
  bool callerKeySeen = false;
};

// The door layer's own record: its modules change it; every other layer reads
// it through Door() and changes it through the door's operations.
extern DoorState gDoor;
const DoorState& Door();

// The door layer's records as at process start: the door's state, the serial
// port's read buffer and the telnet decoder. DoorReset below
// is the log-on's partial reset.
void ResetDoorState();
// The door's start values, before the command line changes them: a port in
// use but not yet named, no connect speed, colour not chosen, a caller on
// the line.
void DoorStartValues();
// The call is to end (CallerGone): a program the caller was cut off from,
// or a caller who asked to be hung up after the transfer.
void DoorEndCall();
// What the command line says of the line: the handle of the line handed
// over, no line at all (a local call), the connect speed the host gave, a
// bit rate the log-on leaves alone (/S), colour chosen by the host (/V).
void DoorSetPortHandle(int handle);
void DoorNoPort();
void DoorSetConnectSpeed(const std::string& speed);
void DoorKeepPortSpeed(bool on);
void DoorChooseAnsi(bool on);
// Whether the log-on asks the caller's terminal for its cursor position.
void DoorUseAnsiDetect(bool on);

// Caller terminal I/O.
void DoorPuts(std::string_view text);
// What was gathered for the caller goes out now: said before work that writes
// nothing for a while (a scan of every area), so that the caller reads what
// it announces while it goes on, not after.
void DoorShowNow();
void DoorPutc(uint8_t c);
void DoorNewLine();
void DoorBackspace();
void DoorSetColour(int number);
bool DoorColourSequence(uint8_t attribute, std::string& out);
void DoorPressAKey();
uint8_t DoorPollKey();
uint8_t DoorWaitKey();
void DoorGetLine(std::string& buffer, size_t maxLength);
// A one-key answer (DoorWaitKey's key). A caller used to line input types
// ENTER after the key: a CR, LF or CR LF typed right after it is part of the
// answer and never reaches the next question.
uint8_t DoorAnswerKey();
// The prompt prefix "{N min left} ": the minutes this call may still take
// (the caller's minutes less those used here, or the call's own limit when
// that ends first). Two minutes and one minute before the limit the caller is
// warned once each, ahead of the prompt.
void PromptTimeLeft();
// Minutes this call may last from start-up, or -1 for no limit: the minutes
// left in the host's record, or the site's limit for one call when that is
// lower. A sysop and a local call have none unless the site's rule names them.
int32_t CallMinutesAllowed(uint16_t minutesLeft, int16_t privilege, bool localCall, const CallTimeRule& rule);
// From then on a key wait that reaches endClockMs tells the caller the time
// is up and ends the call (CallerGone, with timeUp).
void DoorSetTimeLimit(int64_t endClockMs);
// A console-only line (usage text, port reports, "Command line: ..."): plain
// text on standard output, or through the local screen when it is drawn.
void DoorConsoleLine(const std::string& text);

// Serial port driver.
bool PortSetLine(uint32_t rate, char parity, int dataBits, int stopBits);
void PortSetDtr(bool on);
int PortInputCount();
bool PortCarrier();
uint8_t PortReadByte();
// Drops what was read from the line and not yet taken (the caller is gone).
void PortDiscardInput();
// Reads and drops what the caller's side sends until the line has been
// quiet for quietMs, or mostMs have passed, or the caller is gone: what a
// transfer program's partner sends last (its closing headers, XON bytes) is
// no key of the caller's.
void PortDrainInput(int64_t quietMs, int64_t mostMs);
void PortWriteByte(uint8_t c);
// Bytes 0x20-0x7E for the line, as PortWriteByte takes them one by one.
void PortWriteRun(const uint8_t* bytes, size_t count);
void PortFlushOutput();
// Writes out gathered line output (before waits, children and the exit).
void PortFlushPending();
// The PortFlushPending just made was taken whole by a pseudo-terminal: its
// other side, the caller's, is open, which is what its carrier is. A socket
// proves nothing by taking bytes (its peer may have ended its own side).
bool PortFlushShowedCarrier();
// The port's read buffer empty and its flags cleared.
void ResetPort();
// Bytes for the line as they are, 0xFF included (telnet commands).
void PortWriteRaw(std::string_view bytes);
// A cursor position report (ESC [ row ; column R) is awaited: the line's
// next one is taken out of the bytes read, never a key. PortCursorReported
// reads what has arrived and tells whether the report has come.
void PortAwaitCursorReport();
bool PortCursorReported();

// Carrier watch.
void DoorCheckCarrier();
// Whether the line is gone (a signal, or the carrier low through the whole
// debounce), without touching CallerGone: for the watch over a child that
// holds the line.
bool DoorLineLost();

// Start-up and exit.
// The line speaks telnet from its first byte on; the remote log-on then
// offers the door's options.
void DoorUseTelnet(bool on);
// Asks the caller's terminal for its cursor position and waits a moment for
// the answer, which turns colour on and never becomes keys. Only on a remote
// call, with ansiDetect set and no /V from the host.
void DoorDetectAnsi();
// Code page 437 or UTF-8 on the line from here on (never for a transfer,
// which has the line to itself).
void DoorUseUtf8(bool on);
void DoorStartup();
void DoorReset();
void DoorLogonLocal();
void DoorLogonRemote();
void DoorClearScreen();
void DoorBanner();
[[noreturn]] void DoorExit(int code);
// Puts the line, the keyboard and the terminal back before the process ends.
void DoorRelease();

// Local screen and ANSI interpreter.
void LocalPutc(uint8_t c);
// Printable characters (0x20 and up) as LocalPutc puts them one by one.
void LocalPutRun(const uint8_t* text, size_t count);
void LocalPuts(std::string_view text);
void LocalClearScreen();
void LocalSetCursor(int column, int row);
int LocalCursorColumn();
int LocalCursorRow();
// Carries out one command of the ANSI parser on the local screen.
void LocalAnsiApply(const AnsiCommand& command);

// Text file display.
void DoorShowFile(const std::string& path);
// DoorShowFile for a file that can be opened; otherwise the log says so and
// the result is -1.
int16_t ShowTextFile(const std::string& name);
void DoorPutsWithBreak(std::string_view text, bool& stop, bool newLineAtEnd = false);
void DoorCheckBreak(bool& stop);
