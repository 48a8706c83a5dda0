// The local screen: what DoorPutc shows on the sysop's console, and the
// commands of the ANSI parser carried out on it as the caller's terminal
// carries them out, so that both sides look alike.
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "door/Door.h"
#include "platform/Console.h"
#include "platform/Text.h"

namespace {

// "04261537": ANSI colour n is PC colour value kColourDigits[n], and back.
constexpr char kColourDigits[] = "04261537";

int LastRow() {
  int last = gDoor.localLastRow;
  if (last < 0) return 0;
  return last >= kScreenRows ? kScreenRows - 1 : last;
}

void ScrollOneLine() { ScreenScrollUp(0, LastRow(), 1, ' ', gDoor.currentAttribute); }

void SelectGraphicRendition(const int* p, int count) {
  static const int kReset[1] = {0};
  if (count == 0) {
    p = kReset;
    count = 1;
  }
  uint8_t& a = gDoor.currentAttribute;
  for (int i = 0; i < count; ++i) {
    int v = p[i];
    if (v == 0) {
      a = 0x07;
    } else if (v == 1) {
      a |= 0x08;
    } else if (v == 5) {
      a |= 0x80;
    } else if (v == 7) {
      a = static_cast<uint8_t>((a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
    } else if (v == 8) {
      a = 0x00;
    } else if (v >= 30 && v <= 37) {
      a = static_cast<uint8_t>((a & 0xF8) | (kColourDigits[v - 30] - '0'));
    } else if (v >= 40 && v <= 47) {
      a = static_cast<uint8_t>((a & 0x8F) | ((kColourDigits[v - 40] - '0') << 4));
    }
  }
}

}  // namespace

int LocalCursorColumn() {
  int row, column;
  ScreenGetCursor(row, column);
  return column;
}

int LocalCursorRow() {
  int row, column;
  ScreenGetCursor(row, column);
  return row;
}

void LocalSetCursor(int column, int row) {
  if (column < 0) column = 0;
  if (column > kScreenColumns - 1) column = kScreenColumns - 1;
  if (row < 0) row = 0;
  if (row > LastRow()) row = LastRow();
  ScreenSetCursor(row, column);
}

void LocalClearScreen() {
  ScreenScrollUp(0, kScreenRows - 1, 0xFFFF, ' ', 0x07);
  ScreenSetCursor(0, 0);
  gDoor.lineCount = 0;
}

void LocalPutRun(const uint8_t* text, size_t count) {
  // A row's piece at a time, with the cursor moved, wrapped and scrolled
  // once per piece the way it would be after its last character.
  while (count > 0) {
    int row, column;
    ScreenGetCursor(row, column);
    size_t piece = std::min(count, static_cast<size_t>(kScreenColumns - column));
    ScreenWriteText(row, column, text, piece, gDoor.currentAttribute);
    text += piece;
    count -= piece;
    if (column + static_cast<int>(piece) < kScreenColumns) {
      ScreenSetCursor(row, column + static_cast<int>(piece));
    } else if (row >= LastRow()) {
      ScrollOneLine();
      ScreenSetCursor(LastRow(), 0);
    } else {
      ScreenSetCursor(row + 1, 0);
    }
  }
}

void LocalPutc(uint8_t c) {
  int row, column;
  ScreenGetCursor(row, column);
  if (c >= 0x20) {
    ScreenWriteCells(row, column, c, gDoor.currentAttribute, 1);
    if (column + 1 < kScreenColumns) {
      ScreenSetCursor(row, column + 1);
    } else if (row >= LastRow()) {
      // The whole width scrolls, so the new last row is blank from column 0.
      ScrollOneLine();
      ScreenSetCursor(LastRow(), 0);
    } else {
      ScreenSetCursor(row + 1, 0);
    }
    return;
  }
  switch (c) {
    case '\r':
      ScreenSetCursor(row, 0);
      break;
    case '\n':
      // The console's own line end: start of the next line.
      if (row >= LastRow()) {
        ScrollOneLine();
        ScreenSetCursor(LastRow(), 0);
      } else {
        ScreenSetCursor(row + 1, 0);
      }
      break;
    case '\f':
      LocalClearScreen();
      break;
    case '\b':
      if (column > 0) {
        ScreenSetCursor(row, column - 1);
      } else if (row > 0) {
        ScreenSetCursor(row - 1, kScreenColumns - 1);
      }
      break;
    default:
      break;  // BEL, TAB, ESC and the other controls show nothing
  }
}

void LocalPuts(std::string_view text) {
  for (char ch : text) LocalPutc(static_cast<uint8_t>(ch));
}

void LocalAnsiApply(const AnsiCommand& command) {
  int p[kAnsiMaxParameters];
  std::copy(std::begin(command.parameters), std::end(command.parameters), p);
  const int count = command.count;
  if (command.final >= 'A' && command.final <= 'D' && p[0] == 0) p[0] = 1;
  int row, column;
  ScreenGetCursor(row, column);
  switch (command.final) {
    case 'A':
      LocalSetCursor(column, row - p[0]);
      break;
    case 'B':
      LocalSetCursor(column, row + p[0]);
      break;
    case 'C':
      LocalSetCursor(column + p[0], row);
      break;
    case 'D':
      LocalSetCursor(column - p[0], row);
      break;
    case 'H':
    case 'f':
      LocalSetCursor(p[1] - 1, p[0] - 1);
      break;
    case 'J':
      if (p[0] == 2) LocalClearScreen();
      break;
    case 'K':
    case 'k':
      ScreenWriteCells(row, column, ' ', gDoor.currentAttribute, kScreenColumns - column);
      break;
    case 'm':
      SelectGraphicRendition(p, count);
      break;
    case 's':
      gDoor.savedCursorColumn = column;
      gDoor.savedCursorRow = row;
      break;
    case 'u':
      LocalSetCursor(gDoor.savedCursorColumn, gDoor.savedCursorRow);
      break;
    default:
      break;
  }
}
