// Running programs through the command processor and waiting for them.
#pragma once

#include <string>

// A bare name is looked for along PATH, then (only when PATH has none) in the
// current directory; a name with a '/' is used as given. Only an executable
// regular file counts. Returns the full path, or "" when not found.
std::string FindProgram(const std::string& name);
// Along PATH only; an empty entry is passed over.
std::string FindOnPath(const std::string& name);
// The command processor, by its absolute path: a program planted in the
// system directory must never run in its place.
std::string CommandProcessor();
// The PATH programs are looked for along, as the environment gives it.
std::string ProgramSearchPath();

struct CommandResult {
  bool started = false;  // false: the child could not be started
  int errorNumber = 0;   // errno of the failed start
  int exitStatus = 0;    // exit status, or 128 + signal
};

// Every child runs in a session and process group of its own, with its
// standard input on the null device; what it leaves behind in them is
// killed as it ends. Only a transfer program (Relay.h) gets the caller's
// line; every other child has it neither on its own descriptor nor on its
// standard output or error.

// The descriptor number a transfer program finds the caller's line on (%p),
// for the line on lineFd in this program: the same number up to 9, else 3.
// The command processor takes only one digit after <& and >&.
int ChildLineDescriptor(int lineFd);

// Runs `shell -c commandText` with posix_spawn and waits for it, with
// nothing done to the line or the console (every program the door runs for
// a caller goes through the watched run instead). When stdoutPath is not
// empty the child's standard output goes to that file.
CommandResult SpawnAndWait(const std::string& shell, const std::string& commandText,
                           const std::string& stdoutPath);

// A child that is started, then watched by its caller step by step, so that
// the caller can keep an eye on the line and the signals meanwhile and end
// the child when the call is over.
struct WatchedCommand {
  int pid = -1;
  int errorOutput = -1;    // our end of the child's standard error, when gathered
  int endDescriptor = -1;  // readable once the child has ended (a pidfd), or -1
  bool ended = false;      // reaped
  int exitStatus = 0;      // exit status, or 128 + signal
};

// Starts `shell -c commandText` after the line and the console are handed
// over, as RunCommand does, and does not wait. With privateFiles the child
// makes its files with mode 0600 (umask 077) and the redirect of standard
// output is made 0600 without following a link. With gatherErrors the
// child's standard error comes through a pipe that CommandWatch reads.
// Returns 0, or the errno of the failed start (the line and the console are
// taken back then).
int CommandStart(WatchedCommand& command, const std::string& shell, const std::string& commandText,
                 const std::string& stdoutPath, bool privateFiles, bool gatherErrors);
// Waits at most waitMs for the child to end; its end and its error output
// wake the wait at once. What it wrote on its standard error meanwhile is
// passed on to ours and gathered in `errors`, of which only the last 64 KB
// or so are kept.
void CommandWatch(WatchedCommand& command, int waitMs, std::string& errors);
// Ends the child and every process it started: SIGTERM, and SIGKILL to what
// is left after graceMs. The child is reaped.
void CommandStop(WatchedCommand& command, int graceMs);
// Once the child has been reaped: the line and the console taken back, the
// local screen drawn whole.
void CommandFinish(WatchedCommand& command);
