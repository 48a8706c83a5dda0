// Text file display: a file with its own formatting codes (Ctrl-A joins a
// line to the next, Ctrl-B centres, Ctrl-C and a digit pick a colour, ANSI
// passes through), word-wrapped at 80 columns, which the caller or the sysop
// can stop or pause between characters.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/Fatal.h"
#include "base/Log.h"
#include "door/Door.h"
#include "door/DoorConsole.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace {

constexpr size_t kFileBufferSize = 512;
constexpr size_t kWordLimit = 80;
constexpr int kLineWidth = 80;

}  // namespace

void DoorCheckBreak(bool& stop) {
  for (;;) {
    if (gDoor.remoteInput && PortInputCount() != 0) {
      // Any character from the caller's side stops the display, but the
      // ENTER that went with a one-key answer just given.
      if (!IsAnswerTail(PortReadByte())) stop = true;
    }
    if (!KeyboardPeek() && (!gDoor.remoteInput || PortInputCount() == 0)) return;
    if (stop || gDoor.CallerGone) return;
    DoorWatchLine();
    uint8_t k = DoorPollKey();
    if (k == 0x03 || k == 0x18 || k == 0x0E || k == ' ') {
      stop = true;
    } else if (k == 0x13 || k == 'P' || k == 'p') {
      DoorWaitKey();
    }
  }
}

void DoorPutsWithBreak(std::string_view text, bool& stop, bool newLineAtEnd) {
  DoorWatchLineWhenDue();
  if (gDoor.CallerGone) stop = true;
  DoorCheckBreak(stop);
  for (char ch : text) {
    // Once the caller is gone nothing more goes to the line.
    if (stop || gDoor.CallerGone) break;
    DoorPutc(static_cast<uint8_t>(ch));
    DoorCheckBreak(stop);
  }
  if (newLineAtEnd && !stop) DoorNewLine();
}

void DoorShowFile(const std::string& path) {
  // The display's own buffer may fail quietly, so it does not come from
  // operator new, whose failure ends the run.
  auto* block = static_cast<uint8_t*>(std::malloc(kFileBufferSize + 1));
  if (block == nullptr) {
    DoorNewLine();
    DoorPuts("Not enough memory, needed 512 bytes");
    DoorNewLine();
    DoorNewLine();
    return;
  }
  bool stop = false;
  File file;
  FileMode mode;
  mode.access = FileAccess::Read;
  mode.share = FileShare::DenyNone;
  if (FileOpen(file, path, mode) != OpenResult::Ok) {
    DoorPutsWithBreak("File Not Found.", stop, true);
    DoorNewLine();
    std::free(block);
    return;
  }
  auto readBlock = [&]() -> size_t {
    int64_t got = FileRead(file, block, kFileBufferSize);
    return got > 0 ? static_cast<size_t>(got) : 0;
  };
  size_t count = readBlock();
  size_t position = 0;
  DoorNewLine();

  std::string word;
  int width = 0;
  bool flush = false;
  bool join = false;
  bool centre = false;
  bool escapeSeen = false;
  uint8_t previous = 0;
  while (!stop && !gDoor.CallerGone) {
    if (position >= count) {
      count = readBlock();
      position = 0;
    }
    uint8_t c = position < count ? block[position++] : 0x1A;
    if (c == 0x1A) break;
    uint8_t before = previous;
    previous = c;
    if (c == '\n') {
      // A line feed after a carriage return belongs to it; alone it ends the
      // line, as in files written on Linux.
      if (before == '\r') continue;
      c = '\r';
    }
    if (c == '\r' || c == 0x00) {
      flush = true;
    } else if (c == 0x01) {
      join = true;
    } else if (c == 0x02) {
      centre = true;
    } else {
      if (c == 0x1B) escapeSeen = true;
      word += static_cast<char>(c);
      width += (c == 0x03 || c == 0x08) ? -1 : 1;
      if (c == ' ' && !centre) flush = true;
    }
    if (flush || escapeSeen || word.size() >= kWordLimit) {
      flush = false;
      if (centre) {
        int pad = (kLineWidth - LocalCursorColumn() - width) / 2;
        for (int i = 0; i < pad && !stop && !gDoor.CallerGone; ++i) DoorPutsWithBreak(" ", stop);
      }
      if (!word.empty()) {
        if (LocalCursorColumn() + width >= kLineWidth && !centre && !escapeSeen) DoorNewLine();
        DoorPutsWithBreak(word, stop);
        if (join && word.back() != ' ') DoorPutc(' ');
        word.clear();
        width = 0;
      }
      centre = false;
    }
    DoorCheckBreak(stop);
    if (c == '\r') {
      if (join) {
        join = false;
      } else {
        DoorNewLine();
      }
    }
  }
  if (!stop && !word.empty()) {
    DoorPuts(word);
    DoorNewLine();
  }
  DoorNewLine();
  FileClose(file);
  std::free(block);
}

int16_t ShowTextFile(const std::string& name) {
  if (name.empty()) return -1;
  File file;
  FileMode mode;
  mode.text = true;
  if (FileOpen(file, name, mode) != OpenResult::Ok) {
    LogLine(Format("Error opening %s file for user.", name.c_str()), '!');
    NoteFileFailure("The text file", name);
    return -1;
  }
  FileClose(file);
  DoorShowFile(name);
  return 0;
}
