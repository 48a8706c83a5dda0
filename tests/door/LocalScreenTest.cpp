// The local screen and its ANSI interpreter, driven through DoorPuts as the
// caller's output reaches it, and read back cell by cell.
#include <string>

#include "DoorTestSupport.h"

namespace {

using LocalScreen = LocalDoor;

TEST_F(LocalScreen, CursorAndColourSequences) {
  struct Case {
    const char* text;
    int row, column;
    uint8_t attribute;
  };
  const Case cases[] = {
      {"\x1b[11;6H\x1b[H", 0, 0, 0x07},
      {"\x1b[11;6H\x1b[0;0H", 0, 0, 0x07},
      {"\x1b[25;80H", 24, 79, 0x07},
      {"\x1b[30;90H", 24, 79, 0x07},
      {"\x1b[-3;-5H", 0, 0, 0x07},
      {"\x1b[5;H", 4, 0, 0x07},
      {"\x1b[;5H", 0, 4, 0x07},
      {"\x1b[3;7f", 2, 6, 0x07},
      {"\x1b[A", 0, 0, 0x07},
      {"\x1b[11;6H\x1b[A", 9, 5, 0x07},
      {"\x1b[11;6H\x1b[3B\x1b[2C\x1b[D", 13, 6, 0x07},
      {"\x1b[11;6H\x1b[99D", 10, 0, 0x07},
      {"\x1b[11;6H\x1b[99B", 24, 5, 0x07},
      {"\x1b[11;6H\x1b[s\x1b[H\x1b[u", 10, 5, 0x07},
      {"\x1b[11;6H\x1b[u", 0, 0, 0x07},
      {"\x1b[1;33;44m", 0, 0, 0x1E},
      {"\x1b[1;33;44m\x1b[7m", 0, 0, 0x69},
      {"\x1b[1;33;44m\x1b[m", 0, 0, 0x07},
      {"\x1b[5m", 0, 0, 0x87},
      {"\x1b[5;8m", 0, 0, 0x00},
      {"\x1b[2;3;4;6;38;48m", 0, 0, 0x07},
      {"\x1b[0;0;0;0;0;0;0;0;0;1m", 0, 0, 0x0F},    // the 10th parameter counts
      {"\x1b[0;0;0;0;0;0;0;0;0;0;1m", 0, 0, 0x07},  // the 11th does not
      {"\x1b[000000005;3H", 4, 2, 0x07},            // a piece of 9 characters is read whole
      {"\x1b[0000000005;3H", 0, 2, 0x07},           // a longer one from its first 9
  };
  StartWithKeys("");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text).substr(1));
    gDoor = DoorState{};
    gDoor.portInUse = false;
    LocalClearScreen();
    DoorPuts(c.text);
    ExpectCursor(c.row, c.column);
    EXPECT_EQ(gDoor.currentAttribute, c.attribute);
    EXPECT_TRUE(gDoor.ansi.sequence.empty());
    EXPECT_EQ(Row(c.row), "");  // nothing of the sequence is shown
  }
}

TEST_F(LocalScreen, EraseSequences) {
  StartWithKeys("");
  DoorPuts("keep\x1b[J\x1b[1J");
  EXPECT_EQ(Row(0), "keep");
  ExpectCursor(0, 4);

  DoorPuts("\x1b[44m\x1b[1;3H\x1b[K");
  EXPECT_EQ(Row(0), "ke");
  EXPECT_EQ(ScreenCellAt(0, 2).attribute, 0x17);
  EXPECT_EQ(ScreenCellAt(0, 79).attribute, 0x17);
  EXPECT_EQ(ScreenCellAt(0, 1).attribute, 0x07);
  ExpectCursor(0, 2);

  DoorPuts("\x1b[5;5Hrow\x1b[2J");
  for (int row : {0, 4}) {
    EXPECT_EQ(Row(row), "");
    EXPECT_EQ(ScreenCellAt(row, 2).attribute, 0x07);  // cleared in 0x07 whatever the colour
  }
  ExpectCursor(0, 0);
  EXPECT_EQ(gDoor.currentAttribute, 0x17);
}

TEST_F(LocalScreen, FullEscapeBufferIsDroppedAndCollectingStops) {
  StartWithKeys("");
  // ESC, '[' and 78 digits fill the 80 characters: the Z is text again.
  DoorPuts("\x1b[" + std::string(78, '1') + "Z");
  EXPECT_EQ(Row(0), "Z");
  // One digit fewer and the Z ends the sequence.
  LocalClearScreen();
  DoorPuts("\x1b[" + std::string(77, '1') + "Z");
  EXPECT_EQ(Row(0), "");
  EXPECT_TRUE(gDoor.ansi.sequence.empty());
}

