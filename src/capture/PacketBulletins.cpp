// The sysop's bulletins as a packet takes them: each file read whole, one
// that cannot be read (or is larger than a bulletin may be) left out and the
// sysop told, so that every format treats them alike.
#include <string>

#include "base/Fatal.h"
#include "base/Log.h"
#include "capture/CaptureWriter.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace {

constexpr int64_t kMostBulletinBytes = 1024 * 1024;

}  // namespace

bool ReadPacketBulletin(const std::string& source, const char* kind, std::string& bytes) {
  bytes.clear();
  if (source.empty()) return false;
  File file;
  const int64_t size = FileOpen(file, source, FileMode{}) == OpenResult::Ok ? FileSize(file) : -1;
  if (size < 0 || size > kMostBulletinBytes) {
    if (FileIsOpen(file)) FileClose(file);
    LogLine(Format("%s bulletin %s left out of the packet", kind, source.c_str()), '!');
    NoteFileFailure(Format("The %s bulletin", kind), source);
    return false;
  }
  bytes.assign(static_cast<size_t>(size), '\0');
  bytes.resize(FileReadUpTo(file, bytes.data(), bytes.size()));
  FileClose(file);
  return true;
}
