// The sysop's terminal as it really is: a call of the real program in a tmux
// window of the usual 80 x 24, and in one too small for the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "harness/Program.h"
#include "harness/TempDir.h"
#include "samplehost/SampleHost.h"

namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string Run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// One tmux server of the test's own, with one window running a local call
// in a sample host like the one of `make demo`.
struct TmuxCall {
  TempDir host;
  std::string server = "ruckpak-test-" + std::to_string(getpid());

  std::string Tmux(const std::string& arguments) {
    return Run("tmux -L " + server + " -f /dev/null " + arguments + " 2>&1");
  }
  bool Start(int columns, int rows) {
    SampleHostOptions options;
    options.areas = 4;
    options.messagesPerArea = 12;
    options.callerName = "Sample Sysop";
    BuildSampleHost(host.path, options);
    std::string command = "cd " + Quoted(host.path) +
                          " && ASAN_OPTIONS=detect_leaks=0 " RUCKPAK_BINARY
                          " /L; echo $? > exit.txt; sleep 60";
    Tmux("new-session -d -s call -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
         Quoted(command));
    return !Tmux("list-sessions").empty();
  }
  ~TmuxCall() { Tmux("kill-server"); }
  std::string Pane() { return Tmux("capture-pane -p -t call"); }
  bool WaitFor(const std::string& text, int timeoutMs = 20000) {
    int64_t end = HarnessNowMs() + timeoutMs;
    while (HarnessNowMs() < end) {
      if (Pane().find(text) != std::string::npos) return true;
      usleep(100 * 1000);
    }
    return false;
  }
  void Keys(const std::string& keys) { Tmux("send-keys -t call " + keys); }
  std::string ExitCode(int timeoutMs = 20000) {
    int64_t end = HarnessNowMs() + timeoutMs;
    while (HarnessNowMs() < end) {
      std::string code = ReadWholeFile(host / "exit.txt");
      if (!code.empty()) return code;
      usleep(100 * 1000);
    }
    return "";
  }
};

bool HaveTmux() { return system("command -v tmux >/dev/null 2>&1") == 0; }

TEST(SysopTerminal, AnEightyByTwentyFourWindowShowsEveryLineOfTheCall) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TmuxCall call;
  ASSERT_TRUE(call.Start(80, 24));
  ASSERT_TRUE(call.WaitFor("[Press a Key]")) << call.Pane();
  std::string pane = call.Pane();
  EXPECT_NE(pane.find("+========= D-O-O-R-W-I-C-K ==========+"), std::string::npos) << pane;
  EXPECT_NE(pane.find("+=== Doorwick by the Ruckpak team ===+"), std::string::npos) << pane;
  call.Keys("Space");
  ASSERT_TRUE(call.WaitFor("Enter message area numbers")) << call.Pane();
  call.Keys("'1 2 3 4' Enter");
  ASSERT_TRUE(call.WaitFor("Enter packing method")) << call.Pane();
  call.Keys("1 Enter");
  ASSERT_TRUE(call.WaitFor("Enter default protocol")) << call.Pane();
  call.Keys("1 Enter");
  ASSERT_TRUE(call.WaitFor("Choice -->")) << call.Pane();
  call.Keys("Enter");
  ASSERT_TRUE(call.WaitFor("Are you sure you want to download it?", 60000)) << call.Pane();
  pane = call.Pane();
  // The prompt's three lines, in order, at the bottom of the window.
  size_t size = pane.find("Packed message file (MAIL00.ZIP) is ");
  size_t time = pane.find("\nIt will take about 1 minute(s) to download\n");
  size_t question = pane.find("\nAre you sure you want to download it? [y,N] ->");
  EXPECT_NE(size, std::string::npos) << pane;
  EXPECT_NE(time, std::string::npos) << pane;
  EXPECT_LT(size, time) << pane;
  EXPECT_LT(time, question) << pane;
  EXPECT_EQ(pane.find('\n', question + 1), pane.size() - 1) << "the question is the last row:\n" << pane;
  call.Keys("y Enter");
  EXPECT_EQ(call.ExitCode(), "0\n") << call.Pane();
}

TEST(SysopTerminal, ATooSmallWindowSaysSoAndTheCallGoesOn) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TmuxCall call;
  ASSERT_TRUE(call.Start(60, 20));
  ASSERT_TRUE(call.WaitFor("Ruckpak: this console is 60x20;")) << call.Pane();
  EXPECT_EQ(call.Pane().find("Press a Key"), std::string::npos) << call.Pane();
  call.Keys("Space");
  call.Tmux("resize-window -t call -x 80 -y 24");
  ASSERT_TRUE(call.WaitFor("Enter message area numbers")) << call.Pane();
  call.Keys("1 Enter");
  ASSERT_TRUE(call.WaitFor("Enter packing method")) << call.Pane();
  call.Keys("1 Enter");
  ASSERT_TRUE(call.WaitFor("Enter default protocol")) << call.Pane();
  call.Keys("1 Enter");
  ASSERT_TRUE(call.WaitFor("Choice -->")) << call.Pane();
  call.Keys("q Enter");
  EXPECT_EQ(call.ExitCode(), "0\n") << call.Pane();
}

}  // namespace
