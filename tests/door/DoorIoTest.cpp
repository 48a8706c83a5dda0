// Caller terminal I/O in local mode: colour sequences, Ctrl-C colour codes,
// TAB expansion, the page pause and typed lines, read back from the screen.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "DoorTestSupport.h"
#include "harness/TempDir.h"

namespace {

TEST(DoorColourSequence, BuildsTheShortestSequenceFromTheCurrentAttribute) {
  struct Case {
    uint8_t from, to;
    const char* expected;
  };
  const Case cases[] = {
      {0x07, 0x05, "\x1b[35m"},          {0x05, 0x07, "\x1b[37m"},
      {0x07, 0x8C, "\x1b[0;31;1;5m"},    {0x07, 0x1F, "\x1b[0;44;1m"},
      {0x07, 0xF8, "\x1b[0;30;47;1;5m"}, {0x07, 0x02, "\x1b[32m"},
      {0x1F, 0x17, "\x1b[0;44m"},        {0x0E, 0x0E, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.from) << " -> " << int(c.to));
    gDoor = DoorState{};
    gDoor.ansiEnabled = true;
    gDoor.currentAttribute = c.from;
    std::string out = "old";
    EXPECT_TRUE(DoorColourSequence(c.to, out));
    EXPECT_EQ(out, c.expected);
  }
  gDoor.ansiEnabled = false;
  std::string out = "old";
  EXPECT_FALSE(DoorColourSequence(0x8C, out));
  EXPECT_EQ(out, "");
}

// Every sequence the door builds, carried out by the local screen, gives the
// attribute it was built for.
TEST(DoorColourSequence, LocalScreenReachesEveryTargetAttribute) {
  ConsoleStart(false);
  for (int from = 0; from < 256; ++from) {
    for (int to = 0; to < 256; ++to) {
      gDoor = DoorState{};
      gDoor.portInUse = false;
      gDoor.ansiEnabled = true;
      gDoor.currentAttribute = static_cast<uint8_t>(from);
      std::string out;
      DoorColourSequence(static_cast<uint8_t>(to), out);
      DoorPuts(out);
      if (gDoor.currentAttribute != to) {
        ADD_FAILURE() << std::hex << from << " -> " << to << " left " << int(gDoor.currentAttribute);
        return;
      }
    }
  }
}

using DoorIo = LocalDoor;

TEST_F(DoorIo, CtrlCDigitSelectsAColourOnlyWithAnsi) {
  StartWithKeys("");
  gDoor.ansiEnabled = true;
  DoorPuts("a\x03");
  DoorPuts(
      "5b\x03"
      "9c\x03"
      "Ad");
  EXPECT_EQ(Row(0), "abcd");
  EXPECT_EQ(ScreenCellAt(0, 0).attribute, 0x07);
  EXPECT_EQ(ScreenCellAt(0, 1).attribute, 0x02);  // colour 5, taken across the two strings
  EXPECT_EQ(ScreenCellAt(0, 3).attribute, 0x02);  // 9 and A vanish with their Ctrl-C

  gDoor.ansiEnabled = false;
  gDoor.currentAttribute = 0x07;
  DoorPuts(
      "\r\n\x03"
      "4x");
  EXPECT_EQ(Row(1), "x");
  EXPECT_EQ(ScreenCellAt(1, 0).attribute, 0x07);
}

