// A door layer in local mode for one test: keys on standard input through a
// pipe, the state record fresh, the in-memory screen read back. And the same
// door with a remote caller on the other end of a socket pair.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "door/Door.h"
#include "platform/Console.h"
#include "platform/Line.h"

struct LocalDoor : ::testing::Test {
  int savedStdin = -1;
  int keyWriter = -1;

  void SetUp() override {
    savedStdin = dup(0);
    gDoor = DoorState{};
    gDoor.portInUse = false;
  }
  void TearDown() override {
    ConsoleStop();
    if (keyWriter >= 0) close(keyWriter);
    dup2(savedStdin, 0);
    close(savedStdin);
  }
  // The keys are waiting on standard input before the console starts. With
  // keepOpen the pipe stays open after them (no end of keys).
  void StartWithKeys(const std::string& keys, bool keepOpen = false) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    if (keepOpen) {
      keyWriter = p[1];
    } else {
      close(p[1]);
    }
    dup2(p[0], 0);
    close(p[0]);
    ConsoleStart(true);
    LocalClearScreen();
  }
  static std::string Row(int row) {
    std::string text = ScreenRowText(row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  static void ExpectCursor(int row, int column) {
    EXPECT_EQ(LocalCursorRow(), row);
    EXPECT_EQ(LocalCursorColumn(), column);
  }
};

// The door's line is one end of a socket pair, the caller holds the other;
// nobody types at the console.
struct SocketDoor : LocalDoor {
  int door = -1;
  int peer = -1;
  void SetUp() override {
    LocalDoor::SetUp();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    door = sv[0];
    peer = sv[1];
    StartWithKeys("", true);
    gDoor.portInUse = true;
    gDoor.portHandle = door;
    ASSERT_NE(LineAttach(door), LineKind::None);
    gDoor.remoteOutput = true;
    gDoor.remoteInput = true;
    gDoor.carrierWatch = true;
  }
  void TearDown() override {
    LineRelease();
    close(door);
    if (peer >= 0) close(peer);
    gDoor = DoorState{};
    LocalDoor::TearDown();
  }
  // Everything the caller has received once the door's output is flushed.
  std::string Received() {
    PortFlushPending();
    std::string got;
    pollfd p{peer, POLLIN, 0};
    while (poll(&p, 1, 100) > 0) {
      char buffer[4096];
      ssize_t n = read(peer, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(peer, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
};
