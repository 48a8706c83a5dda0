// The activity log: one line per event, appended to the host's log in the
// host's own line format.
#pragma once

#include <cstdint>
#include <string>

struct LogSettings {
  // 0 or 2, as the LogFile keyword sets it; 0 also once an open has failed.
  int16_t enabled = 0;
  // An empty name with logging on (a LogFile line without a value) is an
  // open that fails like any other.
  std::string fileName;
  // The log failed in this run: its lines go to the console and standard
  // error instead (enabled is 0 then).
  bool lost = false;
};

// The log's settings are the base layer's own: read by every layer, written
// through the operations below.
const LogSettings& Logging();
// Logging on (`enabled` 2) or off (0), to the file named; the settings the
// configuration and the task number give. A log lost earlier in the run
// stays lost.
void SetLogSettings(int16_t enabled, const std::string& fileName);
// No more log lines in this run: the log itself is failing.
void StopLogging();
// Off, without a name, nothing lost: the log before the configuration.
void ResetLog();

void LogLine(const std::string& text, char marker);
// One log line in the host's format, from the C date text of the moment
// ("Thu Jan 03 11:16:02 1991\n"): day, month and time are taken from it.
std::string FormatLogLine(char marker, const std::string& text, int taskNumber, const std::string& dateText);
// The empty line that closes this run's lines in the host log.
void CloseLogWithEmptyLine();
