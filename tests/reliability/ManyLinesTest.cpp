// Ten lines of one host at once: the real program on tasks 0 to 9, round
// after round, new and returning callers mixed, some taking their mail, with
// the sysop's functions running on line 9 meanwhile. Nothing may be lost:
// every caller record whole and counted, every log line whole and present,
// every delivered pointer moved and no other, no marker left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "callers/CallerFile.h"
#include "driver/LogLines.h"
#include "harness/Host.h"
#include "harness/Installed.h"
#include "harness/Program.h"
#include "harness/TempDir.h"
#include "platform/Text.h"
#include "samplehost/SampleHost.h"

namespace {

constexpr int kLines = 10;
constexpr int kSysopTask = 9;
constexpr int kRounds = 6;
constexpr int kNamePool = 14;
constexpr int kAreas = 4;
const char kSysopName[] = "Line Sysop";
// Records that exist before the first call: one for [D], one that the host
// no longer knows, for [K].
const char kDeletedByName[] = "Old Caller";
const char kUnknownToHost[] = "Gone Caller";

// Banner pause, then the configuration answers (areas, packer, protocol).
// A caller who needs no configuration meets them at the main menu, where a
// digit only repeats the prompt, so the same keys serve both ways in.
const std::string kConfigureKeys = "\r1 2 3 4\r1\r1\r";
// ENTER scans, packs and asks; "y" takes the download and ends the menu. A
// caller with nothing new meets "y" and "q" at the menu and quits.
const std::string kTakeMailKeys = kConfigureKeys + "\ry\rq\r";
const std::string kQuitKeys = kConfigureKeys + "q\r";
// [D] shows the record and deletes it after its yes.
const std::string kSysopKeys = kConfigureKeys + "u\rl\rf\ry\rd\r" + kDeletedByName + "\ry\rk\ry\rq\rq\r";

std::string PoolName(int i) { return Format("Line Caller %02d", i + 1); }

SampleCaller HostCaller(const std::string& name, uint16_t lastreadIndex, int16_t privilege = 5) {
  SampleCaller caller;
  caller.name = name;
  caller.lastreadIndex = lastreadIndex;
  caller.privilege = privilege;
  return caller;
}

// /T names the task's last-user file, task 0 included.
std::string LastUserFile(int task) { return Format("Lastus%02d.bbs", task); }
// Each task logs to its own file: the task number goes into the log name.
std::string LogFile(int task) {
  return task == 0 ? std::string("Ruckpak.log") : Format("Ruckpa%02d.log", task);
}

uint16_t Slot(const TempDir& host, int area, uint16_t index) {
  std::string bytes = ReadWholeFile(host / Format("areas/%d/lastread.bbs", area));
  if (bytes.size() < 2u * index + 2) return 0;
  return GetLe16(reinterpret_cast<const uint8_t*>(bytes.data()) + 2 * index);
}

std::string EncodeCaller(const std::string& name) {
  CallerConfigRecord record;
  PutFieldText(record.name.data(), record.name.size(), name);
  record.inUse = 1;
  record.callCount = 7;
  std::string bytes(kCallerRecordSize, '\0');
  EncodeCallerConfigRecord(record, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

struct LineRun {
  int task = 0;
  std::string name;
  ProgramRun program;
};

void StartRun(const TempDir& host, LineRun& run, const std::string& keys) {
  ASSERT_TRUE(StartProgram(LocalCallOptions(host, {Format("/T%d", run.task)}), run.program));
  SendStdin(run.program, keys);
  CloseStdin(run.program);
}

TEST(ManyLines, TenLinesAtOnceLoseNothing) {
  ASSERT_TRUE(Installed({"zip"}));
  TempDir host;
  SampleHostOptions options;
  options.areas = kAreas;
  options.messagesPerArea = 6;
  options.bytesPerMessage = 400;
  BuildSampleHost(host.path, options);

  // Every caller of the test is known to the host, each with its own
  // lastread slot; the sysop's slot is 30.
  std::vector<SampleCaller> hostCallers;
  for (int i = 0; i < kNamePool; ++i)
    hostCallers.push_back(HostCaller(PoolName(i), static_cast<uint16_t>(i + 1)));
  hostCallers.push_back(HostCaller(kSysopName, 30, 10));
  hostCallers.push_back(HostCaller(kDeletedByName, 31));
  WriteHostCallerFile(host / "User.bbs", hostCallers);
  WriteWholeFile(host / "Ruckpak.usr", EncodeCaller(kDeletedByName) + EncodeCaller(kUnknownToHost));

  std::map<std::string, std::vector<uint16_t>> before;
  for (int i = 0; i < kNamePool; ++i) {
    for (int area = 1; area <= kAreas; ++area) {
      before[PoolName(i)].push_back(Slot(host, area, static_cast<uint16_t>(i + 1)));
    }
  }

  std::map<std::string, int> calls;
  std::set<std::string> tookMail;
  std::vector<std::vector<std::string>> namesByTask(kLines);
  int runsMade = 0;
  for (int round = 0; round <= kRounds; ++round) {
    // The last round is the sysop alone, so that [D] and [K] find no other
    // line active and must do their work.
    const bool sysopAlone = round == kRounds;
    std::vector<LineRun> runs;
    for (int task = 0; task < kLines; ++task) {
      if (sysopAlone && task != kSysopTask) continue;
      LineRun run;
      run.task = task;
      int poolIndex = (task + 4 * round) % kNamePool;
      run.name = task == kSysopTask ? kSysopName : PoolName(poolIndex);
      uint16_t lastreadIndex = task == kSysopTask ? 30 : static_cast<uint16_t>(poolIndex + 1);
      WriteLastUserFile(host / LastUserFile(task),
                        HostCaller(run.name, lastreadIndex, task == kSysopTask ? 10 : 5));
      runs.push_back(run);
    }
    for (LineRun& run : runs) {
      bool take = run.task != kSysopTask && (run.task + round) % 2 == 0;
      // Mail is delivered once: at the first call that takes it while the
      // caller's pointers still leave something new.
      if (take && !tookMail.count(run.name)) {
        const std::vector<uint16_t>& from = before[run.name];
        if (std::any_of(from.begin(), from.end(), [&](uint16_t p) { return p < options.messagesPerArea; }))
          tookMail.insert(run.name);
      }
      StartRun(host, run, run.task == kSysopTask ? kSysopKeys : take ? kTakeMailKeys : kQuitKeys);
      ++calls[run.name];
      namesByTask[run.task].push_back(run.name);
      ++runsMade;
    }
    for (LineRun& run : runs) {
      int code = WaitExit(run.program, 60000);
      EXPECT_EQ(code, 0) << "round " << round << " task " << run.task << " " << run.name << "\n"
                         << run.program.output;
    }
  }
  EXPECT_EQ(runsMade, kRounds * kLines + 1);

  // The caller file: whole records, one slot per caller, every call counted.
  std::string bytes = ReadWholeFile(host / "Ruckpak.usr");
  ASSERT_EQ(bytes.size() % kCallerRecordSize, 0u);
  std::map<std::string, int> slotsOf;
  for (size_t at = 0; at < bytes.size(); at += kCallerRecordSize) {
    CallerConfigRecord record;
    DecodeCallerConfigRecord(reinterpret_cast<const uint8_t*>(bytes.data() + at), record);
    if (record.inUse == 0) {
      EXPECT_EQ(CallerName(record), "") << "a freed slot keeps no name, at " << at;
      continue;
    }
    std::string name = CallerName(record);
    ++slotsOf[name];
    ASSERT_TRUE(calls.count(name)) << "a record nobody made: '" << name << "' at " << at;
    EXPECT_EQ(record.callCount, calls[name]) << name;
    EXPECT_EQ(record.downloadCount != 0, tookMail.count(name) != 0) << name;
  }
  for (const auto& [name, count] : calls) EXPECT_EQ(slotsOf[name], 1) << name;
  EXPECT_EQ(slotsOf.count(kDeletedByName), 0u) << "[D] freed its record";
  EXPECT_EQ(slotsOf.count(kUnknownToHost), 0u) << "[K] freed the caller the host no longer knows";

  // Every run's lines, whole and in order, in its task's log.
  std::map<std::string, int> newUserLines;
  int deletions = 0;
  int kills = 0;
  for (int task = 0; task < kLines; ++task) {
    std::vector<LoggedLine> lines = ReadLogLines(host / LogFile(task));
    std::vector<std::string> logons;
    int begins = 0;
    int ends = 0;
    for (const LoggedLine& line : lines) {
      if (line.marker == '+' && line.text == "Begin, v1.00") ++begins;
      if (line.marker == ':' && line.text.rfind("End, v1.00 (", 0) == 0) ++ends;
      for (const char* prefix : {"New User: ", "User: "}) {
        std::string p = prefix;
        if (line.marker == ':' && line.text.rfind(p, 0) == 0 && line.text.size() > p.size() + 11 &&
            line.text.compare(line.text.size() - 11, 11, " logging on") == 0) {
          std::string name = line.text.substr(p.size(), line.text.size() - p.size() - 11);
          logons.push_back(name);
          if (p == "New User: ") ++newUserLines[name];
        }
      }
      if (line.text == std::string("Sysop is deleting user: ") + kDeletedByName) ++deletions;
      if (line.text == "A sysop has deleted 1 users from config file") ++kills;
      EXPECT_NE(line.marker, '!') << task << ": " << line.text;
    }
    SCOPED_TRACE(LogSummary(lines));
    EXPECT_EQ(begins, static_cast<int>(namesByTask[task].size())) << task;
    EXPECT_EQ(ends, static_cast<int>(namesByTask[task].size())) << task;
    EXPECT_EQ(logons, namesByTask[task]) << task;
  }
  // Only a caller's first call is a new caller's.
  for (const auto& [name, count] : calls) EXPECT_EQ(newUserLines[name], 1) << name;
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(kills, 1);

  // Delivered mail moved its caller's pointers to the top; nobody else's moved.
  for (int i = 0; i < kNamePool; ++i) {
    std::string name = PoolName(i);
    for (int area = 1; area <= kAreas; ++area) {
      uint16_t now = Slot(host, area, static_cast<uint16_t>(i + 1));
      if (tookMail.count(name)) {
        EXPECT_EQ(now, options.messagesPerArea) << name << " area " << area;
      } else {
        EXPECT_EQ(now, before[name][area - 1]) << name << " area " << area;
      }
    }
  }

  for (const auto& entry : std::filesystem::directory_iterator(host.path)) {
    std::string file = entry.path().filename().string();
    EXPECT_NE(file.rfind("RkpkAct", 0), 0u) << file << " left behind";
    EXPECT_NE(file.rfind("MAIL", 0), 0u) << file << " left behind";
  }
}

}  // namespace
