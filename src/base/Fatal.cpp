// The single way out of the run: FatalError reports a condition the program
// cannot recover from, EndRun does the end-of-run work handed down at
// start-up, closes the log and ends the process.
#include "base/Fatal.h"

#include <cstdlib>
#include <string>

#include "base/Log.h"
#include "base/Run.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Line.h"
#include "platform/Text.h"

namespace {

RunEndSteps gSteps;
ProcessEnd gProcessEnd = nullptr;
// Entries into EndRun in this run: a fatal error while the run is ending
// enters again.
int gEndPasses = 0;

[[noreturn]] void EndProcess(int code, bool atOnce) {
  if (gProcessEnd != nullptr) {
    // The harness carries on with its next run, which starts from scratch.
    gEndPasses = 0;
    gProcessEnd(code);
  }
  if (atOnce) std::_Exit(code);
  std::exit(code);
}

std::string StandardMessage(int code) {
  switch (code) {
    case 1:
      return "Error allocating memory";
    case 2:
      return "Error executing external program";
    case 3:
      return "Error opening file";
    case 4:
      return "Error creating file";
    case 5:
      return "Error writing file";
    case 6:
      return "User dropped carrier!";
    case 7:
      return Format("User was idle more than %d minutes!", 3);
    default:
      return "General failure";
  }
}

void ShowCaller(std::string_view text) {
  if (gSteps.showCaller) gSteps.showCaller(text);
}

[[noreturn]] void ReportAndEnd(int code, const std::string& message, const std::string& concerns) {
  // The captured text file belongs to the capture run; EndRun removes it by
  // name, and the process end closes whatever is still open.
  ShowCaller("\r\n");
  ShowCaller(message);
  LogLine(message, '!');
  ShowCaller("\r\n");
  ReportToSysop(message, concerns);
  EndRun(code);
}

// The message as one line: without the line ends and blanks some texts
// carry for the caller's screen.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) out += (c == '\r' || c == '\n') ? ' ' : c;
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

}  // namespace

void SetRunEndSteps(const RunEndSteps& steps) { gSteps = steps; }

void SetProcessEnd(ProcessEnd end) {
  gProcessEnd = end;
  gEndPasses = 0;
}

void ConsoleNote(const std::string& text) {
  if (gSteps.consoleLine) {
    gSteps.consoleLine(text);
  } else {
    ConsoleWriteStdout(text);
  }
}

void FatalError(int code) {
  // A caller who dropped the line or left it idle is no longer there to be
  // written to: the end of the run treats the call as detached.
  if (code == 6 || code == 7) SetCallMode(Detached);
  ReportAndEnd(code, StandardMessage(code), "");
}

void FatalError(int code, const std::string& text) { ReportAndEnd(code, text, ""); }

void FatalErrorAbout(int code, const std::string& text, const std::string& concerns) {
  ReportAndEnd(code, text, concerns);
}

std::string AboutFile(const std::string& what, const std::string& path) {
  return Format("%s %s: %s", what.c_str(), FullPath(path).c_str(), LastFileFailure().c_str());
}

void NoteFileFailure(const std::string& what, const std::string& path) {
  ConsoleNote(AboutFile(what, path) + "\n");
}

void ReportToSysop(const std::string& text, const std::string& concerns) {
  if (!concerns.empty()) ConsoleNote(concerns + "\n");
  std::string line = "ruckpak: " + OneLine(text);
  if (!concerns.empty()) line += ": " + concerns;
  ConsoleWriteStderr(line + "\n", LineDescriptor());
}

void EndRun(int code) {
  // A fatal error while the run is ending enters here again; the second pass
  // finds the marker gone and saves nothing twice. A third means even that
  // pass cannot finish: end at once.
  if (++gEndPasses > 2) {
    if (gSteps.release) gSteps.release();
    EndProcess(code, true);
  }
  if (gSteps.saveWork) gSteps.saveWork();
  LogLine(Format("End, v%2.2f (%d)", kProgramVersion, MinutesUsed()), ':');
  CloseLogWithEmptyLine();
  if (gSteps.handBack) gSteps.handBack();
  if (gSteps.release) gSteps.release();
  EndProcess(code, false);
}
