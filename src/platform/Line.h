// The caller's line: an inherited descriptor that is a serial terminal, a
// pseudo-terminal or a connected stream socket. Results are 0 or an errno.
#pragma once

#include <cstddef>
#include <cstdint>

enum class LineKind { None, Serial, PseudoTerminal, Socket, Other };

enum class LineWriteState { Done, Blocked, Failed };

// Takes the descriptor for the run: a terminal line goes into raw mode, the
// descriptor becomes non-blocking. Settings are put back by LineRelease.
LineKind LineAttach(int fd);
void LineRelease();
// Forgets the line without touching its descriptor (which belongs to whoever
// opened it): no line attached, no output pending. For a harness.
void ResetLine();
LineKind LineGetKind();
int LineDescriptor();  // -1 when none is attached

int LineSetBitRate(unsigned rate);
// dataBits 5-8; parity 0 none, 1 odd, 2 even, 3 mark, 4 space;
// stopCode 0 one, 1 one and a half, 2 two.
int LineSetControl(int dataBits, int parity, int stopCode);
// The 12-byte device control block; bit 0 of byte 4 is DTR.
int LineGetControlBlock(uint8_t block[12]);
int LineSetControlBlock(const uint8_t block[12]);
int LineInputCount(int& count);        // FIONREAD
int LineModemInput(uint8_t& signals);  // bit 0x80: carrier detect
// What a read of the line found.
enum class LineReadState {
  Data,     // got bytes (at least one)
  Nothing,  // nothing is waiting now
  Ended,    // end of stream: the other end has closed
  Gone,     // the line will never carry another byte (an I/O error, a reset)
  Failed    // any other refusal; error holds the system's number
};
// Reads what has arrived, without waiting. error is the system's number for
// Gone and Failed, 0 otherwise.
LineReadState LineRead(uint8_t* buffer, size_t size, size_t& got, int& error);
// Gathers output; LineWritePending writes it out, waiting at most waitMs for
// the line to take more. Blocked: progress stalled for waitMs.
int LineWrite(const uint8_t* data, size_t size);
LineWriteState LineWritePending(int waitMs, int& error);
size_t LinePendingBytes();
int LineDiscardOutput();  // tcflush(TCOFLUSH) on a terminal; drops gathered bytes

// The end of the call on a socket: what is pending is written, the door's
// side of the connection is shut (the caller sees its end, whatever else
// still holds the socket), what the caller still sends is read and dropped
// for at most mostMs (so that the close does not reset the connection), and
// then both directions are shut. Nothing on any other kind of line.
void LineEndConnection(int mostMs);

// Around a child process: blocking mode for the child, non-blocking after.
void LineBeforeChild();
void LineAfterChild();
