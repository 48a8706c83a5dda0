// Damaged host files: every file the program reads from the host, cut short
// at a spread of lengths and filled with seeded random bytes, given to the
// real program at the console with a few scripted keys. Each run must end
// with one of the program's own exit codes (0 to 7), with the fatal text of
// the file's failure where there is one, and never with a signal, a
// sanitizer report or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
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

constexpr uint32_t kFillSeed = 4242;
// Files up to this size are cut at every length; bigger ones at a sample.
constexpr size_t kSmallFile = 200;
constexpr size_t kSampledLengths = 36;
constexpr int kParallelRuns = 12;
constexpr int kRunTimeoutMs = 60000;

// Configure (or meet the menu with digits that only repeat the prompt),
// the sysop's [K] over User.bbs and [L], then a scan with the download, and
// enough quits to leave from wherever the damage has led.
const std::string kKeys = "\r1 2 3 4\r1\r1\ru\rk\ry\rl\rq\r\ry\rq\rq\rq\rq\r";

struct Damage {
  std::string file;      // relative to the host's system directory
  std::string contents;  // what the file holds instead
  std::string what;      // for a failure message
  // The fatal end that the file's failure handling gives, when it must.
  int code = -1;
  std::string fatalText;
};

void BuildHost(const std::string& root) {
  SampleHostOptions options;
  options.messagesPerArea = 6;
  options.bytesPerMessage = 700;
  options.privilege = 10;  // the sysop, so that [K] reads User.bbs
  BuildSampleHost(root, options);
  CallerConfigRecord caller;
  PutFieldText(caller.name.data(), caller.name.size(), options.callerName);
  caller.inUse = 1;
  caller.packerIndex = 1;
  caller.protocolIndex = 1;
  caller.callCount = 2;
  for (unsigned area = 1; area <= 4; ++area) SetAreaSelected(caller, area, true);
  std::string bytes(kCallerRecordSize, '\0');
  EncodeCallerConfigRecord(caller, reinterpret_cast<uint8_t*>(bytes.data()));
  WriteWholeFile(root + "/Ruckpak.usr", bytes);
}

std::vector<size_t> Lengths(size_t size, std::mt19937& random) {
  std::vector<size_t> lengths;
  if (size <= kSmallFile) {
    for (size_t n = 0; n < size; ++n) lengths.push_back(n);
    return lengths;
  }
  lengths = {0, 1, 2, 5, size / 2, size - 1};
  while (lengths.size() < kSampledLengths) lengths.push_back(random() % size);
  std::sort(lengths.begin(), lengths.end());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  return lengths;
}

// What a cut of `length` bytes must give, where the failure handling says.
void Expect(Damage& d, size_t length) {
  if (d.file == "Max.Prm" && length < 807) {
    d.code = 3;
    d.fatalText = "Bad PARM file";
  } else if (d.file == "Lastuser.bbs" && length < 180) {
    d.code = 3;
    d.fatalText = "Error reading LastUse file";
  } else if (d.file == "AREA.DAT" && length < 6) {
    d.code = 3;
    d.fatalText = "Missing AREA.DAT file";
  }
}

const char* const kHostFiles[] = {"Ruckpak.cfg", "Max.Prm",  "Lastuser.bbs",         "User.bbs",
                                  "AREA.DAT",    "AREA.IDX", "areas/1/lastread.bbs", "areas/1/5.MSG",
                                  "Ruckpak.usr"};

std::vector<Damage> AllDamage() {
  TempDir model;
  BuildHost(model.path);
  std::mt19937 random(kFillSeed);
  std::vector<Damage> cases;
  for (const char* file : kHostFiles) {
    std::string whole = ReadWholeFile(model / file);
    EXPECT_FALSE(whole.empty()) << file;
    for (size_t length : Lengths(whole.size(), random)) {
      Damage d{file, whole.substr(0, length),
               Format("%s cut to %zu of %zu bytes", file, length, whole.size()), -1, ""};
      Expect(d, length);
      cases.push_back(d);
    }
    for (size_t size : {whole.size(), whole.size() / 2 + 1, whole.size() * 2}) {
      std::string noise(size, '\0');
      for (char& c : noise) c = static_cast<char>(random());
      // A random first byte is not 'M': the parameter file's header is bad.
      Damage d{file, noise, Format("%s as %zu random bytes (seed %u)", file, size, kFillSeed), -1, ""};
      if (d.file == "Max.Prm" && noise[0] != 'M') {
        d.code = 3;
        d.fatalText = "Bad PARM file";
      }
      cases.push_back(d);
    }
  }
  return cases;
}

struct DamagedRun {
  std::unique_ptr<TempDir> host;
  ProgramRun program;
};

void Check(const Damage& d, DamagedRun& run) {
  SCOPED_TRACE(d.what);
  const ProgramRun& p = run.program;
  EXPECT_FALSE(p.killed) << "no end within " << kRunTimeoutMs << " ms";
  EXPECT_GE(p.exitCode, 0);
  EXPECT_LE(p.exitCode, 7) << p.output;
  for (const char* report : {"Sanitizer", "runtime error:", "Segmentation"}) {
    EXPECT_EQ(p.output.find(report), std::string::npos) << p.output;
  }
  if (d.code >= 0) {
    EXPECT_EQ(p.exitCode, d.code) << p.output;
    std::string log = ReadWholeFile(*run.host / "Ruckpak.log");
    EXPECT_NE(log.find("! ", 0), std::string::npos) << log;
    EXPECT_NE(log.find(d.fatalText), std::string::npos) << log;
  }
}

TEST(DamagedFiles, EveryCutAndEveryFillEndsInOrder) {
  std::vector<Damage> cases = AllDamage();
  ASSERT_GT(cases.size(), 300u);
  int fatal = 0;
  for (size_t first = 0; first < cases.size(); first += kParallelRuns) {
    size_t last = std::min(cases.size(), first + kParallelRuns);
    std::vector<DamagedRun> runs(last - first);
    for (size_t i = first; i < last; ++i) {
      DamagedRun& run = runs[i - first];
      run.host = std::make_unique<TempDir>();
      BuildHost(run.host->path);
      WriteWholeFile(*run.host / cases[i].file, cases[i].contents);
      ASSERT_TRUE(StartProgram(LocalCallOptions(*run.host), run.program));
      SendStdin(run.program, kKeys);
      CloseStdin(run.program);
    }
    for (size_t i = first; i < last; ++i) {
      DamagedRun& run = runs[i - first];
      WaitExit(run.program, kRunTimeoutMs);
      Check(cases[i], run);
      if (run.program.exitCode != 0 && run.program.exitCode != 5) ++fatal;
    }
  }
  // The cuts of the parameter and last-user files alone end hundreds of runs
  // fatally; a count near zero means the damage never reached the reader.
  EXPECT_GT(fatal, 150);
  RecordProperty("runs", static_cast<int>(cases.size()));
  RecordProperty("fatal_ends", fatal);
}

}  // namespace
