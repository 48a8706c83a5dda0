// The serial port driver of the door layer: a byte reader with a 2048-byte
// buffer, a byte writer whose output is gathered and written out in order,
// the carrier signal, DTR, line settings and the flush of pending output.
// Failures are one line on the local console and never reach the caller.
#include <cstdint>
#include <string>
#include <string_view>

#include "door/Door.h"
#include "door/Telnet.h"
#include "platform/Line.h"
#include "platform/Text.h"

namespace {

constexpr size_t kReadBufferSize = 2048;
// A stalled write is waited for in steps of this length, the carrier checked
// between them; this many steps without progress and the caller is gone.
constexpr int kStallStepMs = 100;
constexpr int kStallStepsLimit = 600;  // 60 seconds
// Gathered output beyond this is written out at once, so one long string
// never holds more than this in memory.
constexpr size_t kGatherLimit = 65536;
constexpr uint8_t kCarrierDetect = 0x80;
constexpr size_t kHandshakeByte = 4;
constexpr uint8_t kDtrControlBit = 0x01;

struct SerialPortState {
  uint8_t readBuffer[kReadBufferSize] = {};
  uint16_t readPosition = 0;
  uint16_t readCount = 0;
  // The held bytes went through the telnet decoder. Bytes read before the
  // site configuration said the line speaks telnet are decoded when it does.
  bool decoded = false;
  bool flushing = false;  // PortFlushPending is running (its carrier check comes back here)
  // The last PortFlushPending wrote out everything it had to a
  // pseudo-terminal, which takes bytes only while its other side is open.
  bool flushShowedCarrier = false;
  // The last byte taken was CR: an LF or NUL right after it is the rest of
  // the same Enter (clients that send CR LF or CR NUL), never a key.
  bool afterCr = false;
  // A cursor position report is awaited (PortAwaitCursorReport) or has come.
  bool reportAwaited = false;
  bool reportSeen = false;
  // A key typed in UTF-8 whose last bytes are still to come.
  uint32_t utf8Code = 0;
  int utf8Left = 0;
};

SerialPortState gPort;

void ReportControl(const char* name, int code) { DoorConsoleLine(Format("ioctl(%s) err(%d)\n", name, code)); }

// The host may hand over the line before anyone attached it; attaching here
// puts a terminal into raw mode before the first byte moves.
void LineReady() {
  if (gDoor.portHandle >= 0 && LineDescriptor() != gDoor.portHandle) LineAttach(gDoor.portHandle);
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Takes the terminal's answer to the cursor position request (ESC [ row ;
// column R) out of the bytes read. A terminal writes it whole at once, so
// it arrives in one read.
size_t TakeCursorReport(uint8_t* bytes, size_t size) {
  for (size_t start = 0; start + 6 <= size; ++start) {
    if (bytes[start] != 0x1B || bytes[start + 1] != '[') continue;
    size_t k = start + 2;
    size_t rowDigits = 0, columnDigits = 0;
    while (k < size && IsDigit(bytes[k])) ++k, ++rowDigits;
    if (k >= size || bytes[k] != ';' || rowDigits == 0) continue;
    ++k;
    while (k < size && IsDigit(bytes[k])) ++k, ++columnDigits;
    if (k >= size || bytes[k] != 'R' || columnDigits == 0) continue;
    const size_t length = k + 1 - start;
    for (size_t i = start; i + length < size; ++i) bytes[i] = bytes[i + length];
    gPort.reportAwaited = false;
    gPort.reportSeen = true;
    return size - length;
  }
  return size;
}

// Keys typed in UTF-8 become their code page 437 byte; a character code
// page 437 lacks is no key, nor is a byte that is no part of a whole UTF-8
// sequence. Never longer than what came in.
size_t KeysFromUtf8(uint8_t* bytes, size_t size) {
  size_t out = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = bytes[i];
    if (gPort.utf8Left > 0) {
      if ((b & 0xC0) == 0x80) {
        gPort.utf8Code = (gPort.utf8Code << 6) | (b & 0x3F);
        if (--gPort.utf8Left == 0) {
          // Below 0x80 only as a byte of its own: an over-long form never
          // makes a control key.
          int c = gPort.utf8Code >= 0x80 ? Cp437FromCodePoint(gPort.utf8Code) : -1;
          if (c >= 0) bytes[out++] = static_cast<uint8_t>(c);
        }
        continue;
      }
      gPort.utf8Left = 0;  // a broken sequence is dropped; this byte starts afresh
    }
    if (b >= 0xC2 && b <= 0xF4) {
      gPort.utf8Left = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
      gPort.utf8Code = b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F);
      continue;
    }
    if (b < 0x80) bytes[out++] = b;
  }
  return out;
}