TEST_F(LocalScreen, CharacterAtTheLastCellScrollsTheWholeScreen) {
  StartWithKeys("");
  for (int row = 0; row < kScreenRows; ++row) {
    ScreenWriteCells(row, 0, static_cast<uint8_t>('A' + row), 0x07, kScreenColumns);
  }
  gDoor.currentAttribute = 0x1F;
  LocalSetCursor(79, 24);
  LocalPutc('!');
  EXPECT_EQ(Row(0), std::string(80, 'B'));  // all 80 columns moved, 0-5 included
  EXPECT_EQ(Row(23), std::string(79, 'Y') + "!");
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(ScreenCellAt(24, 0).attribute, 0x1F);
  ExpectCursor(24, 0);

  LocalSetCursor(40, 24);
  LocalPuts("tail\n");
  EXPECT_EQ(Row(23), std::string(40, ' ') + "tail");
  EXPECT_EQ(Row(24), "");
  ExpectCursor(24, 0);
}

// A page shorter than the screen scrolls its own rows, and the rows below
// it stay as they are, however often it scrolls.
TEST_F(LocalScreen, AShortPageScrollsOnlyItsOwnRows) {
  StartWithKeys("");
  for (int row = 0; row < kScreenRows; ++row) {
    ScreenWriteCells(row, 0, static_cast<uint8_t>('A' + row), 0x07, kScreenColumns);
  }
  gDoor.localLastRow = 5;  // rows 0 to 5
  LocalSetCursor(0, 5);
  LocalPuts("\n\n\n");
  EXPECT_EQ(Row(0), std::string(80, 'D'));
  EXPECT_EQ(Row(2), std::string(80, 'F'));
  EXPECT_EQ(Row(3), "");
  EXPECT_EQ(Row(5), "");
  EXPECT_EQ(Row(6), std::string(80, 'G'));
  EXPECT_EQ(Row(24), std::string(80, 'Y'));
  for (int i = 0; i < 40; ++i) LocalPuts("line\n");
  for (int row = 0; row < 5; ++row) EXPECT_EQ(Row(row), "line");
  EXPECT_EQ(Row(5), "");
  for (int row = 6; row < kScreenRows; ++row)
    EXPECT_EQ(Row(row), std::string(80, static_cast<char>('A' + row)));
}

TEST_F(LocalScreen, ControlCharacters) {
  StartWithKeys("");
  LocalPuts("abc\b\bX");
  EXPECT_EQ(Row(0), "aXc");  // BS moves without erasing
  LocalSetCursor(0, 0);
  LocalPutc('\b');
  ExpectCursor(0, 0);
  LocalSetCursor(0, 5);
  LocalPutc('\b');
  ExpectCursor(4, 79);
  LocalPuts("\r\a\t\x1b[2Jq");
  EXPECT_EQ(Row(4), "[2Jq");  // LocalPuts interprets no sequence
  LocalPuts("\f");
  EXPECT_EQ(Row(4), "");
  ExpectCursor(0, 0);
}

// Plain text goes onto the screen a run at a time; the screen must be the
// one that the same characters give one at a time (DoorPutc), at a row's
// end, at the last row and across both.
TEST_F(LocalScreen, RunsOfTextLandAsSingleCharactersDo) {
  const std::string longLine(170, 'x');
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"wraps at column 80", "\x1b[3;71H" + std::string("abcdefghijklmnopqrstuvwxyz")},
      {"scrolls at the last row", "\x1b[25;75H" + std::string("0123456789ABCDEF")},
      {"two rows at once from the last", "\x1b[25;1H" + longLine},
      {"exactly to the row's end", "\x1b[10;71H" + std::string("1234567890") + "next"},
      {"colour codes between runs",
       "\x1b[24;78Habc\x03"
       "1def\x1b[1;31mghi\tjkl"},
  };
  StartWithKeys("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screenOf = [&](bool oneByOne) {
      gDoor = DoorState{};
      gDoor.portInUse = false;
      LocalClearScreen();
      DoorPuts("\x1b[1;1Hfirst row\r\n");
      if (oneByOne) {
        for (char ch : c.text) DoorPutc(static_cast<uint8_t>(ch));
      } else {
        DoorPuts(c.text);
      }
      std::string all;
      for (int row = 0; row < 25; ++row) all += Row(row) + "|";
      return all + std::to_string(LocalCursorRow()) + "," + std::to_string(LocalCursorColumn());
    };
    EXPECT_EQ(screenOf(false), screenOf(true));
  }
}

}  // namespace
