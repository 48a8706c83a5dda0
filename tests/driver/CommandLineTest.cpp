// The command line: switches into the run's options, and /? as the real
// program prints it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "config/SiteConfig.h"
#include "door/Door.h"
#include "driver/Driver.h"
#include "harness/Program.h"
#include "harness/TempDir.h"

namespace {

// Runs one command line against freshly set defaults, so the result depends on these arguments
// alone. The result is that of ParseCommandLine: false when the usage was asked for.
bool Parse(const std::vector<std::string>& args) {
  SetRunDefaults("ruckpak");
  std::vector<std::string> owned = {"ruckpak"};
  owned.insert(owned.end(), args.begin(), args.end());
  // The pointers are taken only after owned has its final size; a later insert could reallocate it
  // and leave argv pointing at freed strings.
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  // As in main, argv ends in a null pointer that argc does not count.
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(owned.size()), argv.data());
}

// The state after a command line without arguments, which the first row of kCases checks. A row
// changes only the fields its switches touch, and the others are still compared, so a switch with
// a side effect fails its row.
struct Expected {
  int task = 0;
  std::string lastUser = "Lastuser.bbs";
  std::string config = "Ruckpak.cfg";
  std::string callerFile = "Ruckpak.usr";
  std::string parameterFile = "Max.Prm";
  std::string connectSpeed;
  bool remote = false;
  int portHandle = -1;
  bool portInUse = false;
  CallMode mode = Detached;
  bool adjust = false;
  bool update = true;
  bool deleteArchive = true;
  bool ansi = false;
  bool fixedSpeed = false;
};

struct Case {
  std::vector<std::string> args;
  // What differs from the defaults.
  void (*change)(Expected&);
};

// Longer than the names the parser keeps. As a bare file name 79 characters remain; behind /C 77
// do, two fewer, the length of the switch itself. It must stay above kCases, whose initializer
// copies it.
const std::string kLong(200, 'x');

