// The run driver: the command line, the run sequence, the single way out
// (FatalError / EndRun) and the activity log in the host's format.
#pragma once

#include <cstdint>
#include <string>

constexpr double kProgramVersion = 1.00;

// Every field that holds a file or program name holds at least this many
// characters: the most a command-line argument or a configuration line carries.
constexpr size_t kNameCapacity = 79;

enum CallMode : int16_t { Remote = 0, Detached = 1, Local = 2 };

struct RunOptions {
  std::string configFileName = "Ruckpak.cfg";
  std::string lastUserFileName = "Lastuser.bbs";
  std::string hostParameterFileName = "Max.Prm";
  std::string statsFileName = "MsgStats";  // per-task name formed once at start-up
  std::string summaryFileName = "Summary";
  int16_t taskNumber = 0;
  CallMode callMode = Detached;
  bool remoteRequested = false;
  bool adjustTime = false;
  bool updateLastreadPointers = true;
  bool deleteArchive = true;
  std::string programDirectory;  // with trailing '/'
  std::string startDirectory;    // with trailing '/'
  int64_t startClock = 0;        // processor clock, ms
  // The per-task text and statistics names have been formed: until then the
  // names are task 0's, which a numbered task must never remove.
  bool taskFileNamesFormed = false;
};

extern RunOptions gRunOptions;

// Initial values of the run (everything the entry point sets before the
// command line is read).
void SetRunDefaults(const char* argv0);
// Reads the switches. Returns false when /? asked for the usage text.
bool ParseCommandLine(int argc, char** argv);
std::string UsageText();

[[noreturn]] void FatalError(int code);
[[noreturn]] void FatalError(int code, const std::string& text);
[[noreturn]] void EndRun(int code);
// What ends the process once EndRun has cleaned up; std::exit unless set.
// Only a harness that runs readers in process sets another (one that throws
// a type of its own and catches it); it must not return. Setting it also
// lets the next fatal error run the whole of EndRun again.
using ProcessEnd = void (*)(int code);
void SetProcessEnd(ProcessEnd end);
void AdjustHostTime();
// AdjustHostTime with the minutes spent in the program given, so that the
// restart-file and last-user arithmetic can be driven without a clock.
void AdjustHostTimeBy(int16_t minutesUsed);

void LogLine(const std::string& text, char marker);
// One log line in the host's format, from the C date text of the moment
// ("Thu Jan 03 11:16:02 1991\n"): day, month and time are taken from it.
std::string FormatLogLine(char marker, const std::string& text, int taskNumber, const std::string& dateText);

void LoadRunSettings();
// The message limit that the caller's remaining time allows at the line's
// speed (500 characters counted per message); a local record (lineSpeed 0)
// keeps the configured limit.
int16_t LineSpeedMessageLimit(uint32_t bytesPerMinute, uint16_t minutesLeft, uint16_t lineSpeed,
                              int16_t configuredLimit);
// Start-up from the door layer's start on, the main menu and the end of the
// call. Never returns.
[[noreturn]] void RunSequence();
int16_t ShowTextFile(const std::string& name);
void ShowNewCallerHelp();
void WaitSeconds(uint16_t seconds);

// The program's entry point, called from main().
int RuckpakMain(int argc, char** argv);
