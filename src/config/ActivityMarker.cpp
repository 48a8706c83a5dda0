// Task activity markers: an empty file per running task in the host's system
// directory, so the sysop's destructive functions can tell whether another
// line runs the program.
#include "config/ActivityMarker.h"

#include "base/Fatal.h"
#include "base/Log.h"
#include "base/Run.h"
#include "platform/Files.h"
#include "platform/Find.h"
#include "platform/Text.h"

std::string ActivityMarkerName(int taskNumber) { return Format("RkpkAct.%03d", taskNumber); }

void CreateActivityMarker() {
  FileMode mode;
  mode.access = FileAccess::ReadWrite;
  mode.create = true;
  mode.share = FileShare::DenyWrite;
  File file;
  // Only the name matters; a failure here is not reported.
  if (FileOpen(file, ActivityMarkerName(ThisRun().taskNumber), mode) == OpenResult::Ok) FileClose(file);
}

bool OtherTaskActive() {
  // Our own marker is out of the way while the directory is searched, so
  // whatever is found belongs to another task.
  RemoveActivityMarker();
  FindHandle handle;
  FindEntry entry;
  bool found = FindFirst("RkpkAct.*", handle, entry, false);
  FindClose(handle);
  CreateActivityMarker();
  return found;
}

bool RemoveActivityMarker() { return RemoveFile(ActivityMarkerName(ThisRun().taskNumber)); }
