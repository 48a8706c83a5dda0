// The single way out of the run: FatalError reports a condition the program
// cannot recover from, EndRun does the end-of-run work and ends the process.
// The work that needs the layers above (the caller's record, the archive
// name, the area file, the line) is handed down at start-up as RunEndSteps,
// so nothing here calls upwards.
#pragma once

#include <string>
#include <string_view>

struct RunEndSteps {
  // Shows a fatal message to the caller (and on the local screen).
  void (*showCaller)(std::string_view text) = nullptr;
  // A console-only line; without it the line goes to standard output.
  void (*consoleLine)(const std::string& text) = nullptr;
  // Before the End line: the area file, the run's work files, the caller's
  // record.
  void (*saveWork)() = nullptr;
  // After the log is closed: the host's time and the start directory.
  void (*handBack)() = nullptr;
  // The line, the keyboard and the terminal put back; also the last thing a
  // run does that cannot finish ending.
  void (*release)() = nullptr;
};

void SetRunEndSteps(const RunEndSteps& steps);

[[noreturn]] void FatalError(int code);
[[noreturn]] void FatalError(int code, const std::string& text);
// The same, with the file or program the error concerns and the system's
// reason ("/bbs/Lastus00.bbs: No such file or directory"): the caller and
// the log get the text as ever; the sysop gets `concerns` on a console-only
// line beside it.
[[noreturn]] void FatalErrorAbout(int code, const std::string& text, const std::string& concerns);
// What the sysop is told of a fatal error beside the caller and the log: the
// console-only line of `concerns`, and, when the console is not a terminal,
// one line on standard error, "ruckpak: TEXT: CONCERNS". FatalError does this
// itself; a run that ends without one (an EndRun of its own) calls it.
void ReportToSysop(const std::string& text, const std::string& concerns);
// "WHAT /full/path: the system's reason" for the file whose open just failed.
std::string AboutFile(const std::string& what, const std::string& path);
// That text as a console-only line, beside an open failure that is no fatal
// error.
void NoteFileFailure(const std::string& what, const std::string& path);
[[noreturn]] void EndRun(int code);
// What ends the process once EndRun has cleaned up; std::exit unless set.
// Only a harness that runs readers in process sets another (one that throws
// a type of its own and catches it); it must not return. Setting it also
// lets the next fatal error run the whole of EndRun again.
using ProcessEnd = void (*)(int code);
void SetProcessEnd(ProcessEnd end);

// A console-only line (port reports, the log's failure): through the door's
// console once it is handed down, on standard output before.
void ConsoleNote(const std::string& text);
