// Door start-up, log-on, banner and exit: in-process for the local screen,
// and the real program (with its clock or idle limit replaced at link time)
// for what a host and a caller see.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "DoorTestSupport.h"
#include "harness/Program.h"
#include "harness/TempDir.h"

namespace {

const std::string kClock1988 = std::string(RUCKPAK_BUILD_DIR) + "/ruckpak-clock1988";
const std::string kShortIdle = std::string(RUCKPAK_BUILD_DIR) + "/ruckpak-shortidle";

std::string WithoutEscapes(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b') {
      while (i < text.size() && !(text[i] >= 'A' && text[i] <= 'z' && text[i] != '[')) ++i;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

using DoorStartup = LocalDoor;

TEST_F(DoorStartup, StartupLinesGoToStandardOutputAndTheLocalLogonToTheScreen) {
  TempDir dir;
  int savedStdout = dup(1);
  int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out, 1);
  close(out);
  StartWithKeys("");
  gDoor.currentAttribute = 0x1F;
  gDoor.ColourTable[0] = 0;
  ::DoorStartup();
  DoorLogonLocal();
  dup2(savedStdout, 1);
  close(savedStdout);

  std::string text = ReadWholeFile(dir / "out");
  EXPECT_EQ(text.substr(0, 24), std::string(24, '\n'));
  EXPECT_NE(text.find("Doorwick 1.11"), std::string::npos);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_NE(text.find("Using BBS Directory of " + std::string(cwd) + "\n"), std::string::npos);
  EXPECT_EQ(gDoor.ColourTable[0], 0x07);
  EXPECT_EQ(gDoor.currentAttribute, 0x07);
  EXPECT_EQ(gDoor.connectSpeed, "Local");
  EXPECT_FALSE(gDoor.remoteOutput || gDoor.remoteInput || gDoor.carrierWatch || gDoor.CallerGone);
  EXPECT_EQ(Row(0), "Logging on at Local...");
  ExpectCursor(1, 0);
}

TEST_F(DoorStartup, DoorExitEndsWithItsCode) {
  StartWithKeys("");
  EXPECT_EXIT(DoorExit(3), testing::ExitedWithCode(3), "");
}

TEST(DoorClockCheck, UnsetClockEndsBeforeTheLogon) {
  for (LineType line : {LineType::None, LineType::Pty}) {
    SCOPED_TRACE(line == LineType::None ? "local" : "remote");
    TempDir dir;
    ProgramOptions options;
    options.binary = kClock1988;
    options.cwd = dir.path;
    options.line = line;
    options.args = line == LineType::None ? std::vector<std::string>{"/L"}
                                          : std::vector<std::string>{"/H5", "/B2400", "/V15"};
    ProgramRun run = RunProgram(options, "", 20000);
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_NE(run.output.find("You need to set the date & time before running Doorwick.\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.lineOutput, "");  // the caller receives nothing
  }
}

// The banner reaches the caller framed and coloured, and the idle limit
// ends a remote run that waits at its pause.
TEST(DoorRemoteLogon, BannerThenIdleEnd) {
  TempDir dir;
  ProgramOptions options;
  options.binary = kShortIdle;
  options.cwd = dir.path;
  options.line = LineType::Pty;
  options.args = {"/H5", "/B2400", "/V15"};
  ProgramRun run;
  ASSERT_TRUE(StartProgram(options, run));
  ASSERT_TRUE(WaitForText(run, "[Press a Key]", 10000, true)) << run.lineOutput;
  int64_t pauseShown = HarnessNowMs();
  EXPECT_EQ(run.lineOutput.find("Logging on"), std::string::npos);  // console only

  std::string plain = WithoutEscapes(run.lineOutput);
  size_t first = plain.find("D-O-O-R-W-I-C-K");
  ASSERT_NE(first, std::string::npos);
  size_t start = plain.rfind("\r\n", first) + 2;
  for (int line = 0; line < 9; ++line) {
    size_t end = plain.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(end - start, 56u) << plain.substr(start, end - start);
    if (line == 1) {
      EXPECT_NE(plain.substr(start, end - start).find("1.20A"), std::string::npos);
    }
    start = end + 2;
  }
  // Line 1 in colour 5 (green), line 2 in colour 1 (light cyan).
  EXPECT_NE(run.lineOutput.find("\x1b[32m                  +"), std::string::npos);
  EXPECT_NE(run.lineOutput.find("\x1b[0;36;1m                  |"), std::string::npos);

  EXPECT_EQ(WaitExit(run, 20000), 7);
  EXPECT_GE(HarnessNowMs() - pauseShown, 2000);
  EXPECT_NE(run.lineOutput.find("User was idle more than 3 minutes!"), std::string::npos);
}

// Local calls have no idle limit: the same build still waits at the pause.
TEST(DoorLocalLogon, NoIdleLimit) {
  TempDir dir;
  ProgramOptions options;
  options.binary = kShortIdle;
  options.cwd = dir.path;
  options.args = {"/L"};
  ProgramRun run;
  ASSERT_TRUE(StartProgram(options, run));
  usleep(4500 * 1000);
  int status = 0;
  EXPECT_EQ(waitpid(run.pid, &status, WNOHANG), 0);  // still running
  CloseStdin(run);                                   // the end of the keys ends the local call in order
  EXPECT_NE(WaitExit(run, 20000), -1);
}

}  // namespace
