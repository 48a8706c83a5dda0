// What `make install` puts under a PREFIX: both programs, the manual page
// naming that PREFIX's examples, and the examples themselves, which run from
// there as the guide shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/Program.h"
#include "harness/TempDir.h"
#include "platform/Process.h"

namespace {

bool IsExecutable(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  return !error && fs::is_regular_file(status) &&
         (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

TEST(Install, PutsEverythingUnderThePrefixAndTheManualPageNamesIt) {
  const std::string cmake = FindProgram("cmake");
  ASSERT_FALSE(cmake.empty()) << "cmake is needed to install";
  TempDir dir;
  const std::string prefix = dir / "opt/ruckpak";
  ProgramOptions options;
  options.binary = cmake;
  options.args = {"--install", RUCKPAK_BUILD_DIR, "--prefix", prefix};
  ProgramRun run;
  ASSERT_TRUE(StartProgram(options, run));
  CloseStdin(run);
  ASSERT_EQ(WaitExit(run, 120000), 0) << run.output;

  EXPECT_TRUE(IsExecutable(prefix + "/bin/ruckpak"));
  EXPECT_TRUE(IsExecutable(prefix + "/bin/ruckpak-samplehost"));
  const std::string examples = prefix + "/share/doc/ruckpak/examples";
  EXPECT_TRUE(std::filesystem::exists(examples + "/Ruckpak.cfg"));
  EXPECT_TRUE(IsExecutable(examples + "/start-door.sh"));

  const std::string manual = ReadWholeFile(prefix + "/share/man/man1/ruckpak.1");
  ASSERT_FALSE(manual.empty());
  EXPECT_NE(manual.find("\\fI" + examples + "/Ruckpak.cfg\\fR"), std::string::npos);
  EXPECT_NE(manual.find("\\fI" + examples + "/start-door.sh\\fR"), std::string::npos);
  EXPECT_EQ(manual.find("/usr/local"), std::string::npos);
  EXPECT_EQ(manual.find('@'), std::string::npos) << "a name left unfilled";

  // The installed programs, as a sysop runs them from there: a sample host,
  // then a caller on line 0 through the installed start script.
  ProgramOptions build;
  build.binary = prefix + "/bin/ruckpak-samplehost";
  build.args = {"host"};
  build.cwd = dir.path;
  ProgramRun built;
  ASSERT_TRUE(StartProgram(build, built));
  CloseStdin(built);
  ASSERT_EQ(WaitExit(built, 60000), 0) << built.output;

  ProgramOptions door;
  door.binary = examples + "/start-door.sh";
  door.args = {"fd", "0", "3", "38400"};
  door.cwd = dir / "host";
  door.line = LineType::Socket;
  door.lineFd = 3;
  door.env = {"RUCKPAK=" + prefix + "/bin/ruckpak"};
  ProgramRun call;
  ASSERT_TRUE(StartProgram(door, call));
  EXPECT_TRUE(WaitForText(call, "[Press a Key]", 30000, true)) << call.output;
  HangUp(call);
  EXPECT_EQ(WaitExit(call, 30000), 5) << call.output;
  EXPECT_NE(ReadWholeFile(dir / "host/Ruckpak.log").find("End, v1.00"), std::string::npos);
}

}  // namespace
