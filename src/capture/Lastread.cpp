// The lastread update: the caller's new pointers written into the host's
// lastread files of the marked areas.
#include "base/Fatal.h"
#include "capture/Capture.h"
#include "capture/CaptureState.h"
#include "config/HostFiles.h"
#include "door/Door.h"
#include "msgbase/MessageBase.h"
#include "platform/Files.h"
#include "platform/Text.h"

void UpdateLastread() {
  // The lastread files belong to the host and to every other line: opened
  // shared, never created, and only this caller's slot is written.
  const FileMode mode{FileAccess::ReadWrite, false, false, false, FileShare::DenyNone};
  bool shown = false;
  for (AreaEntry& entry : gCapture.areaTable) {
    if (entry.updateLastread == 0) continue;
    File f;
    if (FileOpen(f, LastreadFileName(entry.path, HostUser().lastreadIndex), mode) != OpenResult::Ok) {
      // The pointer of this area does not move: the sysop is told which file.
      NoteFileFailure("The lastread file", LastreadFileName(entry.path, HostUser().lastreadIndex));
      continue;
    }
    if (!FileSeek(f, LastreadSlotOffset(HostUser().lastreadIndex))) {
      FileClose(f);
      continue;
    }
    uint16_t pointer = static_cast<uint16_t>(entry.startMessage + entry.advance);
    uint8_t word[2];
    PutLe16(word, pointer);
    bool written = FileWrite(f, word, sizeof word);
    written = FileClose(f) && written;
    // A pointer that did not reach the file stays where it was in memory
    // too, so the counts the caller sees match what the host holds.
    if (!written) continue;
    entry.startMessage = pointer;
    entry.advance = 0;
    if (!shown) {
      DoorPuts("\r\nYour lastread message pointers are now being updated\r\n");
      shown = true;
    }
  }
}
