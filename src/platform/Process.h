// Running programs through the command processor and waiting for them.
#pragma once

#include <string>

// A bare name is looked for in the current directory, then along PATH; a name
// with a '/' is used as given. Only an executable regular file counts.
// Returns the full path, or "" when not found.
std::string FindProgram(const std::string& name);

struct CommandResult {
  bool started = false;  // false: the child could not be started
  int errorNumber = 0;   // errno of the failed start
  int exitStatus = 0;    // exit status, or 128 + signal
};

// Runs `shell -c commandText` with posix_spawn and waits for it. When
// stdoutPath is not empty the child's standard output goes to that file.
// Pending line output and drawing are written first, the keyboard and the
// line are put back for the child and taken again afterwards, and the local
// screen is drawn whole.
CommandResult RunCommand(const std::string& shell, const std::string& commandText,
                         const std::string& stdoutPath = "");

// The spawn and the wait alone, with nothing done to the line or the console.
CommandResult SpawnAndWait(const std::string& shell, const std::string& commandText,
                           const std::string& stdoutPath);
