// Whole remote calls: the real binary started the way a host starts it, with
// the caller's line on a pseudo-terminal or a socket pair and a scripted
// caller on the other end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "harness/Program.h"
#include "harness/TempDir.h"
#include "samplehost/SampleHost.h"

namespace {

constexpr const char* kPrompt = "{60 min left} --> ";

struct CallCase {
  const char* name;
  LineType line;
  bool ansi;
};

bool MarkerLeft(const std::string& directory) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().filename().string().rfind("RkpkAct", 0) == 0) return true;
  }
  return false;
}

class RemoteCallTest : public ::testing::TestWithParam<CallCase> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(host_.path.empty());
    BuildSampleHost(host_.path, SampleHostOptions{});
  }
  ProgramOptions Options(const std::string& binary = RUCKPAK_BINARY) const {
    ProgramOptions options;
    options.binary = binary;
    options.cwd = host_.path;
    options.line = GetParam().line;
    options.lineFd = 5;
    options.args = {"/H5", "/B38400"};
    if (GetParam().ansi) options.args.push_back("/V15");
    return options;
  }
  std::string Log() const { return ReadWholeFile(host_ / "Ruckpak.log"); }
  TempDir host_;
};

// The banner's pause, its erasure, the first prompt, and a caller who hangs
// up there.
TEST_P(RemoteCallTest, PauseIsErasedAndAHangUpAtAPromptEndsWithCodeFive) {
  ProgramRun run;
  ASSERT_TRUE(StartProgram(Options(), run));
  ASSERT_TRUE(WaitForText(run, "[Press a Key]", 20000, true)) << run.output;
  const std::string pause = GetParam().ansi ? "\x1b[35m[Press a Key]\x1b[13D\x1b[37m" : "[Press a Key]";
  ASSERT_TRUE(WaitForText(run, pause, 2000, true)) << run.lineOutput;
  size_t afterPause = run.lineOutput.size();
  SendLine(run, " ");
  std::string erasure = "             \x1b[13D";
  if (!GetParam().ansi) {
    erasure.clear();
    for (int i = 0; i < 13; ++i) erasure += "\b \b";
  }
  EXPECT_TRUE(WaitForText(run, erasure, 10000, true, afterPause));
  ASSERT_TRUE(WaitForText(run, kPrompt, 20000, true, afterPause)) << run.lineOutput;
  if (GetParam().ansi) {
    EXPECT_NE(run.lineOutput.find("\x1b[32m"), std::string::npos) << "the banner's colour 5";
  } else {
    EXPECT_EQ(run.lineOutput.find('\x1b'), std::string::npos) << "no escape sequence without ANSI";
  }
  EXPECT_EQ(run.lineOutput.find('\x03'), std::string::npos) << "colour codes never reach the caller";
  HangUp(run);
  EXPECT_EQ(WaitExit(run, 30000), 5) << run.output;
  EXPECT_FALSE(run.killed);
  EXPECT_NE(Log().find("User requested hangup"), std::string::npos) << Log();
  EXPECT_FALSE(MarkerLeft(host_.path));
}

// A caller who stops reading in the middle of a long text and then hangs up:
// the stalled write notices and the call ends in order.
TEST_P(RemoteCallTest, HangUpDuringOutputEndsWithCodeFive) {
  {
    std::ofstream cfg(host_ / "Ruckpak.cfg", std::ios::binary | std::ios::app);
    cfg << "NewHelpFile NewHelp.txt\n";
  }
  WriteWholeFile(host_ / "NewHelp.txt", std::string(600000, 'h'));
  ProgramRun run;
  ASSERT_TRUE(StartProgram(Options(), run));
  ASSERT_TRUE(WaitForText(run, "[Press a Key]", 20000, true)) << run.output;
  size_t afterPause = run.lineOutput.size();
  SendLine(run, " ");
  ASSERT_TRUE(WaitForText(run, "hhhhhhhh", 20000, true, afterPause)) << run.lineOutput;
  // Stop reading: the help text fills the line and the program waits on it.
  int64_t stopAt = HarnessNowMs() + 1000;
  while (HarnessNowMs() < stopAt) PumpOutput(run, 10);
  EXPECT_LT(std::count(run.lineOutput.begin(), run.lineOutput.end(), 'h'), 600000)
      << "the caller left before the text was all sent";
  int peer = run.peerFd;
  run.peerFd = -1;
  usleep(500 * 1000);
  close(peer);
  EXPECT_EQ(WaitExit(run, 30000), 5) << run.output;
  EXPECT_FALSE(run.killed);
  EXPECT_NE(Log().find("User requested hangup"), std::string::npos) << Log();
  EXPECT_FALSE(MarkerLeft(host_.path));
}

// With an idle limit of 3 seconds a caller who types nothing at the first
// prompt is sent away with code 7.
TEST_P(RemoteCallTest, AnIdleCallerEndsWithCodeSeven) {
  ProgramRun run;
  ASSERT_TRUE(StartProgram(Options(RUCKPAK_BUILD_DIR "/ruckpak-shortidle"), run));
  ASSERT_TRUE(WaitForText(run, "[Press a Key]", 20000, true)) << run.output;
  size_t afterPause = run.lineOutput.size();
  SendLine(run, " ");
  ASSERT_TRUE(WaitForText(run, kPrompt, 20000, true, afterPause)) << run.lineOutput;
  int64_t promptAt = HarnessNowMs();
  EXPECT_EQ(WaitExit(run, 30000), 7) << run.output;
  EXPECT_GE(HarnessNowMs() - promptAt, 2500);
  EXPECT_FALSE(run.killed);
  EXPECT_FALSE(MarkerLeft(host_.path));
}

INSTANTIATE_TEST_SUITE_P(Lines, RemoteCallTest,
                         ::testing::Values(CallCase{"PtyAnsi", LineType::Pty, true},
                                           CallCase{"PtyPlain", LineType::Pty, false},
                                           CallCase{"SocketAnsi", LineType::Socket, true},
                                           CallCase{"SocketPlain", LineType::Socket, false}),
                         [](const ::testing::TestParamInfo<CallCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
