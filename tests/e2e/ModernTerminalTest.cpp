// Callers on modern terminals, with the real program on a socket: colour
// turned on by the terminal's answer to a cursor position request, and
// UTF-8 on the line for a caller who chose it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "harness/Host.h"
#include "harness/Program.h"
#include "harness/TempDir.h"
#include "samplehost/SampleHost.h"

namespace {

const std::string kCursorRequest = "\x1b[6n";
// The ANSI form of the banner's pause, and the plain one.
const std::string kAnsiPause = "[Press a Key]\x1b[13D";

void AppendConfig(const TempDir& host, const std::string& lines) {
  std::ofstream cfg(host / "Ruckpak.cfg", std::ios::binary | std::ios::app);
  cfg << lines;
}

TEST(ModernTerminal, TheTerminalsAnswerTurnsColourOnAndIsNoKey) {
  struct Case {
    const char* what;
    std::string config;
    std::vector<std::string> args;
    bool answer;
    bool asked;
    bool colour;
  };
  const Case cases[] = {
      {"an answer turns colour on", "AnsiDetect Yes\n", {}, true, true, true},
      {"no answer within the time leaves it off", "AnsiDetect Yes\n", {}, false, true, false},
      {"/V7 from the host wins", "AnsiDetect Yes\n", {"/V7"}, true, false, false},
      {"/V15 from the host needs no question", "AnsiDetect Yes\n", {"/V15"}, false, false, true},
      {"without the keyword nothing is asked", "", {}, true, false, false},
  };
  // Every call runs at once; their ends overlap.
  constexpr size_t kCases = sizeof cases / sizeof cases[0];
  TempDir hosts[kCases];
  ProgramRun runs[kCases];
  for (size_t i = 0; i < kCases; ++i) {
    SampleHostOptions hostOptions;
    hostOptions.privilege = 5;
    BuildSampleHost(hosts[i].path, hostOptions);
    AppendConfig(hosts[i], cases[i].config);
    ASSERT_TRUE(StartProgram(RemoteCallOptions(hosts[i], LineType::Socket, cases[i].args), runs[i]));
  }
  for (size_t i = 0; i < kCases; ++i) {
    const Case& c = cases[i];
    ProgramRun& run = runs[i];
    SCOPED_TRACE(c.what);
    if (c.asked) {
      ASSERT_TRUE(WaitForText(run, kCursorRequest, 20000, true)) << run.lineOutput;
      if (c.answer) SendLine(run, "\x1b[24;80R");
    }
    ASSERT_TRUE(WaitForText(run, "[Press a Key]", 20000, true)) << run.lineOutput;
    PumpOutput(run, 200);
    EXPECT_EQ(run.lineOutput.find(kCursorRequest) != std::string::npos, c.asked);
    EXPECT_EQ(run.lineOutput.find(kAnsiPause) != std::string::npos, c.colour) << run.lineOutput;
  }
  for (size_t i = 0; i < kCases; ++i) {
    ProgramRun& run = runs[i];
    SCOPED_TRACE(cases[i].what);
    // Still at the banner: the answer was no key.
    EXPECT_FALSE(WaitForText(run, "Enter message area numbers", i == 0 ? 700 : 0, true));
    SendLine(run, " ");
    ASSERT_TRUE(WaitForText(run, "Enter message area numbers", 20000, true)) << run.lineOutput;
    HangUp(run);
  }
  for (ProgramRun& run : runs) WaitExit(run, 30000);
}

// With `Utf8 Caller` the caller is asked once; the answer is kept at byte
// 355 of the caller record (354, the mail format, untouched) and holds for
// the rest of the call and the next one.
TEST(ModernTerminal, ACallerWhoChoseUtf8GetsItFromThenOn) {
  TempDir host;
  SampleHostOptions hostOptions;
  hostOptions.privilege = 5;
  BuildSampleHost(host.path, hostOptions);
  AppendConfig(host, "Utf8 Caller\nNewHelpFile Help.txt\n");
  WriteWholeFile(host / "Help.txt", "\xDA\xC4\xBF Welcome\r\n");
  const std::string boxUtf8 = "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 Welcome";

  ProgramRun run;
  ASSERT_TRUE(StartProgram(RemoteCallOptions(host), run));
  ASSERT_TRUE(WaitForText(run, "[Press a Key]", 20000, true)) << run.lineOutput;
  SendLine(run, " ");
  ASSERT_TRUE(WaitForText(run, "Your choice [1]: ", 20000, true)) << run.lineOutput;
  // Both lines are shown as they are: the first in code page 437, the
  // second in UTF-8.
  EXPECT_NE(run.lineOutput.find("1) \xDA\xC4\xC4\xBF"), std::string::npos);
  EXPECT_NE(run.lineOutput.find("2) \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x90"), std::string::npos);
  SendLine(run, "2");
  ASSERT_TRUE(WaitForText(run, boxUtf8, 20000, true)) << run.lineOutput;
  SendLine(run, " ");
  ASSERT_TRUE(WaitForText(run, "Enter message area numbers", 20000, true)) << run.lineOutput;
  // The configuration dialog does not ask again in the same call.
  EXPECT_EQ(run.lineOutput.find("Which line shows a small box?", run.lineOutput.find(boxUtf8)),
            std::string::npos);
  SendLine(run, "1\r");
  ASSERT_TRUE(WaitForText(run, "Enter packing method", 20000, true)) << run.lineOutput;
  SendLine(run, "1\r");
  ASSERT_TRUE(WaitForText(run, "Enter default protocol", 20000, true)) << run.lineOutput;
  SendLine(run, "1\r");
  ASSERT_TRUE(WaitForText(run, "Choice -->", 20000, true)) << run.lineOutput;
  SendLine(run, "q\r");
  EXPECT_EQ(WaitExit(run, 30000), 0) << run.output;

  std::string users = ReadWholeFile(host / "Ruckpak.usr");
  ASSERT_GE(users.size(), 412u);
  EXPECT_EQ(static_cast<uint8_t>(users[355]), 2);
  EXPECT_EQ(static_cast<uint8_t>(users[354]), 0);

  // The next call is not asked; the choice holds.
  ProgramRun again;
  ASSERT_TRUE(StartProgram(RemoteCallOptions(host), again));
  ASSERT_TRUE(WaitForText(again, "[Press a Key]", 20000, true)) << again.lineOutput;
  SendLine(again, " ");
  ASSERT_TRUE(WaitForText(again, "Choice -->", 20000, true)) << again.lineOutput;
  EXPECT_EQ(again.lineOutput.find("Which line shows a small box?"), std::string::npos);
  SendLine(again, "q\r");
  EXPECT_EQ(WaitExit(again, 30000), 0) << again.output;
}

}  // namespace
