// The program's entry point: the run's initial values, the command line and
// the usage text, then the run sequence.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "config/SiteConfig.h"
#include "door/Door.h"
#include "driver/Driver.h"
#include "driver/SetupCheck.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Line.h"
#include "platform/Text.h"

namespace {

// Each argument is handled in an 80-byte copy.
constexpr size_t kArgumentCapacity = 79;

// The rates /B accepts: the usual rates of a serial line, up to 115200.
constexpr uint32_t kConnectRates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Every failed allocation ends the run with code 1. An allocation that fails
// again while that fatal error is being reported must not recurse without
// end: the second time the log is given up, the third time the process ends
// at once.
void OutOfMemory() {
  static int depth = 0;
  ++depth;
  if (depth == 1) FatalError(1);
  if (depth == 2) {
    StopLogging();
    EndRun(1);
  }
  std::_Exit(1);
}

// strtol as a 32-bit long reads it: saturating at the 32-bit range.
int32_t DecimalValue32(std::string_view text) {
  long value = CAtol(text);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

void ApplySwitch(char letter, const std::string& value, RunOptions& options) {
  switch (letter) {
    case 'A':
      options.adjustTime = true;
      break;
    case 'B': {
      // The whole number is compared: 115200 does not fit 16 bits, and a cut
      // number could pass for a rate the host never gave.
      int32_t rate = DecimalValue32(value);
      for (uint32_t known : kConnectRates) {
        if (rate > 0 && static_cast<uint32_t>(rate) == known) {
          DoorSetConnectSpeed(Format("%u", static_cast<unsigned>(rate)));
          options.remoteRequested = true;
        }
      }
      break;
    }
    case 'C':
      SetCallerFileName(value);
      break;
    case 'H':
      DoorSetPortHandle(DecimalValue32(value));
      options.remoteRequested = true;
      break;
    case 'L':
      options.callMode = Local;
      DoorNoPort();
      break;
    case 'N':
      options.deleteArchive = false;
      break;
    case 'P':
      options.hostParameterFileName = value;
      break;
    case 'S':
      DoorKeepPortSpeed(DecimalValue32(value) != 0);
      break;
    case 'T': {
      // All leading digits, up to three: /T12 is line 12, not line 1.
      bool hadDigit = false;
      unsigned long task = LeadingDigits(value.substr(0, 3), 999, &hadDigit);
      if (!hadDigit) break;
      options.taskNumber = static_cast<int16_t>(task);
      options.lastUserFileName = Format("Lastus%02d.bbs", options.taskNumber);
      break;
    }
    case 'U':
      options.updateLastreadPointers = false;
      break;
    case 'V': {
      int32_t monitor = DecimalValue32(value);
      if (monitor == 7 || monitor == 15) DoorChooseAnsi(monitor == 15);
      break;
    }
    default:
      // /G, /W and unknown letters are accepted and change nothing.
      break;
  }
}

}  // namespace

void SetRunDefaults(const char* argv0) {
  RunOptions options;
  options.programDirectory = ExecutableDirectory(argv0);
  SetRunOptions(options);
  DoorStartValues();
  SiteConfigStartValues();
}

bool ParseCommandLine(int argc, char** argv) {
  RunOptions options = ThisRun();
  bool switchesEnded = false;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    std::string argument = CutTo(argv[i], kArgumentCapacity);
    if (switchesEnded) {
      options.configFileName = argument;
      continue;
    }
    if (argument == "--") {
      // Every later argument is the configuration file name, so a path
      // beginning with '/' can be given.
      switchesEnded = true;
      continue;
    }
    if (argument[0] != '-' && argument[0] != '/') {
      options.configFileName = argument;
      continue;
    }
    if (argument.size() < 2) continue;
    char letter = ToUpperAscii(argument[1]);
    if (letter == '?') {
      SetRunOptions(options);
      return false;
    }
    ApplySwitch(letter, argument.substr(2), options);
  }
  SetRunOptions(options);
  // With no line handed over, nobody is on a line: the sysop is at the
  // console, and no transfer program is ever handed a handle of -1.
  if (Door().portHandle < 0) DoorNoPort();
  return true;
}

std::string UsageText() {
  std::string text = Format("\nRuckpak Version: %2.2f by Quorvane\n", kProgramVersion);
  text += Format("Last compiled: %s\n", "Thu Jan 03 11:16:02 1991");
  text += "Command line options:\n";
  text += "\t /A: Adjust for time user is online\n";
  text += "\t /C: Specify alt Ruckpak USER config file\n";
  text += "\t /L: Turns on local mode. No fossil handling\n";
  text += "\t /N: Don't delete archive pack on exit (Use with local mode)\n";
  text += "\t /P: Specify alt Max.prm file\n";
  text += "\t /T: Specify Task number. Tells Ruckpak we are running multiuser\n";
  text += "\t /U: Don't update LASTREAD message pointers\n";
  text += "\t /G: Turns on Ansi Graphics.\n";
  text += "\t /H: Passes the port handle (an open descriptor) from a spawning port\n";
  text += "\t /V: Passes a Number (7=mono,15=Color) for Monitor Type\n";
  text += "\t /S: Passes a Number (1) for High Speed Modems\n";
  text += "\t /W: Passes a Number (1) for Locked High Speed Modems\n";
  text += "\t {Filename} use this file as alt Ruckpak.cfg file\n";
  text += "\t --check [Filename]: Check the set-up without a caller; says what to fix\n";
  return text;
}

int RuckpakMain(int argc, char** argv) {
  InstallRunEndSteps();
  std::set_new_handler(OutOfMemory);
  SetRunDefaults(argc > 0 ? argv[0] : nullptr);
  // --check among the switches: the set-up is checked instead of a call. The
  // other switches (/T, /P, /C, a configuration) say which set-up.
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i] || std::string(argv[i]) == "--") break;
    if (std::string(argv[i]) == "--check") check = true;
  }
  if (!ParseCommandLine(argc, argv)) {
    // Before the door layer starts, and always as plain text.
    ConsoleWriteStdout(UsageText());
    return 0;
  }
  if (check) return RunSetupCheck();
  // The console and the signals are the door layer's, started by DoorStartup.
  // /L handles no line: a line the host passed as well is left as it is.
  if (Door().portInUse && Door().portHandle >= 0) LineAttach(Door().portHandle);
  RunSequence();
}