TEST_F(DoorIo, TabAdvancesToTheNextMultipleOfEightFromTheLocalColumn) {
  StartWithKeys("");
  struct Case {
    const char* before;
    int column;
  };
  const Case cases[] = {{"", 8}, {"1234567", 8}, {"12345678", 16}, {"123456789", 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    LocalClearScreen();
    // Blue background shows which cells the TAB's spaces were written to.
    gDoor.ansiEnabled = true;
    DoorPuts(std::string(c.before) + "\x1b[44m\tX\x1b[0m");
    EXPECT_EQ(ScreenCellAt(0, c.column).character, 'X');
    EXPECT_EQ(ScreenCellAt(0, c.column - 1).attribute, 0x17);
    EXPECT_EQ(ScreenCellAt(0, c.column - 1).character, ' ');
  }
}

TEST_F(DoorIo, EscapeSequenceIsCarriedOutAndNeverShown) {
  StartWithKeys("");
  DoorPuts("hello\x1b[2Jab\x1bXcd\x1b[5\nCe");
  EXPECT_EQ(Row(0), "abcd     e");  // X swallowed; the LF inside the sequence is part of it
  EXPECT_EQ(gDoor.lineCount, 0);
}

// The 24th line feed since the last key wait pauses; the prompt is erased
// and the cursor stands where it began.
TEST_F(DoorIo, TwentyFourthLineFeedPausesForAKey) {
  for (bool ansi : {false, true}) {
    SCOPED_TRACE(ansi ? "ANSI" : "plain");
    StartWithKeys("xy");
    gDoor.ansiEnabled = ansi;
    for (int i = 0; i < 23; ++i) DoorPuts(std::string("line\r\n"));
    EXPECT_EQ(gDoor.lineCount, 23);
    DoorPuts("line\r\n");
    EXPECT_EQ(gDoor.lineCount, 0);
    EXPECT_EQ(Row(24), "");
    ExpectCursor(24, 0);
    EXPECT_EQ(gDoor.currentAttribute, 0x07);
    EXPECT_EQ(DoorPollKey(), 'y');  // x was taken by the pause
    EXPECT_FALSE(gDoor.CallerGone);
  }
}

// With no key to come the wait ends the call and the prompt stays visible.
TEST_F(DoorIo, PausePromptShowsInColourThree) {
  StartWithKeys("");
  gDoor.ansiEnabled = true;
  DoorPressAKey();
  EXPECT_TRUE(gDoor.CallerGone);
  EXPECT_EQ(Row(0), "[Press a Key]");
  EXPECT_EQ(ScreenCellAt(0, 0).attribute, 0x05);
  ExpectCursor(0, 0);
  EXPECT_EQ(gDoor.currentAttribute, 0x07);
}

TEST_F(DoorIo, GetLineEditsWhatIsTyped) {
  struct Case {
    std::string keys;
    std::string line;
    std::string echoed;
  };
  const Case cases[] = {
      {"abc\x08"
       "d\r",
       "abd", "abd"},
      {"0123456789\x18"
       "ok\r",
       "ok", "ok"},
      {"\x08\r", "", ""},
      {"\r", "", ""},
      {" Mixed Case \x0e", " Mixed Case ", " Mixed Case"},
      {"a\x1b\t\x03\x01"
       "b\r",
       "ab", "ab"},
      // DEL is Backspace, as BS is; bytes from 0x80 up are characters.
      {"x\x7f\xe9\x7f\x7f\xe8\r", "\xe8", "\xe8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StartWithKeys(c.keys);
    std::string line = "old";
    DoorGetLine(line, 80);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(Row(0), c.echoed);
    ExpectCursor(1, 0);
    EXPECT_FALSE(gDoor.CallerGone);
  }
}

TEST_F(DoorIo, GetLineIgnoresThe81stKey) {
  StartWithKeys(std::string(85, 'k') + "\r");
  std::string line;
  DoorGetLine(line, 80);
  EXPECT_EQ(line, std::string(80, 'k'));
  EXPECT_EQ(Row(0), std::string(80, 'k'));
  EXPECT_EQ(Row(1), "");  // nothing beyond the 80th was echoed
  ExpectCursor(2, 0);
}

TEST_F(DoorIo, GetLineIsEmptyWhenTheCallEnds) {
  StartWithKeys("typed but never ended");
  std::string line = "old";
  DoorGetLine(line, 80);
  EXPECT_TRUE(gDoor.CallerGone);
  EXPECT_EQ(line, "");
  DoorPuts("silent");
  EXPECT_EQ(Row(0), "typed but never ended");
}

// In a child of its own: the hang-up flag lasts for the process.
TEST_F(DoorIo, HangupSignalEndsAKeyWait) {
  StartWithKeys("", true);  // keys may still come: only the signal ends the wait
  EXPECT_EXIT(
      {
        SignalsInstall();
        raise(SIGTERM);
        uint8_t k = DoorWaitKey();
        std::_Exit(k == 0 && gDoor.CallerGone ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_FALSE(gDoor.CallerGone);
}

TEST_F(DoorIo, ConsoleLineIsPlainTextWhenStandardOutputIsNotATerminal) {
  TempDir dir;
  int savedStdout = dup(1);
  int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out, 1);
  close(out);
  for (bool enabled : {true, false}) {
    ConsoleStart(enabled);
    DoorConsoleLine(enabled ? "ioctl(ASYNC_SETBAUDRATE)\terr(22)\n" : "not written\n");
  }
  dup2(savedStdout, 1);
  close(savedStdout);
  EXPECT_EQ(ReadWholeFile(dir / "out"), "ioctl(ASYNC_SETBAUDRATE)\terr(22)\n");
  EXPECT_EQ(Row(0), "");  // nothing of it on the local screen
}

TEST(CallMinutesAllowed, TheHostsMinutesTheSitesLimitAndWhoIsExempt) {
  struct Case {
    const char* what;
    uint16_t minutesLeft;
    int16_t privilege;
    bool local;
    CallTimeRule rule;
    int32_t allowed;
  };
  const Case cases[] = {
      {"the host's minutes", 30, 5, false, {}, 30},
      {"none left", 0, 5, false, {}, 0},
      {"the site's limit when lower", 30, 5, false, {20, false, false}, 20},
      {"the host's minutes when lower", 30, 5, false, {45, false, false}, 30},
      {"a sysop is exempt", 30, 10, false, {20, false, false}, -1},
      {"above sysop privilege too", 30, 12, false, {}, -1},
      {"Sysop holds the sysop to the limit", 30, 10, false, {20, true, false}, 20},
      {"and to the host's minutes", 30, 10, false, {0, true, false}, 30},
      {"a local call is exempt", 30, 5, true, {20, false, false}, -1},
      {"Local holds a local call to it", 30, 5, true, {20, false, true}, 20},
      {"a local sysop needs both words", 30, 10, true, {20, true, false}, -1},
      {"with both words", 30, 10, true, {20, true, true}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CallMinutesAllowed(c.minutesLeft, c.privilege, c.local, c.rule), c.allowed);
  }
}

}  // namespace
