// The caller configuration file: the 412-byte layout, slots, the start-of-run
// claim, the end-of-run save, and two lines working on one file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "CallerEdit.h"
#include "base/Log.h"
#include "callers/CallerFile.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "harness/TempDir.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "samplehost/SampleHost.h"

namespace {

// The buffer starts as zeros at the full record size and the encoder writes straight into it, so
// comparing two results compares whole records, reserved bytes included.
std::string Encoded(const CallerConfigRecord& record) {
  std::string bytes(kCallerRecordSize, '\0');
  EncodeCallerConfigRecord(record, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

// Only the name and the in-use byte are set; everything else keeps the record's defaults. An empty
// name with inUse 0 stands for a freed slot in the tests below.
CallerConfigRecord Named(const std::string& name, uint8_t inUse = 1) {
  CallerConfigRecord r;
  PutFieldText(r.name.data(), r.name.size(), name);
  r.inUse = inUse;
  return r;
}

// The index counts from zero, so record 1 needs a file of at least 824 bytes. A shorter file fails
// the test and yields a default record.
CallerConfigRecord RecordAt(const std::string& file, size_t index) {
  CallerConfigRecord r;
  EXPECT_GE(file.size(), kCallerRecordSize * (index + 1));
  // EXPECT_GE reports a failure but lets the function go on, so the size is tested again before
  // any bytes are read.
  if (file.size() >= kCallerRecordSize * (index + 1)) {
    DecodeCallerConfigRecord(reinterpret_cast<const uint8_t*>(file.data()) + kCallerRecordSize * index, r);
  }
  return r;
}

// The run's state as start-up leaves it for the given host caller.
void StartRun(const std::string& callerFile, const std::string& hostName) {
  SetSiteConfig(SiteConfig{});
  EditSiteConfig([&](SiteConfig& site) { site.callerFileName = callerFile; });
  SampleCaller host;
  host.name = hostName;
  HostUserRecord record;
  DecodeHostUserRecord(EncodeHostUserRecord(host), record);
  SetHostUser(record);
  ResetCallerState();
}

TEST(CallerRecord, EveryByteRoundTrips) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated. Random contents
  // also reach the reserved bytes, where a dropped or tidied value would otherwise go unseen.
  std::mt19937 random(412);
  std::string bytes(kCallerRecordSize, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  CallerConfigRecord record;
  DecodeCallerConfigRecord(reinterpret_cast<const uint8_t*>(bytes.data()), record);
  EXPECT_EQ(Encoded(record), bytes);
}

TEST(CallerRecord, EachFieldAtItsOffset) {
  CallerConfigRecord r = Named("Field Tester");
  r.inUse = 0x5A;
  SetAreaSelected(r, 17, true);  // word 1, bit 1
  r.reserved165[0] = 0x11;
  r.secondAreaSet[63] = 0x22;
  r.reserved242[95] = 0x33;
  r.lastCallTime = 0x12345678;
  r.downloadCount = 0x0201;
  r.protocolIndex = 3;
  r.packerIndex = 4;
  r.flags = 0x0806;
  r.callCount = 0x0A09;
  r.reserved350 = 0x0C0B;
  r.availableAreaCount = 0x0E0D;
  r.mailFormat = kMailFormatQwk;
  r.charset = kCharsetUtf8;
  r.blueWaveDay = 0x00004E21;
  r.blueWaveDigit = 7;
  r.reserved361[50] = 0x44;
  const std::string bytes = Encoded(r);
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  struct Case {
    const char* field;
    size_t offset;
    int width;
    uint32_t expected;
  };
  const Case cases[] = {
      {"name", 0, 1, 'F'},
      {"inUse", 36, 1, 0x5A},
      {"selectedAreas", 39, 1, 2},
      {"reserved165", 165, 1, 0x11},
      {"secondAreaSet", 241, 1, 0x22},
      {"reserved242", 337, 1, 0x33},
      {"lastCallTime", 338, 4, 0x12345678},
      {"downloadCount", 342, 2, 0x0201},
      {"protocolIndex", 344, 1, 3},
      {"packerIndex", 345, 1, 4},
      {"flags", 346, 2, 0x0806},
      {"callCount", 348, 2, 0x0A09},
      {"reserved350", 350, 2, 0x0C0B},
      {"availableAreaCount", 352, 2, 0x0E0D},
      {"mailFormat", 354, 1, kMailFormatQwk},
      {"charset", 355, 1, kCharsetUtf8},
      {"blueWaveDay", 356, 4, 0x00004E21},
      {"blueWaveDigit", 360, 1, 7},
      {"reserved361", 411, 1, 0x44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    uint32_t value = c.width == 1   ? b[c.offset]
                     : c.width == 2 ? GetLe16(b + c.offset)
                                    : GetLe32(b + c.offset);
    EXPECT_EQ(value, c.expected);
  }
  EXPECT_EQ(FieldText(b, 36), "Field Tester");
}

TEST(CallerRecord, AreaBits) {
  CallerConfigRecord r;
  for (unsigned area : {0u, 17u, 1023u}) {
    SCOPED_TRACE(area);
    SetAreaSelected(r, area, true);
    EXPECT_TRUE(IsAreaSelected(r, area));
    // For area 1023 this is word 63, second byte, so index 127 with bit 7 set. Comparing the whole
    // byte also shows that no neighbouring bit was touched.
    EXPECT_EQ(r.selectedAreas[2 * (area / 16) + (area % 16) / 8], 1u << (area % 8));
    SetAreaSelected(r, area, false);
    EXPECT_FALSE(IsAreaSelected(r, area));
  }
  // 1024 is one past the last area. Setting it must change nothing, which the comparison with an
  // untouched set confirms.
  SetAreaSelected(r, 1024, true);
  EXPECT_FALSE(IsAreaSelected(r, 1024));
  EXPECT_EQ(r.selectedAreas, CallerConfigRecord().selectedAreas);
}

TEST(CallerFile, FirstCallerCreatesTheFileAndClaimsSlotZero) {
  TempDir dir;
  StartRun(dir / "Ruckpak.usr", "New Caller");
  // True means the caller is new, which also raises NeedsConfig for the run.
  EXPECT_TRUE(LoadCallerRecord("New Caller"));
  EXPECT_EQ(CallerIndex(), 0);
  EXPECT_TRUE(CallerRecordLoaded());
  EXPECT_TRUE(RunConfigFlags() & NeedsConfig);
  // Claimed at once, before the run ends.
  std::string file = ReadWholeFile(dir / "Ruckpak.usr");
  ASSERT_EQ(file.size(), kCallerRecordSize);
  CallerConfigRecord stored = RecordAt(file, 0);
  EXPECT_EQ(CallerName(stored), "New Caller");
  EXPECT_EQ(stored.inUse, 1);
  EXPECT_EQ(stored.flags, NeedsConfig);

  // Taken before the save, so the stored call time can be checked between two clock readings
  // instead of against an exact second.
  const int64_t before = CalendarTime();
  // For a new caller this must come before the save, or the call is not counted.
  NoteCallerPastBanner();
  SaveCallerRecord();
  stored = RecordAt(ReadWholeFile(dir / "Ruckpak.usr"), 0);
  EXPECT_EQ(stored.callCount, 1);
  EXPECT_GE(stored.lastCallTime, before);
  EXPECT_LE(stored.lastCallTime, CalendarTime());

  // The next run finds the record whatever the letter case.
  StartRun(dir / "Ruckpak.usr", "NEW caller");
  EXPECT_FALSE(LoadCallerRecord("NEW caller"));
  EXPECT_EQ(CallerIndex(), 0);
  EXPECT_EQ(CurrentCaller().callCount, 1);
  EXPECT_EQ(RunConfigFlags(), NeedsConfig);  // the stored flag is carried into the run
}

// The scan of each area is kept in the scan file beside the caller file, in
// the caller's slot: the caller file's records keep their length, a text
// caller who never chose a scan writes no scan file, and a new caller in a
// freed slot starts with every area scanned whole.
TEST(CallerFile, ScansAreKeptBesideTheCallerFile) {
  TempDir dir;
  CallerConfigRecord second = Named("Second Caller");
  second.callCount = 4;
  WriteWholeFile(dir / "Ruckpak.usr", Encoded(Named("First Caller")) + Encoded(second));
  StartRun(dir / "Ruckpak.usr", "Second Caller");
  ASSERT_FALSE(LoadCallerRecord("Second Caller"));
  SaveCallerRecord();
  EXPECT_FALSE(std::filesystem::exists(dir / "Ruckpak.scn"));
  EXPECT_EQ(ScanFileName(), dir / "Ruckpak.scn");

  StartRun(dir / "Ruckpak.usr", "Second Caller");
  ASSERT_FALSE(LoadCallerRecord("Second Caller"));
  for (unsigned area : {3u, 4u, 1023u}) SelectCallerArea(area, true);
  SetCallerScanMode(3, kScanPersonal);
  SetCallerScanMode(1023, kScanPersonalAndAll);
  SetCallerScanMode(5, kScanPersonal);  // not selected: not kept
  EXPECT_EQ(CallerScanMode(3), kScanPersonal);
  EXPECT_EQ(CallerScanMode(5), kScanAll);
  SaveCallerRecord();
  EXPECT_EQ(ReadWholeFile(dir / "Ruckpak.usr").size(), 2 * kCallerRecordSize);
  EXPECT_EQ(ReadWholeFile(dir / "Ruckpak.scn").size(), 2 * kScanRecordSize);

  StartRun(dir / "Ruckpak.usr", "SECOND CALLER");
  ASSERT_FALSE(LoadCallerRecord("SECOND CALLER"));
  EXPECT_EQ(CallerScanMode(3), kScanPersonal);
  EXPECT_EQ(CallerScanMode(4), kScanAll);
  EXPECT_EQ(CallerScanMode(1023), kScanPersonalAndAll);
  EXPECT_EQ(CallerScanMode(5), kScanAll);
  // A dropped area loses its scan.
  SelectCallerArea(3, false);
  SelectCallerArea(3, true);
  EXPECT_EQ(CallerScanMode(3), kScanAll);

  // The slot freed and taken by a new caller of the same name.
  std::string file = ReadWholeFile(dir / "Ruckpak.usr");
  WriteWholeFile(dir / "Ruckpak.usr", file.substr(0, kCallerRecordSize) + Encoded(Named("", 0)));
  StartRun(dir / "Ruckpak.usr", "Second Caller");
  ASSERT_TRUE(LoadCallerRecord("Second Caller"));
  EXPECT_EQ(CallerIndex(), 1);
  SelectCallerArea(1023, true);
  EXPECT_EQ(CallerScanMode(1023), kScanAll);
  NoteCallerPastBanner();
  SaveCallerRecord();
  StartRun(dir / "Ruckpak.usr", "Second Caller");
  ASSERT_FALSE(LoadCallerRecord("Second Caller"));
  SelectCallerArea(1023, true);
  EXPECT_EQ(CallerScanMode(1023), kScanAll);
}

// A new caller whose call ended at the banner or the help has had no call:
// the claimed record counts none, and the next run finds the caller new in
// the same slot, until a call gets past the banner.
TEST(CallerFile, ACallEndedAtTheBannerLeavesTheCallerNew) {
  TempDir dir;
  // The existing caller holds slot 0, so the brief caller is appended at slot 1.
  WriteWholeFile(dir / "Ruckpak.usr", Encoded(Named("Old Caller")));
  StartRun(dir / "Ruckpak.usr", "Brief Caller");
  ASSERT_TRUE(LoadCallerRecord("Brief Caller"));
  SaveCallerRecord();
  EXPECT_EQ(RecordAt(ReadWholeFile(dir / "Ruckpak.usr"), 1).callCount, 0);
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    StartRun(dir / "Ruckpak.usr", "Brief Caller");
    // On the first pass the stored count is still 0, so the caller is new. That pass saves a count
    // of 1, and the second finds a known caller.
    EXPECT_EQ(LoadCallerRecord("Brief Caller"), call == 1) << "new until a call is counted";
    EXPECT_EQ(CallerIndex(), 1);
    NoteCallerPastBanner();
    SaveCallerRecord();
    EXPECT_EQ(RecordAt(ReadWholeFile(dir / "Ruckpak.usr"), 1).callCount, call);
  }
  // Three runs by the same caller must leave two records; a third would mean the claimed slot was
  // not found again.
  EXPECT_EQ(ReadWholeFile(dir / "Ruckpak.usr").size(), 2 * kCallerRecordSize);
}

TEST(CallerFile, NewCallerTakesTheLowestFreeSlotOrTheEnd) {
  // The freed slot keeps leftovers in several fields, so a claim that replaced only the name and
  // the in-use byte would be caught.
  CallerConfigRecord freed = Named("", 0);
  freed.downloadCount = 9;
  freed.callCount = 30;
  SetAreaSelected(freed, 5, true);
  freed.reserved242[0] = 0x77;
  const std::string used = Encoded(Named("Used One")) + Encoded(Named("Used Two"));
  struct Case {
    const char* what;
    std::string file;
    int16_t slot;
  };
  const Case cases[] = {
      {"a freed slot between used ones", Encoded(Named("Used Zero")) + Encoded(freed) + used, 1},
      {"two freed slots: the lowest", used + Encoded(freed) + Encoded(freed), 2},
      {"no free slot: appended", used, 2},
      {"a trailing piece is overwritten", used + std::string(100, 'p'), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteWholeFile(dir / "Ruckpak.usr", c.file);
    StartRun(dir / "Ruckpak.usr", "Fresh Caller");
    ASSERT_TRUE(LoadCallerRecord("Fresh Caller"));
    EXPECT_EQ(CallerIndex(), c.slot);
    NoteCallerPastBanner();
    SaveCallerRecord();
    const std::string file = ReadWholeFile(dir / "Ruckpak.usr");
    // The division drops a partial record. With 924 bytes the whole records take 824, and slot 2
    // then brings the file to 1236. When a slot inside the file is reused, the size stays the
    // same.
    EXPECT_EQ(file.size(), std::max(c.file.size() / kCallerRecordSize * kCallerRecordSize,
                                    kCallerRecordSize * (c.slot + 1)));
    CallerConfigRecord taken = RecordAt(file, c.slot);
    // Nothing of the former owner reaches the new caller.
    CallerConfigRecord expected = Named("Fresh Caller");
    expected.flags = NeedsConfig;
    expected.callCount = 1;
    // The call time comes from the clock and cannot be predicted, so it is copied across to let
    // the remaining bytes be compared exactly.
    expected.lastCallTime = taken.lastCallTime;
    EXPECT_EQ(Encoded(taken), Encoded(expected));
    // The other slots are as they were.
    EXPECT_EQ(file.substr(0, kCallerRecordSize * c.slot), c.file.substr(0, kCallerRecordSize * c.slot));
  }
}

TEST(CallerFile, SlotBeyondTheFirst64KiB) {
  TempDir dir;
  std::string records;
  // 200 records take 82400 bytes. A file offset cut to 16 bits would wrap to 16864 and land inside
  // an existing record, which the comparison of the old records below would show.
  for (int i = 0; i < 200; ++i) records += Encoded(Named("Caller " + std::to_string(i)));
  WriteWholeFile(dir / "Ruckpak.usr", records);
  StartRun(dir / "Ruckpak.usr", "Caller Two Hundred");
  ASSERT_TRUE(LoadCallerRecord("Caller Two Hundred"));
  ASSERT_EQ(CallerIndex(), 200);
  EditCurrentCaller([&](CallerConfigRecord& r) { r.downloadCount = 4; });
  SaveCallerRecord();
  const std::string file = ReadWholeFile(dir / "Ruckpak.usr");
  ASSERT_EQ(file.size(), kCallerRecordSize * 201);
  EXPECT_EQ(FieldText(reinterpret_cast<const uint8_t*>(file.data()) + 412 * 200, 36), "Caller Two Hundred");
  EXPECT_EQ(file.substr(0, records.size()), records);

  File f;
  FileMode mode;
  ASSERT_EQ(FileOpen(f, dir / "Ruckpak.usr", mode), OpenResult::Ok);
  CallerConfigRecord found;
  // The search ignores letter case, returns the slot number and fills the record passed in. With
  // every slot in use, the free-slot search answers -1.
  EXPECT_EQ(FindCallerRecord(f, "caller two hundred", found), 200);
  EXPECT_EQ(found.downloadCount, 4);
  EXPECT_EQ(CountCallerRecords(f), 201);
  EXPECT_EQ(FindFreeCallerSlot(f), -1);
  FileClose(f);
}

TEST(CallerFile, SaveCountsTheCall) {
  struct Case {
    uint16_t callCount;
    uint16_t downloadCount;
    uint16_t expected;
  };
  // A count of 4 becomes 5. A count of 0 beside 7 downloads is saved as 7, not 1.
  const Case cases[] = {{4, 2, 5}, {0, 7, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callCount);
    TempDir dir;
    CallerConfigRecord stored = Named("Counter");
    stored.callCount = c.callCount;
    stored.downloadCount = c.downloadCount;
    // Any nonzero in-use value here still counts as used when loading; the save writes it back as
    // 1.
    stored.inUse = 7;
    WriteWholeFile(dir / "Ruckpak.usr", Encoded(Named("Other")) + Encoded(stored));
    StartRun(dir / "Ruckpak.usr", "Counter");
    // Neither record is new, not even the one with a call count of 0, because it has downloads. A
    // known caller's call is counted without NoteCallerPastBanner.
    ASSERT_FALSE(LoadCallerRecord("Counter"));
    SaveCallerRecord();
    CallerConfigRecord saved = RecordAt(ReadWholeFile(dir / "Ruckpak.usr"), 1);
    EXPECT_EQ(saved.callCount, c.expected);
    EXPECT_EQ(saved.inUse, 1);
  }
}

// Forks a child that runs body and reports a number back through a pipe.
template <typename Body>
pid_t Child(int reportFd, Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    // The child leaves through _exit, so it never returns into the test or runs the parent's exit
    // handlers. Exit status 2 means the number could not be reported.
    int value = body();
    if (write(reportFd, &value, sizeof value) != sizeof value) _exit(2);
    _exit(0);
  }
  return pid;
}

// A short read or a closed pipe gives -99, which is no slot number and so fails the checks on the
// result.
int ReadNumber(int fd) {
  int value = -99;
  if (read(fd, &value, sizeof value) != sizeof value) return -99;
  return value;
}

TEST(CallerFile, TwoLinesStartingNewCallersGetDifferentSlots) {
  TempDir dir;
  CallerConfigRecord freed = Named("", 0);
  // In the first round both lines compete for the single freed slot 1. Later rounds find no free
  // slot, so they compete for the end of the file.
  WriteWholeFile(dir / "Ruckpak.usr", Encoded(Named("Old")) + Encoded(freed));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    int go[2], report[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(report), 0);
    pid_t children[2];
    for (int line = 0; line < 2; ++line) {
      const std::string name = "Round " + std::to_string(round) + " Line " + std::to_string(line);
      children[line] = Child(report[1], [&] {
        char start;
        // Each child blocks here until the parent sends its byte, so the second is already forked
        // before the first starts its claim.
        if (read(go[0], &start, 1) != 1) return -2;
        StartRun(dir / "Ruckpak.usr", name);
        LoadCallerRecord(name);
        return static_cast<int>(CallerIndex());
      });
    }
    close(go[0]);
    ASSERT_EQ(write(go[1], "xx", 2), 2);  // both at the same moment
    close(go[1]);
    // The parent gives up its own write end before reading. Otherwise a child that died without
    // reporting would leave the read waiting for ever.
    close(report[1]);
    int a = ReadNumber(report[0]);
    int b = ReadNumber(report[0]);
    close(report[0]);
    for (pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Slot 0 belongs to the old caller and the error values are negative, so a real claim is at
    // least 1.
    EXPECT_GE(a, 1);
    EXPECT_GE(b, 1);
    EXPECT_NE(a, b);
    const std::string file = ReadWholeFile(dir / "Ruckpak.usr");
    for (int line = 0; line < 2; ++line) {
      const std::string name = "Round " + std::to_string(round) + " Line " + std::to_string(line);
      // Finding both names in the file shows that neither claim overwrote the other, beyond the
      // two slot numbers being different.
      EXPECT_NE(file.find(name), std::string::npos) << name;
    }
  }
}

TEST(CallerFile, SaveWaitsForAnotherLineHoldingTheFile) {
  TempDir dir;
  CallerConfigRecord waiting = Named("Waiting Caller");
  waiting.callCount = 3;
  WriteWholeFile(dir / "Ruckpak.usr", Encoded(waiting));
  StartRun(dir / "Ruckpak.usr", "Waiting Caller");
  ASSERT_FALSE(LoadCallerRecord("Waiting Caller"));
  SetCallerPackerIndex(2);

  int held[2];
  ASSERT_EQ(pipe(held), 0);
  pid_t pid = fork();
  if (pid == 0) {
    File f;
    FileMode mode;
    mode.access = FileAccess::ReadWrite;
    mode.share = FileShare::DenyWrite;
    if (FileOpen(f, dir / "Ruckpak.usr", mode) != OpenResult::Ok) _exit(1);
    // The byte is sent only after the file is open, so the parent cannot start its save before the
    // file is held.
    if (write(held[1], "h", 1) != 1) _exit(1);
    SleepMs(1000);
    FileClose(f);
    _exit(0);
  }
  // With the parent's write end closed, a child that fails to open the file ends the read below
  // instead of blocking it.
  close(held[1]);
  char c;
  ASSERT_EQ(read(held[0], &c, 1), 1);
  close(held[0]);
  const auto start = std::chrono::steady_clock::now();
  SaveCallerRecord();
  const auto waited = std::chrono::steady_clock::now() - start;
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The file is held for 1000 ms but only 500 are required, which leaves room for the parent being
  // scheduled late.
  EXPECT_GE(waited, std::chrono::milliseconds(500));
  CallerConfigRecord saved = RecordAt(ReadWholeFile(dir / "Ruckpak.usr"), 0);
  EXPECT_EQ(saved.packerIndex, 2);
  EXPECT_EQ(saved.callCount, 4);
}

TEST(CallerFile, SaveThatCannotOpenTheFileIsLogged) {
  TempDir dir;
  StartRun(dir / "Ruckpak.usr", "Lost Caller");
  ASSERT_TRUE(LoadCallerRecord("Lost Caller"));
  std::filesystem::remove(dir / "Ruckpak.usr");  // the save never creates the file
  // Logging is pointed at this file only after the load, so the failed save's line is the first in
  // it and the check for a leading marker holds.
  SetLogSettings(2, dir / "max.log");
  SaveCallerRecord();
  EXPECT_FALSE(std::filesystem::exists(dir / "Ruckpak.usr"));
  const std::string log = ReadWholeFile(dir / "max.log");
  EXPECT_EQ(log.rfind("! ", 0), 0u) << log;
  EXPECT_NE(log.find("Error updating User Config file"), std::string::npos) << log;
}

TEST(CallerFile, StoredChoicesBeyondTheListsMeanAreasChanged) {
  struct Case {
    const char* what;
    uint16_t runFlags;
    uint8_t protocolIndex;
    uint8_t packerIndex;
    bool changed;
  };
  const Case cases[] = {
      {"protocol 3 of 2", 0, 3, 1, true},
      {"packer 2 of 1", 0, 0, 2, true},
      {"both within the lists", 0, 2, 1, false},
      {"a caller who configures anyway is not checked", NeedsConfig, 3, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetSiteConfig(SiteConfig{});
    EditSiteConfig([&](SiteConfig& site) {
      site.protocols.resize(2);
      site.packers.resize(1);
    });
    ClearRunConfigFlags(0xFFFF);
    AddRunConfigFlags(c.runFlags);
    SetCurrentCaller(CallerConfigRecord(), CallerIndex());
    SetCallerProtocolIndex(c.protocolIndex);
    SetCallerPackerIndex(c.packerIndex);
    ValidateCallerChoices();
    EXPECT_EQ((RunConfigFlags() & AreasChanged) != 0, c.changed);
  }
}

}  // namespace
