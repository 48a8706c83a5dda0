// The telnet byte rules of the caller's line. A transfer program knows
// nothing of telnet: the door's relay (ProgramLine) encodes what it sends,
// or every 0xFF of its binary stream would be taken as a command by the
// client, and decodes what the client sends, or every command would reach it.
#include "door/Telnet.h"

#include <cstdint>
#include <string>
#include <vector>

#include "door/Door.h"

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kNul = 0x00;

bool DoorOffers(uint8_t option) {
  return option == kTelnetBinary || option == kTelnetEcho || option == kTelnetSuppressGoAhead;
}

bool DoorTakes(uint8_t option) {
  return option == kTelnetBinary || option == kTelnetSuppressGoAhead || option == kTelnetWindowSize;
}

void Send(std::string& reply, uint8_t verb, uint8_t option) {
  reply += static_cast<char>(kTelnetIac);
  reply += static_cast<char>(verb);
  reply += static_cast<char>(option);
}

// RFC 854 and RFC 1143: a request is refused or agreed to; a request for what
// is already in effect, a refusal of what is already off, and the answer to
// the door's own offer get no answer, so no two ends ever answer each other
// for ever.
void Answer(TelnetState& state, uint8_t verb, uint8_t option, std::string& reply) {
  switch (verb) {
    case kTelnetDo:
      if (!DoorOffers(option)) {
        Send(reply, kTelnetWont, option);
      } else if (state.doorAsked[option]) {
        state.doorAsked[option] = false;
        state.doorOption[option] = true;
      } else if (!state.doorOption[option]) {
        state.doorOption[option] = true;
        Send(reply, kTelnetWill, option);
      }
      break;
    case kTelnetDont:
      if (state.doorAsked[option]) {
        state.doorAsked[option] = false;
        state.doorOption[option] = false;
      } else if (state.doorOption[option]) {
        state.doorOption[option] = false;
        Send(reply, kTelnetWont, option);
      }
      break;
    case kTelnetWill:
      if (!DoorTakes(option)) {
        // Refused options stay off, so the client's WONT needs no answer.
        Send(reply, kTelnetDont, option);
      } else if (state.clientAsked[option]) {
        state.clientAsked[option] = false;
        state.clientOption[option] = true;
      } else if (!state.clientOption[option]) {
        state.clientOption[option] = true;
        Send(reply, kTelnetDo, option);
      }
      break;
    case kTelnetWont:
      if (state.clientAsked[option]) {
        state.clientAsked[option] = false;
        state.clientOption[option] = false;
      } else if (state.clientOption[option]) {
        state.clientOption[option] = false;
        Send(reply, kTelnetDont, option);
      }
      break;
    default:
      break;
  }
}

void Emit(TelnetState& state, TelnetUse use, uint8_t b, uint8_t* out, size_t& count) {
  // A client that sends binary sends its bytes as they are: a NUL after a CR
  // is then part of a program's stream.
  if (use == TelnetUse::Program && state.clientOption[kTelnetBinary]) {
    out[count++] = b;
    state.afterCr = false;
    return;
  }
  if (state.afterCr) {
    state.afterCr = false;
    if (b == kNul) return;
    if (b == kLf && use == TelnetUse::Keys) return;
  }
  out[count++] = b;
  state.afterCr = b == kCr;
}

// The byte after an IAC.
void Command(TelnetState& state, TelnetUse use, uint8_t b, uint8_t* out, size_t& count) {
  if (b == kTelnetIac) {
    Emit(state, use, b, out, count);
    state.stage = TelnetStage::Data;
  } else if (b == kTelnetDo || b == kTelnetDont || b == kTelnetWill || b == kTelnetWont) {
    state.verb = b;
    state.stage = TelnetStage::Option;
  } else if (b == kTelnetSb) {
    state.stage = TelnetStage::Sub;
    state.subLength = 0;
  } else {
    // NOP, GO AHEAD, DATA MARK, ARE YOU THERE, INTERRUPT and the others
    // carry nothing a prompt could use.
    state.stage = TelnetStage::Data;
  }
}

void SubByte(TelnetState& state, uint8_t b) {
  if (state.subLength < kTelnetSubLength) state.sub[state.subLength++] = b;
}

// A whole sub-negotiation has come. Of them only the window size is read:
// IAC SB NAWS width(2) height(2) IAC SE, each 16 bits high byte first.
void SubEnd(TelnetState& state) {
  if (state.subLength != 5 || state.sub[0] != kTelnetWindowSize) return;
  state.windowColumns = static_cast<uint16_t>(state.sub[1] << 8 | state.sub[2]);
  state.windowRows = static_cast<uint16_t>(state.sub[3] << 8 | state.sub[4]);
}

}  // namespace

TelnetState gTelnet;

bool TelnetActive() { return gDoor.telnet; }

void TelnetReset() { gTelnet = TelnetState{}; }

void TelnetOffer(TelnetState& state, std::string& out) {
  for (uint8_t option : {kTelnetEcho, kTelnetSuppressGoAhead, kTelnetBinary}) {
    if (state.doorOption[option] || state.doorAsked[option]) continue;
    state.doorAsked[option] = true;
    Send(out, kTelnetWill, option);
  }
  for (uint8_t option : {kTelnetBinary, kTelnetWindowSize}) {
    if (state.clientOption[option] || state.clientAsked[option]) continue;
    state.clientAsked[option] = true;
    Send(out, kTelnetDo, option);
  }
}

size_t TelnetDecode(TelnetState& state, TelnetUse use, const uint8_t* in, size_t size, uint8_t* out,
                    std::string& reply) {
  size_t count = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = in[i];
    switch (state.stage) {
      case TelnetStage::Data:
        if (b == kTelnetIac) {
          state.stage = TelnetStage::Command;
        } else {
          Emit(state, use, b, out, count);
        }
        break;
      case TelnetStage::Command:
        Command(state, use, b, out, count);
        break;
      case TelnetStage::Option:
        Answer(state, state.verb, b, reply);
        state.stage = TelnetStage::Data;
        break;
      case TelnetStage::Sub:
        if (b == kTelnetIac) {
          state.stage = TelnetStage::SubIac;
        } else {
          SubByte(state, b);
        }
        break;
      case TelnetStage::SubIac:
        if (b == kTelnetSe) {
          SubEnd(state);
          state.stage = TelnetStage::Data;
        } else if (b == kTelnetIac) {
          SubByte(state, b);  // a doubled 0xFF inside the sub-negotiation
          state.stage = TelnetStage::Sub;
        } else {
          // A client that never closed its sub-negotiation: the IAC starts
          // a command of its own.
          Command(state, use, b, out, count);
        }
        break;
    }
  }
  return count;
}

void TelnetEncode(const uint8_t* in, size_t size, std::string& out) {
  for (size_t i = 0; i < size; ++i) {
    out += static_cast<char>(in[i]);
    if (in[i] == kTelnetIac) out += static_cast<char>(kTelnetIac);
  }
}
