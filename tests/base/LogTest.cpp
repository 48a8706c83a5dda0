// The activity log: the host's line format, the bytes on disk, a log that
// cannot be written, and a log briefly held by another task.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CallerEdit.h"
#include "base/Log.h"
#include "base/Run.h"
#include "config/SiteConfig.h"
#include "harness/TempDir.h"
#include "platform/Clock.h"
#include "platform/Files.h"

namespace {

TEST(ActivityLog, LineFormat) {
  struct Row {
    char marker;
    std::string text;
    int task;
    std::string date;
    std::string line;
  };
  const std::string longText(180, 'n');
  const Row rows[] = {
      {'+', "Begin, v1.00", 1, "Thu Jan 03 11:16:02 1991\n", "+ 03 Jan 11:16:02 Ruckpak{1}  Begin, v1.00\n"},
      {'+', "Begin, v1.00", 0, "Thu Jan 03 11:16:02 1991\n", "+ 03 Jan 11:16:02 Ruckpak  Begin, v1.00\n"},
      {':', "End, v1.00 (7)", 12, "Sun Dec 31 23:59:59 2023\n",
       ": 31 Dec 23:59:59 Ruckpak{12}  End, v1.00 (7)\n"},
      // Longer than the host's 100 characters: kept whole.
      {'!', longText, 3, "Mon Feb 09 00:00:01 2004\n", "! 09 Feb 00:00:01 Ruckpak{3}  " + longText + "\n"},
      // A message with a format character is data, not a format.
      {'#', "100%s done", 0, "Mon Feb 09 00:00:01 2004\n", "# 09 Feb 00:00:01 Ruckpak  100%s done\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(FormatLogLine(r.marker, r.text, r.task, r.date), r.line);
  }
}

class LogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLog();
    SetRunOptions(RunOptions{});
    SetLogSettings(2, dir / "Max.log");
  }
  void TearDown() override {
    ResetLog();
    SetRunOptions(RunOptions{});
  }
  TempDir dir;
};

TEST_F(LogFixture, LinesAreAppendedWithCrLf) {
  std::string expected;
  for (int task : {0, 1}) {
    SCOPED_TRACE(task);
    EditRunOptions([&](RunOptions& options) { options.taskNumber = static_cast<int16_t>(task); });
    // Compared with the date text of the same second; a second that turned
    // over during the call is tried again from the same file.
    std::string date;
    for (;;) {
      WriteWholeFile(Logging().fileName, expected);
      date = CDateText(CalendarTime());
      LogLine("Begin, v1.00", '+');
      if (CDateText(CalendarTime()) == date) break;
    }
    std::string program = task == 0 ? "Ruckpak" : "Ruckpak{1}";
    expected += "+ " + date.substr(8, 2) + " " + date.substr(4, 3) + " " + date.substr(11, 8) + " " +
                program + "  Begin, v1.00\r\n";
    EXPECT_EQ(ReadWholeFile(Logging().fileName), expected);
  }
}

// The console hears once that the log failed, and then every line that did
// not reach it, in order.
void ExpectToldOnce(const std::string& console, const std::string& logName,
                    const std::vector<std::string>& texts) {
  const std::string failed = "\a\aError opening log file!\n";
  ASSERT_EQ(console.rfind(failed, 0), 0u) << console;
  EXPECT_EQ(console.find(failed, 1), std::string::npos) << console;
  size_t at = failed.size();
  // The line that names the log and the system's reason, for the sysop.
  const std::string named = "The log " + logName + ": ";
  if (console.compare(at, named.size(), named) == 0) at = console.find('\n', at) + 1;
  for (const std::string& text : texts) {
    const std::string head = "Not written to the log " + logName + ": ";
    ASSERT_EQ(console.compare(at, head.size(), head), 0) << console.substr(at);
    at = console.find("Ruckpak  " + text + "\n", at);
    ASSERT_NE(at, std::string::npos) << text << "\n" << console;
    at += 9 + text.size() + 1;
  }
  EXPECT_EQ(at, console.size()) << console;
}

TEST_F(LogFixture, UnwritableLogTellsTheConsoleOnceAndStops) {
  SetLogSettings(2, dir / "missing/dir/Max.log");
  testing::internal::CaptureStdout();
  LogLine("Begin, v1.00", '+');
  LogLine("User: Someone logging on", ':');
  std::string console = testing::internal::GetCapturedStdout();
  ExpectToldOnce(console, Logging().fileName, {"Begin, v1.00", "User: Someone logging on"});
  // The file and the system's reason for the sysop.
  EXPECT_NE(console.find("The log " + dir / "missing/dir/Max.log" + ": No such file or directory\n"),
            std::string::npos)
      << console;
  EXPECT_EQ(Logging().enabled, 0);
  // Logging stays off even once the log could be written; what it would
  // hold still goes to the console.
  SetLogSettings(Logging().enabled, dir / "Max.log");
  testing::internal::CaptureStdout();
  LogLine("End, v1.00 (0)", ':');
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Ruckpak  End, v1.00 (0)\n"), std::string::npos);
  EXPECT_FALSE(PathExists(Logging().fileName));
}

TEST_F(LogFixture, LogFileLineWithoutANameFailsAtTheFirstLine) {
  // A LogFile line with no value switches logging on with an empty name.
  SetLogSettings(2, "");
  testing::internal::CaptureStdout();
  LogLine("Begin, v1.00", '+');
  LogLine("User: Someone logging on", ':');
  ExpectToldOnce(testing::internal::GetCapturedStdout(), "", {"Begin, v1.00", "User: Someone logging on"});
  EXPECT_EQ(Logging().enabled, 0);
}

TEST_F(LogFixture, LogHeldByAnotherTaskForAMomentIsWaitedFor) {
  File other;
  FileMode mode;
  mode.access = FileAccess::Append;
  mode.create = true;
  mode.share = FileShare::DenyWrite;
  ASSERT_EQ(FileOpen(other, Logging().fileName, mode), OpenResult::Ok);
  std::thread release([&other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    FileClose(other);
  });
  LogLine("Begin, v1.00", '+');
  release.join();
  EXPECT_EQ(Logging().enabled, 2);
  EXPECT_NE(ReadWholeFile(Logging().fileName).find("Ruckpak  Begin, v1.00\r\n"), std::string::npos);
}

}  // namespace
