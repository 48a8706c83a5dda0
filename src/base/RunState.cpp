// The run's options, and the minutes the run has taken so far.
#include <cstdlib>

#include "base/Log.h"
#include "base/Run.h"
#include "platform/Clock.h"

RunOptions gRunOptions;

void ResetBaseState() {
  gRunOptions = RunOptions{};
  ResetLog();
}

int16_t MinutesUsed() {
  const int64_t minutes = (ProcessClockMs() - gRunOptions.startClock) / 1000 / 60;
  return static_cast<int16_t>(std::llabs(minutes));
}
