// Caller terminal I/O with a caller on a real socket pair: what reaches the
// caller's side, keys typed there, and a hang-up at a prompt.
#include <unistd.h>

#include <chrono>
#include <string>

#include "DoorTestSupport.h"
#include "harness/TempDir.h"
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

TEST_F(RemoteDoor, CtrlXErasesTheTypedLineOnTheCallersScreen) {
  Type("0123456789\x18ok\r");
  std::string line;
  DoorGetLine(line, 80);
  EXPECT_EQ(line, "ok");
  std::string erase;
  for (int i = 0; i < 10; ++i) erase += "\b \b";
  EXPECT_EQ(Received(), "0123456789" + erase + "ok\r\n");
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

}  // namespace
