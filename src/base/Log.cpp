// The activity log: one line per event, appended to the host's log in the
// host's own line format.
#include "base/Log.h"

#include <string>

#include "base/Fatal.h"
#include "base/Run.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace {

LogSettings gLog;

// Another task appending its own line holds the log for a moment only; wait
// that long before counting the open as a failure.
constexpr int kLogRetryMs = 2000;

void TellUnlogged(const std::string& line) {
  const std::string text = Format("Not written to the log %s: %s", gLog.fileName.c_str(), line.c_str());
  ConsoleNote(text);
  ConsoleWriteStderr(text);
}

// Logging stops for the rest of the run; the one console line tells of it.
void GiveUpLogging(const std::string& line) {
  gLog.enabled = 0;
  gLog.lost = true;
  ConsoleNote("\a\aError opening log file!\n");
  if (!gLog.fileName.empty()) NoteFileFailure("The log", gLog.fileName);
  TellUnlogged(line);
}

// Names and subjects come from callers and other systems: an ESC or a CR LF
// in one must not forge a log line or drive the terminal of whoever reads
// the log. Control characters become '?'; only the line end that closes a
// message of the program's own stays.
std::string LogSafeText(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
  std::string safe = text;
  for (size_t k = 0; k < end; ++k) {
    const auto c = static_cast<unsigned char>(safe[k]);
    if (c < 0x20 || c == 0x7F) safe[k] = '?';
  }
  return safe;
}

}  // namespace

const LogSettings& Logging() { return gLog; }

void SetLogSettings(int16_t enabled, const std::string& fileName) {
  gLog.enabled = enabled;
  gLog.fileName = fileName;
}

void StopLogging() { gLog.enabled = 0; }

void ResetLog() { gLog = LogSettings{}; }

std::string FormatLogLine(char marker, const std::string& text, int taskNumber, const std::string& dateText) {
  // "Thu Jan 03 11:16:02 1991\n": month at 4, day at 8, time at 11.
  std::string date = dateText.size() >= 19 ? dateText : PadRight(dateText, 19);
  std::string month = date.substr(4, 3);
  std::string day = date.substr(8, 2);
  std::string time = date.substr(11, 8);
  if (taskNumber != 0) {
    return Format("%c %s %s %s Ruckpak{%d}  %s\n", marker, day.c_str(), month.c_str(), time.c_str(),
                  taskNumber, text.c_str());
  }
  return Format("%c %s %s %s Ruckpak  %s\n", marker, day.c_str(), month.c_str(), time.c_str(), text.c_str());
}

void LogLine(const std::string& text, char marker) {
  // An empty name with logging on (a LogFile line without a value) is an
  // open that fails like any other.
  if (gLog.enabled == 0 && !gLog.lost) return;
  // The line is built whole, whatever its length: file names can make a
  // message longer than the host's 100 characters.
  std::string line =
      FormatLogLine(marker, LogSafeText(text), ThisRun().taskNumber, CDateText(CalendarTime()));
  if (gLog.lost) {
    TellUnlogged(line);
    return;
  }
  File log;
  FileMode mode;
  mode.access = FileAccess::Append;
  mode.text = true;
  mode.create = true;
  // Write access denied while the line goes in: lines of different tasks
  // never interleave.
  mode.share = FileShare::DenyWrite;
  if (FileOpenRetry(log, gLog.fileName, mode, kLogRetryMs) != OpenResult::Ok) {
    GiveUpLogging(line);
    return;
  }
  bool written = FileWrite(log, line);
  if (!FileClose(log)) written = false;
  if (!written) GiveUpLogging(line);
}

void CloseLogWithEmptyLine() {
  if (gLog.fileName.empty()) return;
  File log;
  FileMode mode;
  mode.access = FileAccess::Append;
  mode.share = FileShare::DenyWrite;
  if (FileOpenRetry(log, gLog.fileName, mode, kLogRetryMs) != OpenResult::Ok) return;
  FileWrite(log, "\r\n", 2);
  FileClose(log);
}
