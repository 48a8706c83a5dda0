// A transfer program on the caller's line: the door stands between the two,
// so that it sees whether the caller's side still moves, ends the program
// when it does not, and knows the program's last byte has reached the caller
// before it writes again.
#pragma once

#include <string>

#include "platform/Process.h"

// How a program's run on the line ended.
struct LineProgramRun {
  CommandResult result;
  bool lineLost = false;  // the caller hung up while it ran (CallerGone is set too)
  bool idle = false;      // ended because the caller's side stood still too long
  std::string errors;     // the end of what it wrote on its standard error
};

// Runs `shell -c commandText` with a socket pair of its own in the place of
// the line (at ChildLineDescriptor of the line's number, %p), and carries
// the bytes between it and the line until it has ended and its last byte is
// out; on a telnet line the door speaks telnet for it. callerSends: the
// caller is the sender (an upload). The program is ended when the caller
// hangs up, or when the caller's side has sent nothing for TransferIdle
// seconds (and, for a download, has taken no more than a resent block or
// two either); the caller is told of the second. Its standard error is
// passed on to the console and the end of it gathered. privateFiles: what
// the program makes is mode 0600.
LineProgramRun RunOnLine(const std::string& shell, const std::string& commandText, bool callerSends,
                         bool privateFiles);