// Rows with a repeated switch show which one holds: a later valid value replaces the earlier,
// while a value that is not accepted leaves it alone. So /V7 undoes /V15 but /V8 does not. 65836
// is 65536 + 300, which a cut to 16 bits would turn into the valid rate 300.
const Case kCases[] = {
    {{}, [](Expected&) {}},
    {{"-t3"},
     [](Expected& e) {
       e.task = 3;
       e.lastUser = "Lastus03.bbs";
     }},
    {{"/t3"},
     [](Expected& e) {
       e.task = 3;
       e.lastUser = "Lastus03.bbs";
     }},
    {{"/T3"},
     [](Expected& e) {
       e.task = 3;
       e.lastUser = "Lastus03.bbs";
     }},
    {{"/T12"},
     [](Expected& e) {
       e.task = 12;
       e.lastUser = "Lastus12.bbs";
     }},
    {{"/T1234"},
     [](Expected& e) {
       // Only the first three digits count. The number in the file name is padded to two digits
       // but not cut to two: 3 gives 03, 123 stays 123.
       e.task = 123;
       e.lastUser = "Lastus123.bbs";
     }},
    {{"/T3", "/Tx"},
     [](Expected& e) {
       // /Tx has no digits, so it does not set the task back to 0.
       e.task = 3;
       e.lastUser = "Lastus03.bbs";
     }},
    {{"/B38400"},
     [](Expected& e) {
       // The speed is kept as text. It makes the run remote but, unlike /H, puts no port in use.
       e.connectSpeed = "38400";
       e.remote = true;
     }},
    {{"/B115200"},
     [](Expected& e) {
       e.connectSpeed = "115200";
       e.remote = true;
     }},
    {{"/B4800"},
     [](Expected& e) {
       e.connectSpeed = "4800";
       e.remote = true;
     }},
    {{"/B600"},
     [](Expected& e) {
       e.connectSpeed = "600";
       e.remote = true;
     }},
    // Not a rate of a serial line, and 65836 is not 300 however it is cut.
    {{"/B14400"}, [](Expected&) {}},
    {{"/B65836"}, [](Expected&) {}},
    {{"/B230400"}, [](Expected&) {}},
    {{"/B-300"}, [](Expected&) {}},
    {{"/B38400", "/B14400"},
     [](Expected& e) {
       e.connectSpeed = "38400";
       e.remote = true;
     }},
    {{"/H5"},
     [](Expected& e) {
       e.remote = true;
       e.portHandle = 5;
       e.portInUse = true;
     }},
    {{"/H5", "/L"},
     [](Expected& e) {
       e.remote = true;
       e.portHandle = 5;
       // /L takes the port out of use but keeps the handle and the remote request that /H5 set.
       e.portInUse = false;
       e.mode = Local;
     }},
    {{"/L"}, [](Expected& e) { e.mode = Local; }},
    {{"first.cfg", "second.cfg"}, [](Expected& e) { e.config = "second.cfg"; }},
    {{"--", "/etc/ruckpak.cfg"}, [](Expected& e) { e.config = "/etc/ruckpak.cfg"; }},
    {{"--", "-x.cfg", "/L"}, [](Expected& e) { e.config = "/L"; }},
    {{kLong}, [](Expected& e) { e.config = std::string(79, 'x'); }},
    {{"/C" + kLong}, [](Expected& e) { e.callerFile = std::string(77, 'x'); }},
    {{"/Cfoo.usr", "/Palt.prm"},
     [](Expected& e) {
       e.callerFile = "foo.usr";
       e.parameterFile = "alt.prm";
     }},
    {{"/A", "/N", "-u"},
     [](Expected& e) {
       e.adjust = true;
       // This comes from -u and the next line from /N; both switches clear a flag that is on by
       // default.
       e.update = false;
       e.deleteArchive = false;
     }},
    {{"/V15"}, [](Expected& e) { e.ansi = true; }},
    {{"/V15", "/V7"}, [](Expected&) {}},
    {{"/V15", "/V8"}, [](Expected& e) { e.ansi = true; }},
    {{"/S1"}, [](Expected& e) { e.fixedSpeed = true; }},
    {{"/S1", "/S0"}, [](Expected&) {}},
    {{"/G", "/W1", "/Z", "/", "-"}, [](Expected&) {}},
};

TEST(CommandLine, SwitchesSetTheRunOptions) {
  for (const Case& c : kCases) {
    std::string joined;
    // Cut to 20 characters so that the rows with kLong keep a readable trace.
    for (const auto& a : c.args) joined += a.substr(0, 20) + " ";
    SCOPED_TRACE(joined);
    ASSERT_TRUE(Parse(c.args));
    Expected e;
    c.change(e);
    // The results are spread over ThisRun(), Site() and gDoor, and all three outlive a row. If the
    // defaults did not reset them, /B14400 would still find the "600" of the row before it.
    EXPECT_EQ(ThisRun().taskNumber, e.task);
    EXPECT_EQ(ThisRun().lastUserFileName, e.lastUser);
    EXPECT_EQ(ThisRun().configFileName, e.config);
    EXPECT_EQ(Site().callerFileName, e.callerFile);
    EXPECT_EQ(ThisRun().hostParameterFileName, e.parameterFile);
    EXPECT_EQ(gDoor.connectSpeed, e.connectSpeed);
    EXPECT_EQ(ThisRun().remoteRequested, e.remote);
    EXPECT_EQ(gDoor.portHandle, e.portHandle);
    EXPECT_EQ(gDoor.portInUse, e.portInUse);
    EXPECT_EQ(ThisRun().callMode, e.mode);
    EXPECT_EQ(ThisRun().adjustTime, e.adjust);
    EXPECT_EQ(ThisRun().updateLastreadPointers, e.update);
    EXPECT_EQ(ThisRun().deleteArchive, e.deleteArchive);
    EXPECT_EQ(gDoor.ansiEnabled, e.ansi);
    EXPECT_EQ(gDoor.fixedPortSpeed, e.fixedSpeed);
  }
}

