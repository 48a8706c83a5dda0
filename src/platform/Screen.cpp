// The cell screen in memory, written as the PC's video services write the
// video memory: a run of cells continues on the following rows and ends with
// the screen.
#include "platform/Screen.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace {

struct ScreenRecord {
  ScreenGrid cells;
  int row = 0;
  int column = 0;
  void (*changed)() = nullptr;
};

ScreenRecord gScreen;

void Changed() {
  if (gScreen.changed != nullptr) gScreen.changed();
}

}  // namespace

void ScreenWriteCells(int row, int column, uint8_t character, uint8_t attribute, int count) {
  if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns) return;
  int index = row * kScreenColumns + column;
  for (int i = 0; i < count && index < kScreenRows * kScreenColumns; ++i, ++index) {
    gScreen.cells[index / kScreenColumns][index % kScreenColumns] = ScreenCell{character, attribute};
  }
  Changed();
}

void ScreenWriteText(int row, int column, const uint8_t* text, size_t count, uint8_t attribute) {
  if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns) return;
  int index = row * kScreenColumns + column;
  for (size_t i = 0; i < count && index < kScreenRows * kScreenColumns; ++i, ++index) {
    gScreen.cells[index / kScreenColumns][index % kScreenColumns] = ScreenCell{text[i], attribute};
  }
  Changed();
}

void ScreenScrollUp(int top, int bottom, int lines, uint8_t character, uint8_t attribute) {
  if (top < 0) top = 0;
  if (bottom >= kScreenRows) bottom = kScreenRows - 1;
  if (top > bottom || lines <= 0) return;
  int height = bottom - top + 1;
  if (lines > height) lines = height;
  // Whole rows move up; the rows that open at the bottom are blanked.
  for (int r = top; r + lines <= bottom; ++r) {
    std::copy(std::begin(gScreen.cells[r + lines]), std::end(gScreen.cells[r + lines]),
              std::begin(gScreen.cells[r]));
  }
  for (int r = bottom - lines + 1; r <= bottom; ++r) {
    std::fill(std::begin(gScreen.cells[r]), std::end(gScreen.cells[r]), ScreenCell{character, attribute});
  }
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
  return gScreen.cells[row][column];
}

std::string ScreenRowText(int row) {
  std::string text;
  for (int c = 0; c < kScreenColumns; ++c) text += static_cast<char>(ScreenCellAt(row, c).character);
  return text;
}

void ScreenClear() {
  for (auto& row : gScreen.cells)
    for (auto& cell : row) cell = ScreenCell{};
  gScreen.row = 0;
  gScreen.column = 0;
}

const ScreenGrid& ScreenCells() { return gScreen.cells; }

void ScreenOnChange(void (*hook)()) { gScreen.changed = hook; }

void ResetScreen() { gScreen = ScreenRecord{}; }
