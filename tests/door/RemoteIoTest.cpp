// Caller terminal I/O with a caller on a real socket pair: what reaches the
// caller's side, keys typed there, and a hang-up at a prompt.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CallerEdit.h"
#include "DoorTestSupport.h"
#include "base/Run.h"
#include "config/HostFiles.h"
#include "harness/TempDir.h"
#include "platform/Clock.h"
#include "platform/Line.h"

namespace {

struct RemoteDoor : SocketDoor {};

TEST_F(RemoteDoor, WhatTheCallerReceives) {
  struct Case {
    bool ansi;
    std::string text;
    std::string received;
  };
  const Case cases[] = {
      {true,
       "\x03"
       "5x",
       "\x1b[32mx"},
      {false,
       "\x03"
       "5x",
       "x"},
      {true,
       "\x03"
       "9y\x03"
       "Az",
       "yz"},
      {false, "ab\tc", "ab      c"},
      {false, "\x1b[2J\x1bX", "\x1b[2J\x1bX"},
      // A terminal that takes a form feed as a line feed still clears.
      {true, "a\fb", "a\f\x1b[2J\x1b[Hb"},
      {false, "a\fb", "a\fb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    gDoor.ansiEnabled = c.ansi;
    gDoor.currentAttribute = 0x07;
    LocalClearScreen();
    DoorPuts(c.text);
    EXPECT_EQ(Received(), c.received);
  }
}

// Output is gathered until the door next looks at the line; a line said
// before a long scan is sent at once, so the caller reads it while the scan
// goes on.
TEST_F(RemoteDoor, WhatIsShownNowIsSentWithoutWaitingForMoreOutput) {
  auto waiting = [&] {
    std::string got;
    pollfd p{peer, POLLIN, 0};
    while (poll(&p, 1, 50) > 0) {
      char buffer[256];
      const ssize_t n = read(peer, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  };
  Received();
  DoorPuts("Hang on....");
  EXPECT_EQ(waiting(), "");
  DoorShowNow();
  EXPECT_EQ(waiting(), "Hang on....");
}

TEST_F(RemoteDoor, CtrlXErasesTheTypedLineOnTheCallersScreen) {
  Type("0123456789\x18ok\r");
  std::string line;
  DoorGetLine(line, 80);
  EXPECT_EQ(line, "ok");
  std::string erase;
  for (int i = 0; i < 10; ++i) erase += "\b \b";
  EXPECT_EQ(Received(), "0123456789" + erase + "ok\r\n");
}

// Backspace comes as BS or as DEL, as the caller's terminal is set: both take
// the last character back, on the caller's screen and the console alike.
TEST_F(RemoteDoor, BackspaceAsBsOrDelCorrectsTheAnswer) {
  for (const char* backspace : {"\b", "\x7f"}) {
    SCOPED_TRACE(testing::PrintToString(backspace));
    LocalClearScreen();
    Type(std::string("5") + backspace + "4" + backspace + backspace + "12\r");
    std::string line;
    DoorGetLine(line, 80);
    EXPECT_EQ(line, "12");
    EXPECT_EQ(Received(), "5\b \b4\b \b12\r\n");
    EXPECT_EQ(Row(0), "12");
  }
}

// A NUL (or the 0 that comes before an arrow key's scan code) is no key, but
// what came with it is: it is taken at once, not after a wait that nothing
// on the line or the keyboard would end.
TEST_F(RemoteDoor, KeysQueuedBehindANulAreTakenAtOnce) {
  for (bool keyboard : {false, true}) {
    SCOPED_TRACE(keyboard ? "at the keyboard" : "on the line");
    const std::string keys("a\0b\0\0c\r", 7);
    ASSERT_EQ(write(keyboard ? keyWriter : peer, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
    usleep(20000);
    auto start = std::chrono::steady_clock::now();
    std::string line;
    DoorGetLine(line, 80);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    EXPECT_EQ(line, "abc");
    Received();
  }
}

// A one-key answer takes the ENTER a caller types after it, in whatever form
// the client sends it and whether it comes with the key or a moment later;
// an ENTER typed well after it is an answer to the next question.
TEST_F(RemoteDoor, TheEnterAfterAOneKeyAnswerIsPartOfIt) {
  struct Case {
    const char* name;
    std::string key;
    std::string tail;
    int typistMs;      // the caller's pause between the key and its tail
    int busyMs;        // the door's work before it asks the next question
    std::string next;  // the next question's answer
  };
  const Case cases[] = {
      {"2 CR", "2", "\r", 0, 0, "next"},
      {"2 LF", "2", "\n", 0, 0, "next"},
      {"2 CR LF", "2", "\r\n", 0, 0, "next"},
      {"2, CR LF a moment later", "2", "\r\n", 300, 0, "next"},
      {"2 and no ENTER", "2", "", 0, 0, "next"},
      {"CR as the answer, its LF", "\r", "\n", 0, 0, "next"},
      {"2 CR while the door is busy long", "2", "\r", 0, 1500, "next"},
      {"2, then ENTER after a pause", "2", "\r", 1500, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Type(c.key);
    EXPECT_EQ(DoorAnswerKey(), static_cast<uint8_t>(c.key[0]));
    std::thread typist([&] {
      usleep(c.typistMs * 1000);
      if (!c.tail.empty()) Type(c.tail);
      usleep(100000);
      Type("next\r");
    });
    usleep(c.busyMs * 1000);
    std::string line = "old";
    DoorGetLine(line, 80);
    typist.join();
    EXPECT_EQ(line, c.next);
    usleep(20000);
    while (DoorPollKey() != 0) {
    }
    Received();
  }
}

// The prompt counts what this call may still take, and the caller hears of
// its last two minutes and of its last one, once each.
TEST_F(RemoteDoor, TheTimeLeftIsTheCallsAndItsLastMinutesAreWarned) {
  EditRunOptions([&](RunOptions& options) { options.startClock = ProcessClockMs(); });
  EditHostUser([&](HostUserRecord& r) { r.minutesLeft = 60; });
  PromptTimeLeft();
  EXPECT_EQ(Received(), "{60 min left} ") << "no limit set: the host's minutes";
  struct Step {
    int64_t msLeft;
    std::string received;
  };
  const Step steps[] = {
      {10 * 60000 - 500, "{10 min left} "},
      {2 * 60000 - 500, "\r\nOnly two minutes are left for this call.\r\n{2 min left} "},
      {2 * 60000 - 1500, "{2 min left} "},
      {60000 - 500, "\r\nOnly one minute is left for this call.\r\n{1 min left} "},
      {30000, "{1 min left} "},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.msLeft);
    DoorSetTimeLimit(ProcessClockMs() + step.msLeft);
    PromptTimeLeft();
    EXPECT_EQ(Received(), step.received);
  }
  gDoor.timeWarned = 0;
  DoorSetTimeLimit(ProcessClockMs() + 50000);
  PromptTimeLeft();
  EXPECT_EQ(Received(), "\r\nOnly one minute is left for this call.\r\n{1 min left} ")
      << "a call that starts in its last minute hears only of that";
}

// What a transfer's partner sends after the program has ended (a closing
// header, cut short) is dropped while it comes, and the caller's next answer
// is read whole.
TEST_F(RemoteDoor, TheTailOfATransferIsNoAnswer) {
  std::thread late([this] {
    for (const char* part : {"**\x18"
                             "B08000",
                             "00000022d"}) {
      Type(part);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  PortDrainInput(500, 3000);
  const auto drained = std::chrono::steady_clock::now() - start;
  late.join();
  EXPECT_GE(drained, std::chrono::milliseconds(700));  // quiet for 500 ms after the last part
  EXPECT_LT(drained, std::chrono::milliseconds(3000));
  Type("q\r");
  std::string line;
  DoorGetLine(line, 80);
  EXPECT_EQ(line, "q");
  EXPECT_EQ(Received(), "q\r\n");
}

// Headers the caller's receiver sends later still, on a loaded line, are no
// answer either: the caller's own keys after them are.
TEST_F(RemoteDoor, AReceiversLateHeaderIsNoAnswer) {
  const std::string header =
      "**\x18"
      "B0800000000022d\r\x8a\x11";
  Type(header + header + "q\r");
  std::string line;
  DoorGetLine(line, 80);
  EXPECT_EQ(line, "q");
  // Its "**" is taken back off the caller's screen.
  EXPECT_EQ(Received(), "**\b \b\b \b**\b \b\b \bq\r\n");
  // Stars and a Ctrl-X that begin no header leave the caller's typing alone.
  Type("**\x18ok\r");
  DoorGetLine(line, 80);
  EXPECT_EQ(line, "ok");
}

TEST_F(RemoteDoor, PageOfOutputWaitsForTheCallersKey) {
  Type("kz");
  for (int i = 0; i < 24; ++i) DoorPuts("line\r\n");
  std::string received = Received();
  std::string erase;
  for (int i = 0; i < 13; ++i) erase += "\b \b";
  EXPECT_EQ(received.substr(received.size() - 13 - erase.size()), "[Press a Key]" + erase);
  EXPECT_EQ(DoorWaitKey(), 'z');  // k answered the pause
}

TEST_F(RemoteDoor, AnyCharacterFromTheCallerStopsATextDisplay) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 10; ++i) content += "line " + std::to_string(i) + "\r\n";
  WriteWholeFile(dir / "shown.txt", content);
  Type("q");
  DoorShowFile(dir / "shown.txt");
  EXPECT_EQ(Received(), "\r\n\r\n");  // the opening and closing line ends only
  EXPECT_EQ(PortInputCount(), 0);     // the stopping character was taken
}

TEST_F(RemoteDoor, HangupAtAPromptEndsTheCallAtOnce) {
  close(peer);
  peer = -1;
  auto start = std::chrono::steady_clock::now();
  std::string line = "old";
  DoorGetLine(line, 80);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(gDoor.CallerGone);
  EXPECT_EQ(line, "");
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
}

// The LF or NUL right after a CR is the rest of that Enter, from the line and
// from the keyboard alike, whenever it arrives; a lone LF is a key.
TEST_F(RemoteDoor, TheTailOfAnEnterIsNoKey) {
  struct Case {
    const char* name;
    std::vector<std::string> parts;  // typed one after the other, keys taken between
    std::string keys;
  };
  const Case cases[] = {
      {"CR LF", {"\r\n"}, "\r"},
      {"CR NUL", {std::string("\r\0", 2)}, "\r"},
      {"CR, and its LF later", {"\r", "\n"}, "\r"},
      {"lone LF", {"\n"}, "\n"},
      {"LF after a key", {"a\n"}, "a\n"},
      {"two Enters", {"\r\n\r\n"}, "\r\r"},
      {"CR CR LF", {"\r\r\n"}, "\r\r"},
      {"a second LF", {"\r\n\n"}, "\r\n"},
      {"CR and a key", {"\rx"}, "\rx"},
  };
  for (bool keyboard : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (keyboard ? " at the keyboard" : " on the line"));
      std::string keys;
      for (const std::string& part : c.parts) {
        ASSERT_EQ(write(keyboard ? keyWriter : peer, part.data(), part.size()),
                  static_cast<ssize_t>(part.size()));
        for (int i = 0; i < 16; ++i) {
          if (uint8_t k = DoorPollKey()) keys += static_cast<char>(k);
        }
      }
      EXPECT_EQ(keys, c.keys);
    }
  }
}

// The Enter that answers a pause, sent as CR LF, leaves the text display that
// follows whole; an LF of its own stops it, as any character does.
TEST_F(RemoteDoor, AnEnterAtAPauseLeavesTheNextDisplayWhole) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 5; ++i) content += "line " + std::to_string(i) + "\r\n";
  WriteWholeFile(dir / "shown.txt", content);
  struct Case {
    std::vector<std::string> parts;  // the first answers the pause, the rest comes after it
    bool whole;
  };
  const Case cases[] = {
      {{"\r\n"}, true},
      {{"\r", "\n"}, true},
      {{std::string("\r\0", 2)}, true},
      {{"\n\n"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.parts));
    Received();
    for (const std::string& part : c.parts) Type(part);
    EXPECT_NE(DoorWaitKey(), 0);
    DoorShowFile(dir / "shown.txt");
    std::string received = Received();
    EXPECT_EQ(received.find("line 4") != std::string::npos, c.whole) << received;
    EXPECT_EQ(DoorPollKey(), 0);
  }
}

// The ENTER a caller types after a one-key answer does not stop the text
// shown next (the new caller's help after the character-set question); a
// key of its own still does.
TEST_F(RemoteDoor, TheEnterAfterAOneKeyAnswerLeavesTheNextDisplayWhole) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 5; ++i) content += "line " + std::to_string(i) + "\r\n";
  WriteWholeFile(dir / "shown.txt", content);
  for (const char* after : {"\r", "\r\n", "\n", "x"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(after)));
    Received();
    Type("2");
    EXPECT_EQ(DoorAnswerKey(), '2');
    Type(after);
    usleep(20000);
    DoorShowFile(dir / "shown.txt");
    const std::string received = Received();
    EXPECT_EQ(received.find("line 4") != std::string::npos, after[0] != 'x') << received;
    EXPECT_EQ(DoorPollKey(), 0);
  }
}

