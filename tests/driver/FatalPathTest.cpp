// The ways a run stops early, as the real program takes them on a sample
// host: the exit code, what the caller saw, the log and the files left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/LogLines.h"
#include "harness/Program.h"
#include "harness/TempDir.h"
#include "samplehost/SampleHost.h"

namespace {

enum class Breakage {
  NoConfig,
  NoParameterFile,
  BadParameterHeader,
  NoSystemDirectory,
  NoLastUser,
  NoAreaData,
  CallerFileIsADirectory
};

struct Case {
  const char* what;
  Breakage breakage;
  int exitCode;
  const char* shown;                // "" = nothing in particular
  std::vector<std::string> logged;  // "M text" lines, in order
};

const std::string kCallerFileBytes(412, 'k');

void Break(const TempDir& dir, Breakage breakage) {
  const std::string root = dir.path + "/";
  switch (breakage) {
    case Breakage::NoConfig:
      std::filesystem::remove(root + "Ruckpak.cfg");
      break;
    case Breakage::NoParameterFile:
      std::filesystem::remove(root + "Max.Prm");
      break;
    case Breakage::BadParameterHeader:
      // Shorter than the fixed part.
      std::filesystem::resize_file(root + "Max.Prm", 300);
      break;
    case Breakage::NoSystemDirectory:
      WriteHostParameterFile(root + "Max.Prm", root + "nowhere/", root + "User.bbs", root + "AREA.DAT",
                             root + "AREA.IDX");
      break;
    case Breakage::NoLastUser:
      std::filesystem::remove(root + "Lastuser.bbs");
      break;
    case Breakage::NoAreaData:
      std::filesystem::remove(root + "AREA.DAT");
      break;
    case Breakage::CallerFileIsADirectory:
      std::filesystem::remove(root + "Ruckpak.usr");
      std::filesystem::create_directory(root + "Ruckpak.usr");
      break;
  }
}

TEST(FatalPath, EarlyEndsOfTheRun) {
  const Case cases[] = {
      {"configuration file missing", Breakage::NoConfig, 3, "config file!", {}},
      {"host parameter file missing",
       Breakage::NoParameterFile,
       3,
       "Error opening PRM file!",
       {"! Error opening PRM file!", ": End, v1.00 (0)"}},
      {"host parameter header bad",
       Breakage::BadParameterHeader,
       3,
       "Bad PARM file",
       {"! Bad PARM file", ": End, v1.00 (0)"}},
      {"system directory unreachable", Breakage::NoSystemDirectory, 2, "", {": End, v1.00 (0)"}},
      {"last-user file missing",
       Breakage::NoLastUser,
       3,
       "Missing Lastuse file",
       {"! Missing Lastuse file", ": End, v1.00 (0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    SampleHostOptions host;
    BuildSampleHost(dir.path, host);
    WriteWholeFile(dir / "Ruckpak.usr", kCallerFileBytes);
    Break(dir, c.breakage);

    ProgramOptions options;
    // A caller on a socket line sees what the program shows.
    options.args = {"/H5", "/B38400"};
    options.line = LineType::Socket;
    options.cwd = dir.path;
    options.env = {"ASAN_OPTIONS=detect_leaks=0"};
    ProgramRun run;
    ASSERT_TRUE(StartProgram(options, run));
    // The key for the door banner's pause.
    SendLine(run, "\r");
    WaitExit(run, 30000);

    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    if (*c.shown) {
      EXPECT_NE(run.lineOutput.find(c.shown), std::string::npos) << run.lineOutput;
    }
    std::vector<std::string> logged;
    for (const LoggedLine& l : ReadLogLines(dir / "Ruckpak.log"))
      logged.push_back(std::string(1, l.marker) + " " + l.text);
    EXPECT_EQ(logged, c.logged);
    if (c.breakage == Breakage::NoSystemDirectory) {
      // Nothing is shown for it: the output is the door layer's own lines.
      EXPECT_EQ(run.lineOutput.find("Error"), std::string::npos) << run.lineOutput;
    }
    if (c.breakage != Breakage::NoConfig) {
      // The run's log ends with its End line and an empty line.
      std::string log = ReadWholeFile(dir / "Ruckpak.log");
      ASSERT_GE(log.size(), 5u);
      EXPECT_EQ(log.substr(log.size() - 5), ")\r\n\r\n");
    }
    // No caller record is written by a run that stopped before loading one,
    // and no marker is left behind.
    EXPECT_EQ(ReadWholeFile(dir / "Ruckpak.usr"), kCallerFileBytes);
    EXPECT_FALSE(std::filesystem::exists(dir / "RkpkAct.000"));
  }
}

// A host script sends the door's output to files: each fatal end leaves one
// line on standard error with the file it concerns and the system's reason,
// and the same file on a console-only line, while the caller and the log get
// the message as ever.
TEST(FatalPath, TheSysopIsToldOnStandardErrorWhichFileAndWhy) {
  const struct {
    Breakage breakage;
    int exitCode;
    const char* message;   // as the caller and the log get it; "" = nothing shown
    const char* concerns;  // "{dir}" is the host directory, "{program}" the program's
  } cases[] = {
      {Breakage::NoConfig, 3, "Error opening '{program}/Ruckpak.cfg' config file!",
       "the configuration was looked for as {dir}/Ruckpak.cfg and as {program}/Ruckpak.cfg: No such file or "
       "directory"},
      {Breakage::NoParameterFile, 3, "Error opening PRM file!",
       "the host parameter file {dir}/Max.Prm: No such file or directory"},
      {Breakage::BadParameterHeader, 3, "Bad PARM file",
       "{dir}/Max.Prm is not a host parameter file: it must begin with 'M' and version 9 and hold at least "
       "807 "
       "bytes"},
      {Breakage::NoSystemDirectory, 2, "",
       "{dir}/nowhere/, named in {dir}/Max.Prm: No such file or directory"},
      {Breakage::NoLastUser, 3, "Missing Lastuse file",
       "the last-user file {dir}/Lastuser.bbs: No such file or directory"},
      {Breakage::NoAreaData, 3, "Missing AREA.DAT file",
       "the area file {dir}/AREA.DAT: No such file or directory"},
      {Breakage::CallerFileIsADirectory, 3, "Error opening/creating User config file",
       "the caller file {dir}/Ruckpak.usr: Is a directory"},
  };
  const std::string program = std::filesystem::canonical(RUCKPAK_BUILD_DIR).string();
  for (const auto& c : cases) {
    TempDir dir;
    const std::string root = std::filesystem::canonical(dir.path).string();
    auto fill = [&](std::string text) {
      for (const auto& [mark, value] :
           {std::pair<std::string, std::string>{"{dir}", root}, {"{program}", program}}) {
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
          text.replace(at, mark.size(), value);
      }
      return text;
    };
    const std::string message = fill(c.message);
    const std::string concerns = fill(c.concerns);
    SCOPED_TRACE(concerns);
    BuildSampleHost(dir.path, SampleHostOptions{});
    Break(dir, c.breakage);

    ProgramOptions options;
    options.args = {"/H5", "/B38400"};
    options.line = LineType::Socket;
    options.cwd = dir.path;
    options.stderrPath = dir / "door.err";
    ProgramRun run;
    ASSERT_TRUE(StartProgram(options, run));
    SendLine(run, "\r");
    EXPECT_EQ(WaitExit(run, 30000), c.exitCode) << run.output;

    const std::string toSysop = message.empty() ? "The system directory cannot be entered" : message;
    EXPECT_EQ(ReadWholeFile(dir / "door.err"), "ruckpak: " + toSysop + ": " + concerns + "\n");
    EXPECT_NE(run.output.find(concerns + "\n"), std::string::npos) << "a console-only line\n" << run.output;
    EXPECT_EQ(run.lineOutput.find(concerns), std::string::npos) << "nothing more for the caller";
    if (!message.empty()) {
      EXPECT_NE(run.lineOutput.find(message), std::string::npos) << run.lineOutput;
    }
    const std::string log = ReadWholeFile(dir / "Ruckpak.log");
    EXPECT_EQ(log.find(concerns), std::string::npos) << log;
    if (!message.empty() && c.breakage != Breakage::NoConfig) {
      EXPECT_NE(log.find("Ruckpak  " + message), std::string::npos) << log;
    }
  }
}

}  // namespace
