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
void AdjustHostTime();

void LogLine(const std::string& text, char marker);

void LoadRunSettings();
// Start-up from the door layer's start on, the main menu and the end of the
// call. Never returns.
[[noreturn]] void RunSequence();
int16_t ShowTextFile(const std::string& name);
void ShowNewCallerHelp();
void WaitSeconds(uint16_t seconds);

// The program's entry point, called from main().
int RuckpakMain(int argc, char** argv);