// A page is the caller's window, as the telnet client says it, or 24 rows
// when it says nothing (0 rows is "not known").
void FollowWindowSize() {
  const uint16_t rows = gTelnet.windowRows;
  gDoor.pageLength = rows == 0 ? 24 : static_cast<int16_t>(rows > 32767 ? 32767 : rows);
}

// Reads what has arrived into the empty read buffer; on a telnet line only
// the data bytes are kept there, and the answers to the client's option
// requests go out. Returns false when no byte was kept.
bool FillReadBuffer() {
  gPort.readPosition = 0;
  gPort.readCount = 0;
  LineReady();
  uint8_t raw[kReadBufferSize];
  uint8_t* target = TelnetActive() ? raw : gPort.readBuffer;
  size_t got = 0;
  int error = 0;
  const LineReadState state = LineRead(target, kReadBufferSize, got, error);
  if (state == LineReadState::Nothing) return false;  // nothing has arrived: no key
  if (state == LineReadState::Gone || state == LineReadState::Failed) {
    DoorConsoleLine(Format("DosRead() error %d\n", error));
    if (state == LineReadState::Gone) gDoor.CallerGone = true;
    return false;
  }
  if (state == LineReadState::Ended) {
    // End of stream: the other end has closed, nothing more will come.
    gDoor.CallerGone = true;
    return false;
  }
  gPort.decoded = TelnetActive();
  if (gPort.decoded) {
    std::string reply;
    got = TelnetDecode(gTelnet, TelnetUse::Keys, raw, got, gPort.readBuffer, reply);
    if (!reply.empty()) LineWrite(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
    FollowWindowSize();
  }
  if (gPort.reportAwaited) got = TakeCursorReport(gPort.readBuffer, got);
  if (gDoor.utf8) got = KeysFromUtf8(gPort.readBuffer, got);
  gPort.readCount = static_cast<uint16_t>(got);
  return got > 0;
}

void DecodeHeldBytes() {
  if (gPort.decoded || gPort.readPosition >= gPort.readCount || !TelnetActive()) return;
  gPort.decoded = true;
  uint8_t* held = gPort.readBuffer + gPort.readPosition;
  std::string reply;
  size_t kept =
      TelnetDecode(gTelnet, TelnetUse::Keys, held, gPort.readCount - gPort.readPosition, held, reply);
  if (!reply.empty()) LineWrite(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
  FollowWindowSize();
  gPort.readCount = static_cast<uint16_t>(gPort.readPosition + kept);
}

// Passes over the LF or NUL that ends a CR LF or CR NUL once the byte after
// the CR is known; until it has arrived nothing is decided.
void SkipEnterTail() {
  if (!gPort.afterCr || gPort.readPosition >= gPort.readCount) return;
  uint8_t next = gPort.readBuffer[gPort.readPosition];
  if (next == '\n' || next == 0) ++gPort.readPosition;
  gPort.afterCr = false;
}

// The held bytes, decoded and with an Enter's tail passed over.
bool HoldsKey() {
  DecodeHeldBytes();
  SkipEnterTail();
  return gPort.readPosition < gPort.readCount;
}

}  // namespace

bool PortSetLine(uint32_t rate, char parity, int dataBits, int stopBits) {
  if (!gDoor.portInUse) return false;
  LineReady();
  int code = LineSetBitRate(rate);
  if (code != 0) {
    ReportControl("ASYNC_SETBAUDRATE", code);
    return false;
  }
  int parityCode;
  switch (ToUpperAscii(parity)) {
    case 'N':
      parityCode = 0;
      break;
    case 'O':
      parityCode = 1;
      break;
    case 'E':
      parityCode = 2;
      break;
    case 'M':
      parityCode = 3;
      break;
    case 'S':
      parityCode = 4;
      break;
    default:
      DoorConsoleLine(Format("Bad parity '%c'\n", parity));
      return false;
  }
  int stopCode = 0;
  if (stopBits == 2) {
    stopCode = 2;
  } else if (stopBits != 1 && dataBits == 5) {
    stopCode = 1;  // one and a half
  }
  code = LineSetControl(dataBits, parityCode, stopCode);
  if (code != 0) {
    ReportControl("ASYNC_SETLINECTRL", code);
    return false;
  }
  return true;
}

void PortSetDtr(bool on) {
  if (!gDoor.portInUse) return;
  LineReady();
  // What the caller was sent goes out before the line is dropped.
  if (!on) PortFlushPending();
  uint8_t block[12];
  int code = LineGetControlBlock(block);
  if (code != 0) {
    ReportControl("ASYNC_GETDCBINFO", code);
    return;
  }
  if (on) {
    block[kHandshakeByte] |= kDtrControlBit;
  } else {
    block[kHandshakeByte] &= static_cast<uint8_t>(~kDtrControlBit);
  }
  code = LineSetControlBlock(block);
  if (code != 0) ReportControl("ASYNC_SETDCBINFO", code);
}

int PortInputCount() {
  if (!gDoor.portInUse) return 0;
  if (HoldsKey()) return 1;
  LineReady();
  int count = 0;
  int code = LineInputCount(count);
  if (code != 0) {
    ReportControl("ASYNC_GETINQUECOUNT", code);
    return 0;
  }
  // Telnet commands are no keys, nor is the LF of a CR LF: a count of them
  // alone would bring a read that gives none.
  if (count > 0 && (TelnetActive() || gPort.afterCr || gPort.reportAwaited || gDoor.utf8))
    return FillReadBuffer() && HoldsKey() ? 1 : 0;
  return count;
}

bool PortCarrier() {
  if (!gDoor.portInUse) return false;
  LineReady();
  uint8_t signals = 0;
  int code = LineModemInput(signals);
  if (code != 0) {
    ReportControl("ASYNC_GETMODEMINPUT", code);
    return false;
  }
  return (signals & kCarrierDetect) != 0;
}

uint8_t PortReadByte() {
  if (!gDoor.portInUse) return 0;
  if (!HoldsKey() && !(FillReadBuffer() && HoldsKey())) return 0;
  uint8_t c = gPort.readBuffer[gPort.readPosition++];
  gPort.afterCr = c == '\r';
  return c;
}

void PortDiscardInput() {
  gPort.readPosition = 0;
  gPort.readCount = 0;
  gPort.afterCr = false;
}

void PortWriteByte(uint8_t c) {
  if (!gDoor.portInUse) return;
  LineReady();
  // On a telnet line a data byte 0xFF goes out doubled, or the client would
  // take it for the start of a command.
  int code;
  if (gDoor.utf8 && c >= 0x80) {
    // No byte of the UTF-8 form is 0xFF, so telnet needs no doubling here.
    std::string utf8;
    AppendCp437AsUtf8(utf8, c);
    code = LineWrite(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
  } else {
    const uint8_t doubled[2] = {c, c};
    code = LineWrite(doubled, c == kTelnetIac && TelnetActive() ? 2 : 1);
  }
  if (code != 0) {
    DoorConsoleLine(Format("DosWrite() err %d\n", code));
    return;
  }
  if (LinePendingBytes() >= kGatherLimit) PortFlushPending();
}

void PortWriteRun(const uint8_t* bytes, size_t count) {
  if (!gDoor.portInUse || count == 0) return;
  LineReady();
  int code = LineWrite(bytes, count);
  if (code != 0) {
    DoorConsoleLine(Format("DosWrite() err %d\n", code));
    return;
  }
  if (LinePendingBytes() >= kGatherLimit) PortFlushPending();
}

void PortWriteRaw(std::string_view bytes) {
  if (!gDoor.portInUse || bytes.empty()) return;
  LineReady();
  int code = LineWrite(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (code != 0) DoorConsoleLine(Format("DosWrite() err %d\n", code));
}

void PortAwaitCursorReport() {
  gPort.reportAwaited = true;
  gPort.reportSeen = false;
}

bool PortCursorReported() {
  // Only into an empty buffer: keys already read stay where they are.
  if (!gPort.reportSeen && gDoor.portInUse && gPort.readPosition >= gPort.readCount) {
    LineReady();
    int count = 0;
    if (LineInputCount(count) == 0 && count > 0) FillReadBuffer();
  }
  return gPort.reportSeen;
}

void PortFlushPending() {
  gPort.flushShowedCarrier = false;
  if (!gDoor.portInUse || gPort.flushing) return;
  if (LinePendingBytes() == 0) return;
  gPort.flushing = true;
  int stalledSteps = 0;
  for (;;) {
    size_t before = LinePendingBytes();
    int error = 0;
    // Once the caller is gone nobody waits for a line that does not take more.
    LineWriteState state = LineWritePending(gDoor.CallerGone ? 0 : kStallStepMs, error);
    if (state == LineWriteState::Done) {
      gPort.flushShowedCarrier = LineGetKind() == LineKind::PseudoTerminal;
      break;
    }
    if (state == LineWriteState::Failed) {
      DoorConsoleLine(Format("DosWrite() err %d\n", error));
      break;
    }
    if (gDoor.CallerGone) {
      LineDiscardOutput();
      break;
    }
    stalledSteps = LinePendingBytes() < before ? 0 : stalledSteps + 1;
    if (stalledSteps >= kStallStepsLimit) {
      gDoor.CallerGone = true;
      LineDiscardOutput();
      break;
    }
    DoorCheckCarrier();
  }
  gPort.flushing = false;
}

void ResetPort() { gPort = SerialPortState{}; }

bool PortFlushShowedCarrier() { return gPort.flushShowedCarrier; }

void PortFlushOutput() {
  if (!gDoor.portInUse) return;
  LineReady();
  PortFlushPending();
  int code = LineDiscardOutput();
  if (code != 0) DoorConsoleLine(Format("FLUSHOUTPUT err %d\n", code));
}