// Keys typed ahead never hide a hang-up: the wait ends as soon as the line is
// looked at, and what was queued is dropped, not taken as keys.
TEST_F(RemoteDoor, AHangUpBehindQueuedKeysEndsTheWaitAtOnce) {
  Type(std::string(8192, 'x'));
  close(peer);
  peer = -1;
  auto start = std::chrono::steady_clock::now();
  std::string line = "old";
  DoorGetLine(line, 80);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(gDoor.CallerGone);
  EXPECT_EQ(line, "");
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  EXPECT_EQ(DoorPollKey(), 0);
}

// The caller's time holds however fast the keys come: a key every 20 ms
// does not keep the call past its end, which the caller is told of.
TEST_F(RemoteDoor, AKeyWaitEndsTheCallWhenTheTimeIsUp) {
  DoorSetTimeLimit(ProcessClockMs() + 300);
  std::atomic<bool> typing{true};
  std::thread typist([&] {
    while (typing) {
      if (write(peer, "1", 1) != 1) break;
      usleep(20000);
    }
  });
  auto start = std::chrono::steady_clock::now();
  std::string line = "old";
  DoorGetLine(line, 80);
  auto waited = std::chrono::steady_clock::now() - start;
  typing = false;
  typist.join();
  EXPECT_TRUE(gDoor.timeUp);
  EXPECT_TRUE(gDoor.CallerGone);
  EXPECT_EQ(line, "");
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::milliseconds(1500));
  std::string received = Received();
  EXPECT_NE(received.find("\r\n\r\nSorry, your time for this call is used up.\r\n"), std::string::npos)
      << received;
  EXPECT_EQ(DoorWaitKey(), 0);
}

