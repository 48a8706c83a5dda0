// Packer and transfer programs run under watch: the line and the signals
// are looked at while they run, and a program is ended once the caller has
// gone or the run has been told to end, so a program that hangs never ties
// up the line.
#include <string>

#include "archive/Archive.h"
#include "door/Door.h"
#include "platform/Process.h"

namespace {

constexpr int kWatchStepMs = 100;
// Between SIGTERM and SIGKILL.
constexpr int kStopGraceMs = 3000;

}  // namespace

CommandResult RunWatchedCommand(const std::string& shell, const std::string& commandText,
                                const std::string& stdoutPath, bool privateFiles, std::string* errors,
                                bool& cutOff) {
  cutOff = false;
  CommandResult result;
  WatchedCommand command;
  const int error = CommandStart(command, shell, commandText, stdoutPath, privateFiles, errors != nullptr);
  if (error != 0) {
    result.errorNumber = error;
    return result;
  }
  result.started = true;
  std::string gathered;
  for (;;) {
    CommandWatch(command, kWatchStepMs, gathered);
    if (command.ended) break;
    if (DoorLineLost()) {
      cutOff = true;
      CommandStop(command, kStopGraceMs);
      break;
    }
  }
  CommandFinish(command);
  if (errors) *errors = gathered;
  result.exitStatus = command.exitStatus;
  // The caller is gone: the call ends at the next prompt.
  if (cutOff) DoorEndCall();
  return result;
}
