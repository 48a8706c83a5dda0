// A door layer in local mode for one test: keys on standard input through a
// pipe, the state record fresh, the in-memory screen read back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "door/Door.h"
#include "platform/Console.h"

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
