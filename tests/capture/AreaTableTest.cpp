// The area table: readability, the area-number limits, the lastread
// pointers, the highest message and the layouts of AREA.DAT and its index.
#include <gtest/gtest.h>

#include "CallerEdit.h"
#include "CaptureHost.h"
#include "capture/CaptureState.h"
#include "platform/Text.h"

namespace {

using AreaTableTest = CaptureHost;

// Numbers come out in table order, so comparisons against this check the order of the areas as
// well as which are present.
std::vector<uint16_t> Numbers() {
  std::vector<uint16_t> numbers;
  for (const AreaEntry& e : gCapture.areaTable) numbers.push_back(e.number);
  return numbers;
}

TEST_F(AreaTableTest, StartAndNewCountsFromTheLastreadFile) {
  struct Case {
    const char* what;
    uint16_t lastreadIndex;
    int pointer;    // -1: no lastread file
    unsigned high;  // 0: no messages
    uint16_t start;
    uint16_t newCount;
  } cases[] = {
      {"pointer 0", 2, 0, 40, 1, 39},
      {"pointer inside", 2, 12, 40, 12, 28},
      {"pointer above the highest message", 2, 50, 40, 40, 0},
      {"no lastread file", 2, -1, 40, 1, 39},
      {"no messages", 2, 7, 0, 0, 0},
      {"index 0 reads lastread", 0, 9, 40, 9, 31},
      {"index 7 reads position 14", 7, 33, 40, 33, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir / "areas");
    WriteHost({Area(1, "One")});
    EditHostUser([&](HostUserRecord& r) { r.lastreadIndex = c.lastreadIndex; });
    if (c.high != 0) Messages(1, c.high, c.high);
    if (c.pointer >= 0) {
      // Other slots and the other file hold other values, so only the right
      // word at the right place gives the expected start.
      for (uint16_t slot = 1; slot < 9; ++slot) WriteLastread(AreaDir(1), slot, 3);
      WriteLastread(AreaDir(1), 0, 3);
      WriteLastread(AreaDir(1), c.lastreadIndex, static_cast<uint16_t>(c.pointer));
    }
    std::string before = ReadWholeFile(AreaDir(1) + "lastread.bbs");
    ASSERT_EQ(LoadAreaTable(), 1);
    ASSERT_EQ(gCapture.areaTable.size(), 1u);
    EXPECT_EQ(gCapture.areaTable[0].highMessage, c.high);
    EXPECT_EQ(gCapture.areaTable[0].startMessage, c.start);
    EXPECT_EQ(gCapture.areaTable[0].newCount, c.newCount);
    EXPECT_EQ(ReadWholeFile(AreaDir(1) + "lastread.bbs"), before);
    CloseAreaDataFile();
  }
}

TEST_F(AreaTableTest, ReadabilityAndSkippedAreas) {
  struct Case {
    const char* what;
    int16_t privilege;
    uint8_t keyBits;
    std::vector<uint16_t> listed;
  } cases[] = {
      {"privilege 9 with keys 0x07", 9, 0x07, {0, 2, 4}},
      {"keys 0x06 miss lock bit 0x01", 9, 0x06, {0, 4}},
      {"privilege 10 sees skipped areas", 10, 0x07, {0, 2, 3, 4, 6}},
      {"privilege 4 is below area 4", 4, 0x07, {0, 2}},
  };
  SampleArea locked = Area(2, "Locked");
  locked.lockBits = 0x05;
  SampleArea skipped = Area(3, "Skipped");
  SampleArea high = Area(4, "Privilege five");
  high.privilege = 5;
  SampleArea noPath = Area(5, "No path");
  noPath.directory = "";
  SampleArea sysop = Area(6, "Sysop only");
  sysop.privilege = 10;
  WriteHost({Area(0, "Area zero"), locked, skipped, high, noPath, sysop});
  EditSiteConfig([&](SiteConfig& site) { site.skipAreas = {0, 3}; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditHostUser([&](HostUserRecord& r) {
      r.privilege = c.privilege;
      r.keyBits = c.keyBits;
    });
    EXPECT_EQ(LoadAreaTable(), c.listed.size());
    EXPECT_EQ(Numbers(), c.listed);
  }
}

TEST_F(AreaTableTest, AreaNumberLimits) {
  struct Case {
    const char* what;
    int16_t maxAreaScan;
    uint16_t counted;
    std::vector<uint16_t> listed;
  } cases[] = {
      {"MaxAreaScan 999 passes area 1000 over wherever it stands", 999, 2, {1, 2}},
      {"MaxAreaScan 9999 counts area 1100 but the selection ends at 1023", 9999, 4, {1000, 1, 2}},
  };
  WriteHost({Area(1000, "Thousand"), Area(1, "One"), Area(1100, "Beyond"), Area(2, "Two")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditSiteConfig([&](SiteConfig& site) { site.maxAreaScan = c.maxAreaScan; });
    EXPECT_EQ(LoadAreaTable(), c.counted);
    EXPECT_EQ(Numbers(), c.listed);
  }
}

TEST_F(AreaTableTest, PendingArchiveKeepsTheTable) {
  WriteHost({Area(1, "One"), Area(2, "Two")});
  ASSERT_EQ(LoadAreaTable(), 2);
  SetArchivePending(true);
  // A mark that a rebuilt entry would lose. Its survival shows the load returned 0 without
  // touching the existing entries.
  gCapture.areaTable[0].updateLastread = 1;
  EXPECT_EQ(LoadAreaTable(), 0);
  EXPECT_EQ(Numbers(), (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(gCapture.areaTable[0].updateLastread, 1);
}

TEST_F(AreaTableTest, RecordLengthsAndShortFiles) {
  // 1024-byte records are read in their first 980 bytes and stepped by
  // 1024; 300-byte records have no privilege or attribute word, which read
  // as zero.
  for (uint16_t length : {uint16_t{1024}, uint16_t{300}}) {
    SCOPED_TRACE(length);
    SampleArea second = Area(2, "Second area");
    second.privilege = 3;
    WriteHost({Area(1, "First area"), second}, length);
    EXPECT_EQ(gCapture.areaRecordLength, length);
    ASSERT_EQ(LoadAreaTable(), 2);
    // Records lie back to back, so the second starts at exactly one record length.
    EXPECT_EQ(gCapture.areaTable[1].recordOffset, length);
    EXPECT_EQ(gCapture.areaTable[1].path, AreaDir(2));
    AreaRecord record;
    ASSERT_TRUE(ReadAreaRecordAt(length, record));
    EXPECT_EQ(record.description, "Second area");
    // A 300-byte record ends before the privilege field, so the 3 written for this area reads as
    // 0.
    EXPECT_EQ(record.privilege, length > 392 ? 3 : 0);
    std::optional<AreaEntry> entry = LoadAreaEntry(2);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->recordOffset, length);
    CloseAreaDataFile();
  }
}

TEST_F(AreaTableTest, ShortRecordsAndPartialIndexRecords) {
  WriteHost({Area(1, "One"), Area(2, "Two"), Area(3, "Three")});
  // An index record pointing past the end of AREA.DAT passes that area
  // over; a partial record at the end of the index ends it.
  std::string index = ReadWholeFile(dir / "AREA.IDX");
  // Index records are 10 bytes with a little-endian position at byte 2. Three areas of 980 bytes
  // make 2940, so position 5000 is past the end.
  std::string beyond(10, '\0');
  uint8_t position[4];
  PutLe32(position, 5000);
  beyond.replace(2, 4, reinterpret_cast<char*>(position), 4);
  // The order is area 1, the bad record, area 2, then 6 of area 3's 10 bytes. Area 2 being listed
  // shows that a bad position does not stop the walk.
  WriteWholeFile(dir / "AREA.IDX", index.substr(0, 10) + beyond + index.substr(10, 10) + index.substr(20, 6));
  EXPECT_EQ(LoadAreaTable(), 2);
  EXPECT_EQ(Numbers(), (std::vector<uint16_t>{1, 2}));
  // A short last record of AREA.DAT ends the walk of LoadAreaEntry.
  std::string data = ReadWholeFile(dir / "AREA.DAT");
  // The third record keeps 500 of its 980 bytes, so areas before it are still found and it is not.
  WriteWholeFile(dir / "AREA.DAT", data.substr(0, 2 * 980 + 500));
  EXPECT_TRUE(LoadAreaEntry(2).has_value());
  EXPECT_FALSE(LoadAreaEntry(3).has_value());
}

TEST_F(AreaTableTest, LoadAreaEntry) {
  SampleArea locked = Area(2, "Locked");
  locked.lockBits = 0x01;
  WriteHost({Area(1, "One"), locked});
  EditSiteConfig([&](SiteConfig& site) {
    site.skipAreas = {1};
    site.maxAreaScan = 0;
  });
  Messages(1, 2, 6);
  WriteLastread(AreaDir(1), 2, 4);
  std::optional<AreaEntry> one = LoadAreaEntry(1);  // SkipAreas and MaxAreaScan do not apply
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->number, 1);
  EXPECT_EQ(one->startMessage, 4);
  EXPECT_EQ(one->highMessage, 6);
  EXPECT_EQ(one->newCount, 2);
  EXPECT_EQ(one->recordOffset, 0u);
  EXPECT_FALSE(LoadAreaEntry(2).has_value());
  EXPECT_FALSE(LoadAreaEntry(9).has_value());
}

TEST_F(AreaTableTest, HighestMessageNumberExaminesEveryEntry) {
  std::string area = AreaDir(1);
  std::filesystem::create_directories(area);
  // An existing directory with no messages gives -1, not 0.
  EXPECT_EQ(HighestMessageNumber(area), -1);
  for (const char* name : {"5.MSG", "999.MSG", "1200.MSG", "30.msg", "4000.txt", "notes.MSG"}) {
    WriteWholeFile(area + name, "x");
  }
  // Names are compared as numbers, since as text 999 would beat 1200. The .txt file and the name
  // without a number do not count.
  EXPECT_EQ(HighestMessageNumber(area), 1200);
  // The scan depends on this shared buffer having room: with it empty the same directory yields
  // -1.
  gMessageTextBuffer.clear();
  EXPECT_EQ(HighestMessageNumber(area), -1);
}

TEST_F(AreaTableTest, UnusableAreaFilesAreFatal) {
  WriteHost({Area(1, "One")});
  std::filesystem::remove(dir / "AREA.IDX");
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test and the
  // parent's state is unchanged.
  EXPECT_EXIT(LoadAreaTable(), ::testing::ExitedWithCode(3), "");
  // The parent still has its own file state, so it is closed before AREA.DAT is rewritten and
  // opened again.
  CloseAreaDataFile();
  std::string data = ReadWholeFile(dir / "AREA.DAT");
  data[4] = data[5] = 0;
  WriteWholeFile(dir / "AREA.DAT", data);
  EXPECT_EXIT(OpenAreaDataFile(), ::testing::ExitedWithCode(3), "");
  std::filesystem::remove(dir / "AREA.DAT");
  EXPECT_EXIT(OpenAreaDataFile(), ::testing::ExitedWithCode(3), "");
}

}  // namespace
