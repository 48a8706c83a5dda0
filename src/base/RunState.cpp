// The run's options, and the minutes the run has taken so far.
#include <cstdlib>

#include "base/Log.h"
#include "base/Run.h"
#include "platform/Clock.h"

namespace {
RunOptions gRunOptions;
}  // namespace

const RunOptions& ThisRun() { return gRunOptions; }

// Overwrites every field, startClock and startDirectory included, so the single-field setters must
// run after this call or their values are lost.
void SetRunOptions(const RunOptions& options) { gRunOptions = options; }

void SetStartClock(int64_t startClock) { gRunOptions.startClock = startClock; }

void SetStartDirectory(const std::string& startDirectory) { gRunOptions.startDirectory = startDirectory; }

void SetCallMode(CallMode mode) { gRunOptions.callMode = mode; }

void SetStatsFileName(const std::string& name) { gRunOptions.statsFileName = name; }

void SetSummaryFileName(const std::string& name) { gRunOptions.summaryFileName = name; }

void MarkTaskFileNamesFormed() { gRunOptions.taskFileNamesFormed = true; }

void ResetBaseState() {
  // startClock falls back to 0 here, so SetStartClock must run again before MinutesUsed counts
  // from the new start.
  gRunOptions = RunOptions{};
  ResetLog();
}

int16_t MinutesUsed() {
  // Both divisions drop the remainder: 119999 ms gives 119 s, then 1 minute.
  const int64_t minutes = (ProcessClockMs() - gRunOptions.startClock) / 1000 / 60;
  return static_cast<int16_t>(std::llabs(minutes));
}
