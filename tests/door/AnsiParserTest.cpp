// The ANSI parser alone: bytes in, steps and commands out, with no screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/AnsiParser.h"

namespace {

struct Fed {
  std::string steps;  // one letter per byte: T text, H held, C command
  std::vector<AnsiCommand> commands;
};

Fed Feed(const std::string& bytes) {
  AnsiParser parser;
  Fed fed;
  for (char ch : bytes) {
    AnsiCommand command;
    switch (AnsiFeed(parser, static_cast<uint8_t>(ch), command)) {
      case AnsiStep::Text:
        fed.steps += 'T';
        break;
      case AnsiStep::Held:
        fed.steps += 'H';
        break;
      case AnsiStep::Command:
        fed.steps += 'C';
        fed.commands.push_back(command);
        break;
    }
  }
  return fed;
}

TEST(AnsiParser, SequencesBecomeCommands) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string steps;
    char final;
    std::vector<int> parameters;  // the first `count` parameters
  };
  const Case cases[] = {
      {"cursor position", "\x1b[2;5H", "HHHHHC", 'H', {2, 5}},
      {"no parameter", "\x1b[m", "HHC", 'm', {}},
      {"an empty piece reads 0", "\x1b[1;;3m", "HHHHHHC", 'm', {1, 0, 3}},
      {"a final ';' adds no piece", "\x1b[1;m", "HHHHC", 'm', {1}},
      {"a piece is read from its first nine characters",
       "\x1b[1234567890m",
       "HHHHHHHHHHHHC",
       'm',
       {123456789}},
      {"ten parameters at most",
       "\x1b[1;2;3;4;5;6;7;8;9;10;11m",
       std::string(25, 'H') + "C",
       'm',
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"text around a sequence", "a\x1b[Kb", "THHCT", 'K', {}},
      {"a byte above 0x7F does not end a sequence",
       "\x1b[\x80"
       "5A",
       "HHHHC",
       'A',
       {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Fed fed = Feed(c.bytes);
    EXPECT_EQ(fed.steps, c.steps);
    ASSERT_EQ(fed.commands.size(), 1u);
    const AnsiCommand& command = fed.commands[0];
    EXPECT_EQ(command.final, c.final);
    ASSERT_EQ(command.count, static_cast<int>(c.parameters.size()));
    for (int i = 0; i < command.count; ++i) EXPECT_EQ(command.parameters[i], c.parameters[i]) << i;
  }
}

TEST(AnsiParser, WhatIsNoControlSequenceGivesNoCommand) {
  // ESC and a byte other than '[' is swallowed whole; the next byte is text.
  Fed fed = Feed("\x1bxA");
  EXPECT_EQ(fed.steps, "HHT");
  EXPECT_TRUE(fed.commands.empty());
  // A sequence that fills 80 bytes unfinished is dropped: what follows is text.
  fed = Feed("\x1b[" + std::string(78, '1') + "m");
  EXPECT_EQ(fed.steps, std::string(80, 'H') + "T");
  EXPECT_TRUE(fed.commands.empty());
  AnsiCommand command;
  EXPECT_FALSE(
      AnsiParse("\x1b"
                "A",
                command));
  EXPECT_FALSE(AnsiParse("\x1b[", command));
}

}  // namespace
