// The ANSI parser: escape sequences collected byte by byte and read into
// commands, with the interpreter's own limits (ten parameters, each read from
// its first nine characters).
#include "door/AnsiParser.h"

#include <algorithm>

#include "platform/Text.h"

namespace {

// The collector's capacity; a sequence that fills it unfinished is dropped.
constexpr size_t kSequenceCapacity = 80;
constexpr size_t kParameterPieceLength = 9;

}  // namespace

bool AnsiParse(std::string_view seq, AnsiCommand& command) {
  command = AnsiCommand{};
  if (seq.size() < 3 || seq[1] != '[') return false;
  command.final = seq.back();
  std::string_view text(seq.data() + 2, seq.size() - 3);
  int count = 0;
  if (!text.empty()) {
    // Split at ';'; a final ';' adds no piece. Only the first pieces fit
    // the interpreter's storage and each is read from its first characters.
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find(';', start);
      if (end == std::string_view::npos) end = text.size();
      if (end == text.size() && start == text.size() && count > 0) break;
      if (count < kAnsiMaxParameters) {
        command.parameters[count] =
            static_cast<int>(CAtol(text.substr(start, std::min(end - start, kParameterPieceLength))));
      }
      ++count;
      start = end + 1;
    }
  }
  command.count = count > kAnsiMaxParameters ? kAnsiMaxParameters : count;
  return true;
}

AnsiStep AnsiFeed(AnsiParser& parser, uint8_t c, AnsiCommand& command) {
  std::string& seq = parser.sequence;
  if (!seq.empty()) {
    seq += static_cast<char>(c);
    // Bytes 0x80-0xFF count as below 0x40 here, as signed characters.
    const bool final = static_cast<int8_t>(c) > 0x40 && c != '[';
    if (final || seq[1] != '[') {
      const bool complete = AnsiParse(seq, command);
      seq.clear();
      return complete ? AnsiStep::Command : AnsiStep::Held;
    }
    if (seq.size() >= kSequenceCapacity) seq.clear();
    return AnsiStep::Held;
  }
  if (c == 0x1B) {
    seq.assign(1, '\x1b');
    return AnsiStep::Held;
  }
  return AnsiStep::Text;
}
