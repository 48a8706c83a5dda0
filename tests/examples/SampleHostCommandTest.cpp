// The sample-host builder as a sysop runs it: its usage text, its refusals,
// and the host it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/Program.h"
#include "harness/TempDir.h"

namespace {

struct SampleHostRun {
  int code = -1;
  std::string output;
};

SampleHostRun RunSampleHost(const TempDir& dir, const std::vector<std::string>& args) {
  ProgramOptions options;
  options.binary = RUCKPAK_SAMPLEHOST_BINARY;
  options.args = args;
  options.cwd = dir.path;
  ProgramRun run;
  SampleHostRun result;
  if (!StartProgram(options, run)) return result;
  CloseStdin(run);
  result.code = WaitExit(run, 60000);
  result.output = run.output;
  return result;
}

bool DirectoryIsEmpty(const TempDir& dir) { return std::filesystem::is_empty(dir.path); }

// The usage text goes to standard output and nothing is written, wherever
// the switch stands; a directory named like a switch is never made.
TEST(SampleHostCommand, HelpShowsTheUsageAndWritesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"--help"}, {"-h"}, {"host", "--help"}, {"--areas", "2", "--help", "host"}};
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[0] + " ... (" + std::to_string(args.size()) + " arguments)");
    TempDir dir;
    SampleHostRun run = RunSampleHost(dir, args);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.output.rfind("usage: ruckpak-samplehost [OPTION...] DIR\n", 0), 0u) << run.output;
    for (const char* option : {"--areas", "--messages", "--bytes", "--seed", "--caller", "--privilege",
                               "--task", "--no-config", "--help"}) {
      EXPECT_NE(run.output.find(std::string("  ") + option), std::string::npos) << option;
    }
    EXPECT_TRUE(DirectoryIsEmpty(dir));
  }
}

// A command line it cannot follow writes nothing, says why on standard
// error, and exits with 2.
TEST(SampleHostCommand, RefusesWhatItCannotFollow) {
  const struct {
    std::vector<std::string> args;
    const char* why;
  } cases[] = {
      {{}, "no directory given"},
      {{"--areas"}, "option --areas needs a value"},
      {{"--areas", "x", "host"}, "option --areas needs a fitting value, not 'x'"},
      {{"--task", "1000", "host"}, "option --task needs a fitting value, not '1000'"},
      {{"--caller", std::string(36, 'n'), "host"}, "option --caller needs a fitting value"},
      {{"--colour", "host"}, "unknown option --colour"},
      {{"one", "two"}, "only one directory can be given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    SampleHostRun run = RunSampleHost(dir, c.args);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.output.find(std::string("ruckpak-samplehost: ") + c.why), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("ruckpak-samplehost --help"), std::string::npos);
    EXPECT_TRUE(DirectoryIsEmpty(dir));
  }
}

// Options may follow the directory; --task writes that line's last-user file
// and no other, --no-config leaves the configuration out, and "--" lets a
// directory begin with '-'.
TEST(SampleHostCommand, WritesTheHostItIsAskedFor) {
  const struct {
    std::vector<std::string> args;
    std::string root;
    std::vector<std::string> present, absent;
  } cases[] = {
      {{"host"},
       "host",
       {"Max.Prm", "User.bbs", "Lastuser.bbs", "AREA.DAT", "AREA.IDX", "Ruckpak.cfg", "areas/4/1.MSG"},
       {"Lastus00.bbs"}},
      {{"host", "--task", "2", "--areas", "2"},
       "host",
       {"Lastus02.bbs", "areas/2/1.MSG"},
       {"Lastuser.bbs", "areas/3"}},
      {{"--no-config", "--task", "12", "host"}, "host", {"Lastus12.bbs", "Max.Prm"}, {"Ruckpak.cfg"}},
      {{"--", "-odd"}, "-odd", {"Max.Prm", "Lastuser.bbs"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    TempDir dir;
    SampleHostRun run = RunSampleHost(dir, c.args);
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("sample host written to " + c.root), std::string::npos) << run.output;
    for (const std::string& name : c.present)
      EXPECT_TRUE(std::filesystem::exists(dir / c.root + "/" + name)) << name;
    for (const std::string& name : c.absent)
      EXPECT_FALSE(std::filesystem::exists(dir / c.root + "/" + name)) << name;
  }
}

// A directory that cannot be made is named with the system's reason.
TEST(SampleHostCommand, SaysWhyTheDirectoryCannotBeMade) {
  TempDir dir;
  WriteWholeFile(dir / "taken", "a file, not a directory");
  SampleHostRun run = RunSampleHost(dir, {"taken/host"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.output.find("ruckpak-samplehost: cannot make the directory taken/host: "), std::string::npos)
      << run.output;
}

}  // namespace