// A caller in a UTF-8 terminal: code page 437 goes out as UTF-8 (0xFF is
// U+00A0, no telnet command), and keys typed in UTF-8 come back as their
// code page 437 byte, a sequence split over two reads included; a character
// code page 437 lacks is no key, nor is a broken sequence.
TEST_F(RemoteDoor, AUtf8CallerSeesAndTypesCodePage437) {
  gDoor.utf8 = true;
  DoorPuts("\xDA\xC4 a\xFF\xB0");
  EXPECT_EQ(Received(), "\xE2\x94\x8C\xE2\x94\x80 a\xC2\xA0\xE2\x96\x91");
  Type("\xC3");
  EXPECT_EQ(DoorPollKey(), 0);
  Type(std::string("\xA9") + "\xE2\x82\xAC" + "\xE2\x94" + "x" + "\xC3\x89" + "\xC0\x8D" + "\r");
  std::string line;
  DoorGetLine(line, 80);
  EXPECT_EQ(line, "\x82x\x90");
  EXPECT_EQ(Received(), "\xC3\xA9x\xC3\x89\r\n");

  // In code page 437 the same bytes are keys as they are.
  gDoor.utf8 = false;
  Type("\xC3\xA9\r");
  DoorGetLine(line, 80);
  EXPECT_EQ(line, "\xC3\xA9");
  EXPECT_EQ(Received(), "\xC3\xA9\r\n");
}

// The terminal's answer to the cursor position request is taken out of the
// keys around it, once; a second one is the caller's typing.
TEST_F(RemoteDoor, TheCursorReportIsNeverAKey) {
  PortAwaitCursorReport();
  EXPECT_FALSE(PortCursorReported());
  Type("a\x1b[24;80Rb");
  EXPECT_EQ(DoorWaitKey(), 'a');
  EXPECT_TRUE(PortCursorReported());
  EXPECT_EQ(DoorWaitKey(), 'b');
  Type("\x1b[1;1R");
  std::string keys;
  for (int i = 0; i < 6; ++i) keys += static_cast<char>(DoorWaitKey());
  EXPECT_EQ(keys, "\x1b[1;1R");
}

}  // namespace
