// The cell screen: 80 x 25 character cells with attributes and a cursor, held
// in memory. The door layer writes it as the PC's video services; the drawer
// reads it to bring the terminal up to date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct ScreenCell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
};

using ScreenGrid = ScreenCell[kScreenRows][kScreenColumns];

// Cell operations (the video services of the door layer).
void ScreenWriteCells(int row, int column, uint8_t character, uint8_t attribute, int count);
// Characters of one attribute side by side, as many cell writes would put them.
void ScreenWriteText(int row, int column, const uint8_t* text, size_t count, uint8_t attribute);
void ScreenScrollUp(int top, int bottom, int lines, uint8_t character, uint8_t attribute);
void ScreenGetCursor(int& row, int& column);
void ScreenSetCursor(int row, int column);
ScreenCell ScreenCellAt(int row, int column);
std::string ScreenRowText(int row);  // 80 characters, for tests

// For the console's own modules. Every cell blank, the cursor home.
void ScreenClear();
// All the cells at once in screen order, for the drawer's comparison: a copy
// made by the call, good until the next.
const ScreenGrid& ScreenCells();
// Called after every cell operation (nullptr: none). The drawer draws long
// output from here now and then; the screen itself knows no terminal.
void ScreenOnChange(void (*hook)());
void ResetScreen();
