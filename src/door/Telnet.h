// The telnet protocol on the caller's line (RFC 854, RFC 855): bytes from the
// client are decoded before they become keys or a transfer program's input,
// 0xFF sent to the caller is doubled, and option requests are answered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint8_t kTelnetIac = 255;
constexpr uint8_t kTelnetDont = 254;
constexpr uint8_t kTelnetDo = 253;
constexpr uint8_t kTelnetWont = 252;
constexpr uint8_t kTelnetWill = 251;
constexpr uint8_t kTelnetSb = 250;
constexpr uint8_t kTelnetSe = 240;
// The door's own options, offered at the start of the call and agreed to
// when the client asks: it sends 8-bit bytes with only IAC doubled, echoes
// what is typed, and never sends GO AHEAD. Of the client's options it takes
// binary and suppress-go-ahead; every other option is refused.
constexpr uint8_t kTelnetBinary = 0;
constexpr uint8_t kTelnetEcho = 1;
constexpr uint8_t kTelnetSuppressGoAhead = 3;
// The client's window size (RFC 1073): asked for at the start of the call,
// so that a page fills the caller's window and no more.
constexpr uint8_t kTelnetWindowSize = 31;
// A sub-negotiation longer than this is no option the door reads; the rest
// of it is passed over.
constexpr size_t kTelnetSubLength = 32;

enum class TelnetStage : uint8_t { Data, Command, Option, Sub, SubIac };

// What the client's bytes become.
enum class TelnetUse : uint8_t {
  Keys,    // CR LF and CR NUL are one CR: the Enter key
  Program  // CR NUL is CR; CR LF stays, it is the client's line end
};

struct TelnetState {
  TelnetStage stage = TelnetStage::Data;
  uint8_t verb = 0;             // DO, DONT, WILL or WONT awaiting its option byte
  bool afterCr = false;         // the last data byte was CR
  bool doorOption[256] = {};    // the door's options in effect
  bool clientOption[256] = {};  // the client's options in effect
  // The door offered (WILL) or asked for (DO) the option and awaits the
  // answer: the answer is taken without a reply of its own (RFC 1143).
  bool doorAsked[256] = {};
  bool clientAsked[256] = {};
  // The sub-negotiation being read: its option byte first.
  uint8_t sub[kTelnetSubLength] = {};
  size_t subLength = 0;
  // The caller's window as the client last said it (NAWS); 0: not said.
  uint16_t windowColumns = 0;
  uint16_t windowRows = 0;
};

extern TelnetState gTelnet;

// The caller's line speaks telnet (DoorUseTelnet).
bool TelnetActive();
// Back to the start of a connection: no sequence open, every option off.
void TelnetReset();
// Appends the door's opening offers to out: WILL ECHO, WILL SUPPRESS-GO-AHEAD
// and WILL BINARY, DO BINARY and DO NAWS; each awaits the client's answer.
void TelnetOffer(TelnetState& state, std::string& out);

// Decodes `size` bytes from the client into out (room for `size` bytes; the
// result never grows, so out may be in itself) and returns the number of
// data bytes. Answers to the
// client's option requests are appended to reply, to be sent as they are.
// A sequence may end in a later call.
size_t TelnetDecode(TelnetState& state, TelnetUse use, const uint8_t* in, size_t size, uint8_t* out,
                    std::string& reply);
// Appends bytes for the client, each 0xFF doubled.
void TelnetEncode(const uint8_t* in, size_t size, std::string& out);
