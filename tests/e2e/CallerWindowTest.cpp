// A call as the caller's own window shows it: inetutils telnet (as it comes
// up) on a telnet line in a 132 x 50 window, and socat as a raw client in an
// 80 x 24 one, each in a tmux window whose rendered screen is read back. The
// door is started by the example start script's listener, as the README
// shows. The caller corrects an area number with Backspace, answers the
// one-key character-set question with a key and ENTER, reads a help text
// paged to the window, is warned of the call's last minute and is ended when
// it is up.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "harness/Installed.h"
#include "harness/Program.h"
#include "harness/TempDir.h"
#include "platform/Text.h"
#include "samplehost/SampleHost.h"

namespace {

const std::string kStartScript = std::string(RUCKPAK_SOURCE_DIR) + "/examples/start-door.sh";

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

struct WindowCase {
  const char* name;
  bool telnet;  // inetutils telnet on a telnet line; otherwise socat on a plain line
  int columns;
  int rows;
  // The last help line above the pause: a page is the window's rows of line
  // feeds since the caller's last key (the echo's, the display's opening
  // one, then one per help line).
  int lastLineOfFirstPage;
};

struct CallerWindow : ::testing::TestWithParam<WindowCase> {
  TempDir host;
  std::string server = "ruckpak-window-" + std::to_string(getpid());

  std::string Tmux(const std::string& arguments) {
    return CommandOutput("tmux -L " + server + " -f /dev/null " + arguments + " 2>&1");
  }
  ~CallerWindow() override { Tmux("kill-server"); }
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
  // The pane's last line that holds anything.
  std::string LastLine() {
    std::string pane = Pane();
    while (!pane.empty() && (pane.back() == '\n' || pane.back() == ' ')) pane.pop_back();
    return pane.substr(pane.rfind('\n') + 1);
  }
};

TEST_P(CallerWindow, BackspaceEnterAfterAKeyThePageAndTheTimeAsTheCallerSeesThem) {
  const WindowCase& c = GetParam();
  ASSERT_TRUE(Installed({"tmux", "python3", c.telnet ? "telnet" : "socat"}));
  SampleHostOptions hostOptions;
  hostOptions.privilege = 5;
  hostOptions.minutesLeft = 60;
  BuildSampleHost(host.path, hostOptions);
  std::string help;
  for (int i = 1; i <= 80; ++i) help += Format("help line %02d\r\n", i);
  WriteWholeFile(host / "menu.hlp", help);
  {
    std::ofstream cfg(host / "Ruckpak.cfg", std::ios::binary | std::ios::app);
    cfg << (c.telnet ? "Telnet Yes\n" : "Telnet No\n") << "Utf8 Caller\nCallTimeLimit 1\nMenuHelpFile "
        << (host / "menu.hlp") << "\n";
  }
  ProgramOptions options;
  options.binary = kStartScript;
  options.args = {"listen", "0", "0"};
  options.cwd = host.path;
  options.env = {"RUCKPAK=" RUCKPAK_BINARY};
  ProgramRun door;
  const int64_t started = HarnessNowMs();
  ASSERT_TRUE(StartProgram(options, door));
  const std::string announce = "listening on 127.0.0.1:";
  ASSERT_TRUE(WaitForText(door, announce, 30000)) << door.output;
  ASSERT_TRUE(WaitForText(door, "\n", 5000, false, door.output.find(announce)));
  const std::string port =
      std::to_string(std::atoi(door.output.c_str() + door.output.find(announce) + announce.size()));
  const std::string client = c.telnet ? "telnet 127.0.0.1 " + port : "socat -,rawer tcp:127.0.0.1:" + port;
  Tmux("new-session -d -s call -x " + std::to_string(c.columns) + " -y " + std::to_string(c.rows) + " " +
       Quoted("TERM=xterm " + client + "; sleep 60"));

  ASSERT_TRUE(WaitFor("[Press a Key]")) << Pane();
  Keys("Space");
  ASSERT_TRUE(WaitFor("Your choice [1]:")) << Pane();
  // The key and the ENTER as a caller types them, one right after the other.
  Keys("2");
  Keys("Enter");
  ASSERT_TRUE(WaitFor("{1 min left} -->")) << Pane();
  usleep(700 * 1000);
  // The ENTER answered nothing more: the area question still waits.
  EXPECT_EQ(LastLine(), "{1 min left} -->") << Pane();
  EXPECT_EQ(Pane().find("Hang on, I'm scanning"), std::string::npos) << Pane();
  // The call's last minute is told before its first prompt.
  EXPECT_NE(Pane().find("Only one minute is left for this call."), std::string::npos) << Pane();

  // 5, Backspace (the key sends DEL), then the areas meant.
  Keys("5 BSpace 1 Space 3 Enter");
  ASSERT_TRUE(WaitFor("Enter packing method")) << Pane();
  EXPECT_NE(Pane().find("{1 min left} --> 1 3\n"), std::string::npos) << Pane();
  Keys("1 Enter");
  ASSERT_TRUE(WaitFor("Enter default protocol")) << Pane();
  Keys("1 Enter");
  ASSERT_TRUE(WaitFor("Choice -->")) << Pane();
  std::string pane = Pane();
  EXPECT_NE(pane.find("[001] General chatter"), std::string::npos) << pane;
  EXPECT_NE(pane.find("[003] Programming"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("[002] "), std::string::npos) << pane;

  // The help pauses once the window is full, and not before.
  Keys("? Enter");
  ASSERT_TRUE(WaitFor("help line 01")) << Pane();
  ASSERT_TRUE(WaitFor("[Press a Key]")) << Pane();
  usleep(300 * 1000);
  pane = Pane();
  EXPECT_NE(pane.find(Format("help line %02d\n[Press a Key]", c.lastLineOfFirstPage)), std::string::npos)
      << pane;
  EXPECT_EQ(pane.find(Format("help line %02d", c.lastLineOfFirstPage + 1)), std::string::npos) << pane;
  // The page after it comes in one write: in a window as tall as a page its
  // first line has scrolled off by the time the pane is looked at.
  Keys("Space");
  ASSERT_TRUE(WaitFor(Format("help line %02d", c.lastLineOfFirstPage + 2))) << Pane();

  // The caller waits at the menu until the minute is up.
  ASSERT_TRUE(WaitFor("Sorry, your time for this call is used up.", 90000)) << Pane();
  EXPECT_EQ(WaitExit(door, 30000), 0) << door.output;
  const int64_t lasted = HarnessNowMs() - started;
  EXPECT_GE(lasted, 60000);
  EXPECT_LT(lasted, 90000);
  const std::string log = ReadWholeFile(host / "Ruckpak.log");
  EXPECT_NE(log.find("User's time is used up"), std::string::npos) << log;
  if (c.telnet) {
    EXPECT_TRUE(WaitFor("Connection closed by foreign host.", 10000)) << Pane();
  }
}

INSTANTIATE_TEST_SUITE_P(Clients, CallerWindow,
                         ::testing::Values(WindowCase{"Telnet132x50", true, 132, 50, 48},
                                           WindowCase{"Socat80x24", false, 80, 24, 22}),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

}  // namespace
