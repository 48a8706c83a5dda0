// Calls that never carried a key from a caller leave nothing about one: no
// caller record, no "New User" line. A new caller whose first call ended at
// the banner's help is still new at the next call.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "callers/CallerFile.h"
#include "driver/LogLines.h"
#include "harness/Host.h"
#include "harness/Program.h"
#include "harness/TempDir.h"
#include "platform/Text.h"
#include "samplehost/SampleHost.h"

namespace {

// Keeps the whole text of each matching log entry in log order, so a test can compare both the
// wording and the number of logons; a log without one gives an empty vector.
std::vector<std::string> CallerLines(const TempDir& host) {
  std::vector<std::string> lines;
  for (const LoggedLine& l : ReadLogLines(host / "Ruckpak.log")) {
    if (l.text.find("logging on") != std::string::npos) lines.push_back(l.text);
  }
  return lines;
}

// The line is set up as descriptor 5, so a test that wants the program to find it must pass /H5; a
// case passing /H9 names a different descriptor.
ProgramOptions Options(const TempDir& host, std::vector<std::string> args, LineType line) {
  ProgramOptions options;
  options.cwd = host.path;
  options.line = line;
  options.lineFd = 5;
  options.args = std::move(args);
  options.env = {"ASAN_OPTIONS=detect_leaks=0"};
  options.stdinFromPipe = false;  // nobody at the console
  return options;
}

TEST(PhantomCaller, ARunThatNeverGetsAKeyLeavesNoCaller) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    LineType line;
  };
  const Case cases[] = {
      {"a descriptor that is not open", {"/H9", "/B38400"}, LineType::None},
      {"a handle of -1", {"/H-1", "/B38400"}, LineType::None},
      {"a speed and no handle", {"/B38400"}, LineType::None},
      {"a hang-up at the banner on a socket", {"/H5", "/B38400"}, LineType::Socket},
      {"a hang-up at the banner on a pty", {"/H5", "/B38400"}, LineType::Pty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh host for each case keeps the caller file and log of one run out of the next one's
    // checks.
    TempDir host;
    BuildSampleHost(host.path, SampleHostOptions{});
    ProgramRun run;
    ASSERT_TRUE(StartProgram(Options(host, c.args, c.line), run));
    // Without a line there is no banner to wait for and nobody to hang up, so those runs have to
    // end by themselves.
    if (c.line != LineType::None) {
      ASSERT_TRUE(WaitForText(run, "[Press a Key]", 30000, true)) << run.output;
      HangUp(run);
    }
    EXPECT_EQ(WaitExit(run, 60000), 5) << run.output;
    EXPECT_TRUE(ReadCallerRecords(host / "Ruckpak.usr").empty()) << "no caller record";
    EXPECT_EQ(CallerLines(host), std::vector<std::string>{});
    std::vector<LoggedLine> log = ReadLogLines(host / "Ruckpak.log");
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().text, "End, v1.00 (0)") << LogSummary(log);
  }
}

TEST(PhantomCaller, ANewCallerWhoLeftAtTheHelpIsNewAtTheNextCall) {
  TempDir host;
  BuildSampleHost(host.path, SampleHostOptions{});
  {
    // Append mode keeps the settings already in the file, and the enclosing block closes the
    // stream so that the line is on disk before the program starts.
    std::ofstream cfg(host / "Ruckpak.cfg", std::ios::binary | std::ios::app);
    cfg << "NewHelpFile NewHelp.txt\n";
  }
  std::string help;
  for (int i = 1; i <= 30; ++i) help += Format("Help line %02d\r\n", i);
  WriteWholeFile(host / "NewHelp.txt", help);

  // The first call: a key at the banner, a hang-up at the help's page pause.
  {
    ProgramRun run;
    ASSERT_TRUE(StartProgram(Options(host, {"/H5", "/B38400"}, LineType::Socket), run));
    ASSERT_TRUE(WaitForText(run, "[Press a Key]", 30000, true)) << run.output;
    SendLine(run, " ");
    ASSERT_TRUE(WaitForText(run, "Help line 01", 30000, true)) << run.lineOutput;
    // The search starts at the first help line because the banner's own "[Press a Key]" is already
    // in the output and would match at once.
    ASSERT_TRUE(WaitForText(run, "[Press a Key]", 30000, true, run.lineOutput.find("Help line 01")));
    HangUp(run);
    EXPECT_EQ(WaitExit(run, 60000), 5);
  }
  std::vector<CallerConfigRecord> callers = ReadCallerRecords(host / "Ruckpak.usr");
  ASSERT_EQ(callers.size(), 1u) << "the slot stays claimed";
  EXPECT_EQ(callers[0].callCount, 0) << "no call counted";
  EXPECT_EQ(CallerLines(host), std::vector<std::string>{"New User: Sample Caller logging on"});

  // The next call shows the help again and counts as the caller's first.
  {
    ProgramRun run;
    ASSERT_TRUE(StartProgram(Options(host, {"/H5", "/B38400"}, LineType::Socket), run));
    ASSERT_TRUE(WaitForText(run, "[Press a Key]", 30000, true)) << run.output;
    SendLine(run, " ");
    ASSERT_TRUE(WaitForText(run, "Help line 01", 30000, true)) << run.lineOutput;
    size_t from = run.lineOutput.find("Help line 01");
    for (const char* needle : {"[Press a Key]", "Help line 30", "[Press a Key]"}) {
      ASSERT_TRUE(WaitForText(run, needle, 30000, true, from)) << needle << run.lineOutput.substr(from);
      // Stepping one past the start of each match keeps the order strict: a pause found at offset
      // 900 moves the next search to 901, so the second pause cannot be satisfied by the first.
      from = run.lineOutput.find(needle, from) + 1;
      if (needle[0] == '[') SendLine(run, " ");
    }
    ASSERT_TRUE(WaitForText(run, "--> ", 30000, true, from)) << run.lineOutput.substr(from);
    HangUp(run);
    EXPECT_EQ(WaitExit(run, 60000), 5);
  }
  callers = ReadCallerRecords(host / "Ruckpak.usr");
  // Still one record, so the second call reused the slot claimed by the first.
  ASSERT_EQ(callers.size(), 1u);
  EXPECT_EQ(callers[0].callCount, 1);
  // Both calls write to the same log, hence two entries. The outer parentheses stop the macro from
  // splitting its arguments at the comma inside the braces.
  EXPECT_EQ(CallerLines(host), (std::vector<std::string>{"New User: Sample Caller logging on",
                                                         "New User: Sample Caller logging on"}));
}

}  // namespace
