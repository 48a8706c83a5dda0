// The ANSI parser of the door's output path: the bytes the caller is sent
// come in one at a time, and a complete control sequence (ECMA-48 CSI, as far
// as the door's interpreter reads it) comes out as one command. It knows
// nothing of the screen; LocalAnsiApply carries the commands out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr int kAnsiMaxParameters = 10;

struct AnsiCommand {
  char final = 0;  // the sequence's last byte: 'A'-'D', 'H', 'f', 'J', 'K', 'k', 'm', 's', 'u' ...
  int parameters[kAnsiMaxParameters] = {};  // absent ones are 0
  int count = 0;                            // the pieces given, at most kAnsiMaxParameters
};

struct AnsiParser {
  std::string sequence;  // the sequence being collected, from its ESC; empty = none
};

enum class AnsiStep {
  Text,    // the byte is no part of a sequence: it is shown
  Held,    // the byte belongs to a sequence that is not complete (or not one the door reads)
  Command  // the byte completed a control sequence: command holds it
};

// One byte of output. A sequence that fills 80 bytes unfinished is dropped.
AnsiStep AnsiFeed(AnsiParser& parser, uint8_t c, AnsiCommand& command);
// The command of a whole collected sequence ("\x1b[1;5H"); false when it is
// not a control sequence (ESC and one byte other than '[').
bool AnsiParse(std::string_view sequence, AnsiCommand& command);
