// Deleting and adding areas and moving start pointers from the main menu.
#include <gtest/gtest.h>

#include "CallerEdit.h"
#include "archive/Archive.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "capture/CaptureState.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "harness/TempDir.h"
#include "menus/MenuFixture.h"
#include "menus/Menus.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "samplehost/SampleHost.h"

namespace {

// Plays a caller's side of DeleteAreas, AddAreas and ChangeStartPointers as pairs of an awaited
// prompt and the keys that answer it, then checks what the dialog left behind. That state lies in
// four places: the rows of gCapture.areaTable, the selection bits in the caller's record, the
// pending archive and the lastread files on disk. The fixture's helpers depend on order: MakeAreas
// writes the areas, Load turns them into rows and selection bits, and PendingArchive marks the
// rows that exist by then.
std::vector<uint16_t> TableNumbers() {
  std::vector<uint16_t> out;
  for (const AreaEntry& e : gCapture.areaTable) out.push_back(e.number);
  return out;
}

struct AreaMaintenanceTest : MenuFixture {
  TempDir dir;
  void SetUp() override {
    MenuFixture::SetUp();
    // Index 1 puts this user's pointer in the second 16-bit slot of lastread.bbs, which is why the
    // tests below read it at offset 2 of a four-byte file.
    EditHostUser([&](HostUserRecord& r) { r.lastreadIndex = 1; });
    EditRunOptions([&](RunOptions& options) { options.updateLastreadPointers = true; });
    AllocateMessageTextBuffer();
  }
  // AREA.DAT of the given areas; each holds `messages` stored messages and a
  // lastread pointer of 0.
  void MakeAreas(const std::vector<uint16_t>& numbers, const std::vector<unsigned>& messages) {
    std::vector<SampleArea> areas;
    // The two lists run in parallel, so messages needs at least as many entries as numbers.
    for (size_t i = 0; i < numbers.size(); ++i) {
      SampleArea area = TestArea(dir, numbers[i], "Area " + std::to_string(numbers[i]));
      std::filesystem::create_directories(area.directory);
      // Message numbers run from 1 without gaps, so the count is also the area's highest number; a
      // count of 0 leaves the directory without messages.
      for (unsigned m = 1; m <= messages[i]; ++m) {
        SampleMessage message;
        message.from = "Bob";
        message.to = "All";
        message.subject = "Hello";
        message.text = "Text\r";
        WriteStoredMessage(area.directory, m, message);
      }
      WriteLastread(area.directory, HostUser().lastreadIndex, 0);
      areas.push_back(area);
    }
    WriteTestAreas(dir, areas);
  }
  // Table rows for areas already in AREA.DAT, in the order given.
  void Load(const std::vector<uint16_t>& numbers) {
    for (uint16_t n : numbers) {
      // A failed assertion here returns from Load alone; the calling test goes on with the rows
      // loaded so far.
      std::optional<AreaEntry> e = LoadAreaEntry(n);
      ASSERT_TRUE(e.has_value()) << n;
      gCapture.areaTable.push_back(*e);
      // The selection bit is set along with the row, since the dialogs change both and the tests
      // compare both.
      SelectCallerArea(n, true);
    }
  }
  std::string PendingArchive() {
    const std::string archive = PendingTestArchive(dir);
    // The marks let a test see that discarding the archive also resets the rows; rows added later
    // do not get one.
    for (AreaEntry& e : gCapture.areaTable) e.updateLastread = 1;
    return archive;
  }
};

TEST_F(AreaMaintenanceTest, PositionsCountFromTheHead) {
  gCapture.areaTable.resize(3);
  gCapture.areaTable[0].number = 10;
  gCapture.areaTable[1].number = 20;
  gCapture.areaTable[2].number = 10;
  // Area 10 is in the table twice, and 7 marks the second row: a start of 0 from FindAreaEntry(10)
  // proves that the first match is returned. Positions count from 1, which leaves 0 for an area
  // that is not there.
  gCapture.areaTable[2].startMessage = 7;
  EXPECT_EQ(AreaPosition(10), 1);
  EXPECT_EQ(AreaPosition(20), 2);
  EXPECT_EQ(AreaPosition(30), 0);
  ASSERT_NE(FindAreaEntry(10), nullptr);
  EXPECT_EQ(FindAreaEntry(10)->startMessage, 0);
  EXPECT_EQ(FindAreaEntry(30), nullptr);
}

TEST_F(AreaMaintenanceTest, DeleteLeavesTheOthersInOrder) {
  MakeAreas({10, 20, 30, 99}, {3, 3, 3, 3});
  // Numbers may be parted by commas or blanks, and a word that is no number is passed over without
  // ending the answer: "30,x 10" removes 30 and 10 and leaves 20.
  const struct {
    const char* answer;
    std::vector<uint16_t> left;
  } cases[] = {
      {"10", {20, 30}}, {"20", {10, 30}}, {"30", {10, 20}}, {"30,x 10", {20}}, {"99 abc", {10, 20, 30}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The table and the caller's bits both outlive a case, so both are emptied before the rows are
    // loaded again.
    gCapture.areaTable.clear();
    EditCurrentCaller([&](CallerConfigRecord& r) { r.selectedAreas.fill(0); });
    Load({10, 20, 30});
    // Area 99 exists and is selected but has no row, so the answer "99 abc" finds nothing to
    // delete.
    SelectCallerArea(99, true);
    PlayCaller([] { DeleteAreas(); }, {{"--> ", std::string(c.answer) + "\r"}});
    EXPECT_EQ(TableNumbers(), c.left);
    for (uint16_t n : {10, 20, 30}) {
      const bool kept = std::find(c.left.begin(), c.left.end(), n) != c.left.end();
      EXPECT_EQ(IsAreaSelected(CurrentCaller(), n), kept) << n;
    }
    // Not in the table: its bit stays.
    EXPECT_TRUE(IsAreaSelected(CurrentCaller(), 99));
  }
}

TEST_F(AreaMaintenanceTest, DeletingWithAnArchivePendingDiscardsIt) {
  MakeAreas({10, 20}, {3, 3});
  Load({10, 20});
  const std::string archive = PendingArchive();
  PlayCaller([] { DeleteAreas(); }, {{"--> ", "10\r"}});
  EXPECT_FALSE(PathExists(archive));
  EXPECT_FALSE(ArchivePending());
  ASSERT_EQ(TableNumbers(), (std::vector<uint16_t>{20}));
  // The row that stays has lost the mark set by PendingArchive, as the archive it referred to is
  // gone.
  EXPECT_EQ(gCapture.areaTable[0].updateLastread, 0);
}

TEST_F(AreaMaintenanceTest, AddedAreasTakeTheirPlaceByNumber) {
  MakeAreas({5, 10, 15, 20, 25}, {3, 3, 3, 3, 3});
  EditSiteConfig([&](SiteConfig& site) { site.skipAreas = {25}; });
  Load({10, 20});
  // The answer mixes what can be added with what cannot: 15 and 5 are new and out of order, 25 is
  // hidden, 77 does not exist and 10 already has a row. The table must end sorted, with a single
  // 10.
  const std::string seen = PlayCaller([] { AddAreas(); }, {{"--> ", "15 5,25 77 10\r"}});
  EXPECT_EQ(TableNumbers(), (std::vector<uint16_t>{5, 10, 15, 20}));
  EXPECT_TRUE(IsAreaSelected(CurrentCaller(), 5));
  EXPECT_TRUE(IsAreaSelected(CurrentCaller(), 15));
  EXPECT_FALSE(IsAreaSelected(CurrentCaller(), 25));
  // Two areas are added, yet the scan is announced once for the whole answer.
  EXPECT_EQ(CountOf(seen, "\r\nHang on, I'm scanning the message areas you selected.....\r\n"), 1u);
  // The list offered only what is not selected yet (25 is hidden by SkipAreas).
  const size_t other = seen.find("Other message areas available");
  ASSERT_NE(other, std::string::npos);
  // The search starts at the heading, so that area numbers printed before it do not count.
  EXPECT_EQ(seen.find("[10] ", other), std::string::npos);
  EXPECT_EQ(seen.find("[25] ", other), std::string::npos);
  EXPECT_NE(seen.find("[15] ", other), std::string::npos);
}

TEST_F(AreaMaintenanceTest, NothingLeftToAddAsksNothing) {
  MakeAreas({10, 20}, {3, 3});
  Load({10, 20});
  // The script is empty because the dialog has to return without a prompt.
  const std::string seen = PlayCaller([] { AddAreas(); }, {});
  EXPECT_NE(seen.find("Sorry, you have no other areas you can add at this time.\r\n"), std::string::npos);
  EXPECT_EQ(seen.find("--> "), std::string::npos);
}

TEST_F(AreaMaintenanceTest, AddingKeepsTheArchiveOnlyWhenTheAreaHasNothingNew) {
  // Area 30 has one message (start = high = 1); area 40 has three.
  MakeAreas({10, 30, 40}, {3, 1, 3});
  Load({10});
  const std::string archive = PendingArchive();
  PlayCaller([] { AddAreas(); }, {{"--> ", "30\r"}});
  EXPECT_TRUE(ArchivePending());
  EXPECT_TRUE(PathExists(archive));
  // This works on the archive that survived the first addition. Area 40 starts at 1 with 3 as its
  // highest message, so 2 are new and the archive no longer holds all the caller would get.
  PlayCaller([] { AddAreas(); }, {{"--> ", "40\r"}});
  EXPECT_FALSE(ArchivePending());
  EXPECT_FALSE(PathExists(archive));
  EXPECT_EQ(TableNumbers(), (std::vector<uint16_t>{10, 30, 40}));
}

TEST_F(AreaMaintenanceTest, StartPointerAnswersAreClamped) {
  MakeAreas({3}, {40});
  // A number is held to the range 1 to 40, and the new count is 40 less the start: "0" gives 1 and
  // 39, "99" gives 40 and 0. An answer without a number leaves 12 and 28 as they were.
  const struct {
    const char* answer;
    uint16_t start;
    uint16_t newCount;
    bool written;
  } cases[] = {{"0", 1, 39, true},      {"99", 40, 0, true},  {"12", 12, 28, false},
               {"999999", 40, 0, true}, {"x", 12, 28, false}, {"", 12, 28, false}};
  const std::string lastread = dir / "a3/lastread.bbs";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    gCapture.areaTable.clear();
    Load({3});
    // Load takes the start from the lastread file, which the case before may have changed, so the
    // row and the file are both set back to 12.
    gCapture.areaTable[0].startMessage = 12;
    gCapture.areaTable[0].newCount = 28;
    WriteLastread(dir / "a3/", HostUser().lastreadIndex, 12);
    const std::string seen =
        PlayCaller([] { ChangeStartPointers(); }, {{"to change --> ", "3\r"},
                                                   {"Start message # --> ", std::string(c.answer) + "\r"},
                                                   {"to change --> ", "q\r"}});
    EXPECT_EQ(gCapture.areaTable[0].startMessage, c.start);
    EXPECT_EQ(gCapture.areaTable[0].newCount, c.newCount);
    const std::string stored = ReadWholeFile(lastread);
    ASSERT_EQ(stored.size(), 4u);
    // Where nothing is written, the file must still hold the 12 put there before the dialog.
    EXPECT_EQ(GetLe16(reinterpret_cast<const uint8_t*>(stored.data()) + 2), c.written ? c.start : 12);
    // The list shows start, highest and new count in that order; after "0" the row ends in 0001,
    // 0040 and 0039.
    EXPECT_NE(
        seen.find(Format("[003] Area 3                   %04u    0040   %04u\r\n", c.start, c.newCount)),
        std::string::npos);
  }
}

TEST_F(AreaMaintenanceTest, StartPointerChangeWithoutUpdatesStaysInMemory) {
  MakeAreas({3}, {40});
  Load({3});
  // With the option off, the row takes the 20 but the file keeps the 0 that MakeAreas wrote.
  EditRunOptions([&](RunOptions& options) { options.updateLastreadPointers = false; });
  // The empty answer at the end leaves the dialog, as q does in the test before.
  PlayCaller([] { ChangeStartPointers(); },
             {{"to change --> ", "3\r"}, {"Start message # --> ", "20\r"}, {"to change --> ", "\r"}});
  EXPECT_EQ(gCapture.areaTable[0].startMessage, 20);
  const std::string stored = ReadWholeFile(dir / "a3/lastread.bbs");
  EXPECT_EQ(GetLe16(reinterpret_cast<const uint8_t*>(stored.data()) + 2), 0);
}

TEST_F(AreaMaintenanceTest, StartPointerChangeOnAnEmptyTable) {
  const std::string seen = PlayCaller([] { ChangeStartPointers(); }, {});
  EXPECT_EQ(seen, "\r\nYou have no currently selected message areas\r\n");
}

}  // namespace
