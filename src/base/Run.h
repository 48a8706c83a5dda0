// The run's options and constants, read by every layer: what the command line
// and the start-up set for this one run of the program.
#pragma once

#include <cstddef>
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

// The run's options are this module's own: every layer reads them through
// ThisRun(); the command line sets them whole, and the start-up changes them
// only through the operations below.
const RunOptions& ThisRun();
// The options the command line made (or a harness's own), taken whole.
void SetRunOptions(const RunOptions& options);
void SetStartClock(int64_t startClock);
void SetStartDirectory(const std::string& startDirectory);
void SetCallMode(CallMode mode);
void SetStatsFileName(const std::string& name);
void SetSummaryFileName(const std::string& name);
void MarkTaskFileNamesFormed();
// The options as before the command line, and the log as before the
// configuration: off, without a name.
void ResetBaseState();

// Whole minutes since the start-up read the clock (startClock), either way.
int16_t MinutesUsed();
