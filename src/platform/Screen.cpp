// The cell screen in memory, written as the PC's video services write the
// video memory: a run of cells continues on the following rows and ends with
// the screen.
#include "platform/Screen.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace {

// Rows are reached through an index, so that a scroll moves 25 indexes
// instead of 4000 bytes: the caller's output scrolls the screen at every
// line end once it reaches the bottom.
struct ScreenRecord {
  ScreenCell storage[kScreenRows][kScreenColumns];
  uint8_t rowAt[kScreenRows];  // screen row -> row of storage
  ScreenGrid view;             // the rows in screen order, made for the drawer
  int row = 0;
  int column = 0;
  void (*changed)() = nullptr;
  ScreenRecord() {
    for (int r = 0; r < kScreenRows; ++r) rowAt[r] = static_cast<uint8_t>(r);
  }
};

ScreenRecord gScreen;

ScreenCell* Row(int row) { return gScreen.storage[gScreen.rowAt[row]]; }

void Changed() {
  if (gScreen.changed != nullptr) gScreen.changed();
}

}  // namespace

void ScreenWriteCells(int row, int column, uint8_t character, uint8_t attribute, int count) {
  if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns) return;
  const ScreenCell cell{character, attribute};
  for (; count > 0 && row < kScreenRows; ++row, column = 0) {
    const int piece = std::min(count, kScreenColumns - column);
    std::fill_n(Row(row) + column, piece, cell);
    count -= piece;
  }
  Changed();
}

void ScreenWriteText(int row, int column, const uint8_t* text, size_t count, uint8_t attribute) {
  if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns) return;
  for (; count > 0 && row < kScreenRows; ++row, column = 0) {
    const size_t piece = std::min(count, static_cast<size_t>(kScreenColumns - column));
    ScreenCell* cells = Row(row) + column;
    for (size_t i = 0; i < piece; ++i) cells[i] = ScreenCell{text[i], attribute};
    text += piece;
    count -= piece;
  }
  Changed();
}

void ScreenScrollUp(int top, int bottom, int lines, uint8_t character, uint8_t attribute) {
  if (top < 0) top = 0;
  if (bottom >= kScreenRows) bottom = kScreenRows - 1;
  if (top > bottom || lines <= 0) return;
  int height = bottom - top + 1;
  if (lines > height) lines = height;
  // The rows that leave at the top come back blank at the bottom.
  std::rotate(gScreen.rowAt + top, gScreen.rowAt + top + lines, gScreen.rowAt + bottom + 1);
  for (int r = bottom - lines + 1; r <= bottom; ++r)
    std::fill_n(Row(r), kScreenColumns, ScreenCell{character, attribute});
  Changed();
}

void ScreenGetCursor(int& row, int& column) {
  row = gScreen.row;
  column = gScreen.column;
}

void ScreenSetCursor(int row, int column) {
  gScreen.row = row < 0 ? 0 : row >= kScreenRows ? kScreenRows - 1 : row;
  gScreen.column = column < 0 ? 0 : column >= kScreenColumns ? kScreenColumns - 1 : column;
}

ScreenCell ScreenCellAt(int row, int column) {
  if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns) return ScreenCell{};
  return Row(row)[column];
}

std::string ScreenRowText(int row) {
  std::string text;
  for (int c = 0; c < kScreenColumns; ++c) text += static_cast<char>(ScreenCellAt(row, c).character);
  return text;
}

void ScreenClear() {
  for (int r = 0; r < kScreenRows; ++r) std::fill_n(Row(r), kScreenColumns, ScreenCell{});
  gScreen.row = 0;
  gScreen.column = 0;
}

const ScreenGrid& ScreenCells() {
  for (int r = 0; r < kScreenRows; ++r) std::copy_n(Row(r), kScreenColumns, gScreen.view[r]);
  return gScreen.view;
}

void ScreenOnChange(void (*hook)()) { gScreen.changed = hook; }

void ResetScreen() { gScreen = ScreenRecord{}; }
