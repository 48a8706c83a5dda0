// Giving the caller back the time spent in the program: the host's restart
// file and the last-user file, on real files; and the line-speed limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CallerEdit.h"
#include "config/HostFiles.h"
#include "driver/Driver.h"
#include "harness/TempDir.h"
#include "platform/Text.h"

namespace {

// AdjustHostTimeBy is given minutes and no path, so the tests run inside a fresh directory and
// look there for what it changed. Options, host record and flag are process-wide and are reset
// before each test.
class HostTimeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    SetRunOptions(RunOptions{});
    SetHostUser(HostUserRecord{});
    gHostUserLoaded = false;
    // Matches the 180 bytes that HostRecord builds.
    gHostRecordLength = 180;
  }
  void TearDown() override {
    // The members are destroyed after TearDown, so the process has left the directory before dir
    // goes away.
    std::filesystem::current_path(saved);
    SetHostUser(HostUserRecord{});
    gHostUserLoaded = false;
  }
  TempDir dir;
  std::filesystem::path saved;
};

// Builds a block with little-endian start, end and limit at offsets 1, 5 and 17. The filler
// depends on the index alone, so two blocks of one size differ in nothing but these fields.
std::string RestartBlock(size_t size, int32_t start, int32_t end, uint32_t limit) {
  std::string block(size, '\0');
  for (size_t i = 0; i < size; ++i) block[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  auto* p = reinterpret_cast<uint8_t*>(block.data());
  // The last field ends at 17 + 4 = 21; a shorter block stays pure filler.
  if (size >= 21) {
    PutLe32(p + 1, static_cast<uint32_t>(start));
    PutLe32(p + 5, static_cast<uint32_t>(end));
    PutLe32(p + 17, limit);
  }
  return block;
}

// Start and end are seconds, limit and credit minutes. In the first row 3600 used + 1200 credited
// = 4800, under 90 * 60 = 5400, so the end moves. A limit of 80 gives exactly 4800 and still
// passes; 70 gives 4200 and the file stays as it was.
TEST_F(HostTimeFixture, RestartFileGetsTheMinutesWhenTheLimitAllows) {
  struct Row {
    const char* what;
    size_t size;
    int32_t start;
    int32_t end;
    uint32_t limit;
    int16_t minutes;
    int32_t newEnd;
  };
  const Row rows[] = {
      {"within the limit", 2182, 700000000, 700003600, 90, 20, 700003600 + 1200},
      {"exactly at the limit", 2182, 700000000, 700003600, 80, 20, 700003600 + 1200},
      {"over the limit", 2182, 700000000, 700003600, 70, 20, 700003600},
      // A negative allowance is a huge unsigned sum: no credit.
      {"end before start", 2182, 700003600, 700000000, 90, 20, 700000000},
      {"short block, fields present", 100, 0, 600, 60, 5, 600 + 300},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string before = RestartBlock(r.size, r.start, r.end, r.limit);
    WriteWholeFile(dir / "Restar00.bbs", before);
    AdjustHostTimeBy(r.minutes);
    std::string after = ReadWholeFile(dir / "Restar00.bbs");
    ASSERT_EQ(after.size(), r.size);
    // Comparing whole files also proves that no byte outside the end field changed.
    std::string expected = RestartBlock(r.size, r.start, r.newEnd, r.limit);
    EXPECT_EQ(after, expected);
  }
}

TEST_F(HostTimeFixture, RestartFileTooShortForItsFieldsIsLeftAlone) {
  std::string before = RestartBlock(20, 0, 0, 0);
  WriteWholeFile(dir / "Restar00.bbs", before);
  AdjustHostTimeBy(20);
  EXPECT_EQ(ReadWholeFile(dir / "Restar00.bbs"), before);
}

TEST_F(HostTimeFixture, RestartFileOfTheTaskIsTheOneUsed) {
  // Both files exist with equal bytes, so a credit given to the wrong line's file would show.
  EditRunOptions([&](RunOptions& options) { options.taskNumber = 3; });
  std::string task0 = RestartBlock(2182, 0, 3600, 90);
  WriteWholeFile(dir / "Restar00.bbs", task0);
  WriteWholeFile(dir / "Restar03.bbs", task0);
  AdjustHostTimeBy(10);
  EXPECT_EQ(ReadWholeFile(dir / "Restar00.bbs"), task0);
  EXPECT_EQ(ReadWholeFile(dir / "Restar03.bbs"), RestartBlock(2182, 0, 3600 + 600, 90));
}

std::vector<uint8_t> HostRecord(uint16_t minutesLeft) {
  std::vector<uint8_t> raw(180);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7 + 3);
  // The minutes left are a 16-bit little-endian field at offset 110.
  PutLe16(raw.data() + 110, minutesLeft);
  return raw;
}

TEST_F(HostTimeFixture, LastUserFileGetsTheMinutesWithoutARestartFile) {
  std::vector<uint8_t> raw = HostRecord(45);
  WriteWholeFile(dir / "Lastuser.bbs", std::string(raw.begin(), raw.end()));
  EditHostUser([&](HostUserRecord& r) {
    // Memory and disk start from the same bytes, so 45 + 10 = 55 is the sole difference expected.
    r.raw = raw;
    r.minutesLeft = 45;
  });
  gHostUserLoaded = true;
  AdjustHostTimeBy(10);
  std::vector<uint8_t> expected = HostRecord(55);
  EXPECT_EQ(ReadWholeFile(dir / "Lastuser.bbs"), std::string(expected.begin(), expected.end()));
}

// The flag is still false from SetUp, so the file must stay untouched although it exists.
TEST_F(HostTimeFixture, LastUserFileIsNotWrittenWhenNoRecordWasRead) {
  std::vector<uint8_t> raw = HostRecord(45);
  std::string before(raw.begin(), raw.end());
  WriteWholeFile(dir / "Lastuser.bbs", before);
  AdjustHostTimeBy(10);
  EXPECT_EQ(ReadWholeFile(dir / "Lastuser.bbs"), before);
}

// The lowered rows agree with 500 characters a message: 1000 * 30 / 500 = 60 and 3840 * 1000 / 500
// = 7680.
TEST(MessageLimit, FromTheLineSpeed) {
  struct Row {
    uint32_t bytesPerMinute;
    uint16_t minutesLeft;
    uint16_t lineSpeed;
    // Holds an unsigned count in a signed type: 50000 is stored as -15536, which is also how the
    // trace prints it.
    int16_t configured;
    int16_t limit;
  };
  const Row rows[] = {
      {1000, 30, 2400, 400, 60},     // 30 minutes at 1000 characters a minute
      {1000, 30, 0, 400, 400},       // a local record keeps the configured limit
      {1000, 30, 0, 9999, 9999},     // and a local call its 9999
      {100000, 60, 9600, 400, 400},  // time enough for more than the limit
      {3840, 1000, 38400, 9999, 7680},
      // A limit above 32767 is a count, not a negative number: the time
      // left is what lowers it, and a larger estimate leaves it.
      {3840, 1000, 38400, static_cast<int16_t>(50000), 7680},
      {230400, 600, 38400, static_cast<int16_t>(50000), static_cast<int16_t>(50000)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.limit);
    EXPECT_EQ(LineSpeedMessageLimit(r.bytesPerMinute, r.minutesLeft, r.lineSpeed, r.configured), r.limit);
  }
}

}  // namespace