TEST(CommandLine, DefaultsOfTheRun) {
  ASSERT_TRUE(Parse({}));
  EXPECT_EQ(Site().maximumMessages, 400);
  EXPECT_EQ(Site().textFileName, "RckMsgs.txt");
  EXPECT_EQ(ThisRun().statsFileName, "MsgStats");
  EXPECT_EQ(ThisRun().summaryFileName, "Summary");
  // The directory of the test executable itself, not of argument 0.
  EXPECT_EQ(ThisRun().programDirectory, std::string(RUCKPAK_BUILD_DIR) + "/");
}

TEST(CommandLine, QuestionMarkAnywhereAsksForTheUsage) {
  EXPECT_FALSE(Parse({"/?"}));
  EXPECT_FALSE(Parse({"/L", "/T3", "-?", "other.cfg"}));
  // After "--" it is a file name like any other.
  EXPECT_TRUE(Parse({"--", "/?"}));
  EXPECT_EQ(ThisRun().configFileName, "/?");
}

TEST(CommandLine, UsageIsPrintedByTheProgramBeforeAnythingElse) {
  const std::string expected =
      "\nRuckpak Version: 1.00 by Quorvane\n"
      "Last compiled: Thu Jan 03 11:16:02 1991\n"
      "Command line options:\n"
      "\t /A: Adjust for time user is online\n"
      "\t /C: Specify alt Ruckpak USER config file\n"
      "\t /L: Turns on local mode. No fossil handling\n"
      "\t /N: Don't delete archive pack on exit (Use with local mode)\n"
      "\t /P: Specify alt Max.prm file\n"
      "\t /T: Specify Task number. Tells Ruckpak we are running multiuser\n"
      "\t /U: Don't update LASTREAD message pointers\n"
      "\t /G: Turns on Ansi Graphics.\n"
      "\t /H: Passes the port handle (an open descriptor) from a spawning port\n"
      "\t /V: Passes a Number (7=mono,15=Color) for Monitor Type\n"
      "\t /S: Passes a Number (1) for High Speed Modems\n"
      "\t /W: Passes a Number (1) for Locked High Speed Modems\n"
      "\t {Filename} use this file as alt Ruckpak.cfg file\n"
      "\t --check [Filename]: Check the set-up without a caller; says what to fix\n";
  EXPECT_EQ(UsageText(), expected);
  const std::vector<std::vector<std::string>> commandLines = {{"/?"}, {"/L", "/T2", "/A", "-?"}};
  for (const auto& args : commandLines) {
    SCOPED_TRACE(args.back());
    // A new directory for each run, so the check for emptiness below speaks of this run alone.
    TempDir dir;
    ProgramOptions options;
    options.args = args;
    options.cwd = dir.path;
    ProgramRun run = RunProgram(options, "", 20000);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, expected);
    // Nothing else happened: no marker, no log, no caller file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
  }
}

TEST(CommandLine, LocalModeLeavesALineHandedOverAsItWas) {
  // /L means no line handling, even when the host passed a line as well: the
  // host's open line must not come back non-blocking.
  TempDir dir;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // O_NONBLOCK belongs to the open socket, not to the descriptor number. The child's copies share
  // it through fork and dup2, so a change made there shows here on sv[1].
  const int before = fcntl(sv[1], F_GETFL);
  const pid_t pid = fork();
  if (pid == 0) {
    // Puts the line at the number that /H5 names. /dev/null is opened only afterwards: opened
    // first, it could be given 5 itself and be replaced by this call.
    dup2(sv[1], 5);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    execl(RUCKPAK_BINARY, RUCKPAK_BINARY, "/L", "/H5", static_cast<char*>(nullptr));
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // process. 126 and 127 tell a failed chdir or exec from the program's own exit code 3.
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  // Waits for the child's end, so the flags are compared after the program has done its closing
  // work as well.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // No configuration in the directory: the run ends early, through EndRun.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  EXPECT_EQ(fcntl(sv[1], F_GETFL), before);
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
