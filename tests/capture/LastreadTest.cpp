// UpdateLastread writing the caller's slot of the host's lastread files.
#include <gtest/gtest.h>

#include "CallerEdit.h"
#include "CaptureHost.h"
#include "capture/CaptureState.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace {

using LastreadTest = CaptureHost;

// Reads the little-endian 16-bit word at a byte offset, not a slot number. A file that ends before
// the word's second byte gives 0xFFFF, a value no test here expects, so a missing slot fails the
// comparison.
uint16_t WordAt(const std::string& file, size_t position) {
  std::string bytes = ReadWholeFile(file);
  if (bytes.size() < position + 2) return 0xFFFF;
  return GetLe16(reinterpret_cast<const uint8_t*>(bytes.data()) + position);
}

// Builds an entry that UpdateLastread should act on; a successful update leaves startMessage +
// advance in the caller's slot.
AreaEntry Marked(const std::string& path, uint16_t start, int16_t advance) {
  AreaEntry e;
  e.path = path;
  e.startMessage = start;
  e.advance = advance;
  e.updateLastread = 1;
  return e;
}

TEST_F(LastreadTest, WritesTheCallersSlotAndAgainOnASecondCall) {
  struct Case {
    uint16_t lastreadIndex;
    // The file name depends on the slot: index 0 is looked for in "lastread", index 5 in
    // "lastread.bbs".
    const char* file;
  } cases[] = {{5, "lastread.bbs"}, {0, "lastread"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Indexes 5 and 0 give areas 6 and 1, so the two cases never share a directory.
    std::string area = AreaDir(c.lastreadIndex + 1u);
    std::filesystem::create_directories(area);
    // Every slot starts at 77, so a write that lands in the wrong place shows up as a changed
    // neighbour.
    for (uint16_t slot = 0; slot < 8; ++slot) WriteLastread(area, slot, 77);
    EditHostUser([&](HostUserRecord& r) { r.lastreadIndex = c.lastreadIndex; });
    gCapture.areaTable = {Marked(area, 120, 12)};
    UpdateLastread();
    std::string file = area + c.file;
    // Slots are two bytes wide: index 5 starts at byte 10, index 0 at byte 0.
    size_t position = 2u * c.lastreadIndex;
    EXPECT_EQ(WordAt(file, position), 132);
    EXPECT_EQ(WordAt(area + "lastread.bbs", 2), 77);  // another caller's slot is untouched
    EXPECT_EQ(gCapture.areaTable[0].startMessage, 132);
    EXPECT_EQ(gCapture.areaTable[0].advance, 0);
    // The first call folded the advance into startMessage (120 + 12 = 132, advance 0). Spoiling
    // the slot with 1 proves that the second call writes again, and that it does not add 12 twice.
    WriteLastread(area, c.lastreadIndex, 1);
    UpdateLastread();
    EXPECT_EQ(WordAt(file, position), 132);
  }
}

TEST_F(LastreadTest, MessageOnceAfterTheFirstPointerWritten) {
  // Three marked areas of which only the second has a lastread file, and
  // one unmarked area that has one.
  for (unsigned n = 1; n <= 4; ++n) std::filesystem::create_directories(AreaDir(n));
  WriteLastread(AreaDir(2), 2, 10);
  WriteLastread(AreaDir(4), 2, 10);
  WriteLastread(AreaDir(3), 0, 10);  // the other file name is not this caller's
  // Area 4 has a file that could be updated, so only the cleared flag keeps its slot at 10.
  AreaEntry unmarked = Marked(AreaDir(4), 10, 5);
  unmarked.updateLastread = 0;
  gCapture.areaTable = {Marked(AreaDir(1), 10, 5), Marked(AreaDir(2), 10, 5), Marked(AreaDir(3), 10, 5),
                        unmarked};
  ConnectCaller();
  UpdateLastread();
  EXPECT_EQ(CallerSaw(), "\r\nYour lastread message pointers are now being updated\r\n");
  EXPECT_FALSE(std::filesystem::exists(AreaDir(1) + "lastread.bbs"));
  EXPECT_FALSE(std::filesystem::exists(AreaDir(3) + "lastread.bbs"));
  // This caller's slot is 2, at byte 4; 10 + 5 = 15.
  EXPECT_EQ(WordAt(AreaDir(2) + "lastread.bbs", 4), 15);
  EXPECT_EQ(WordAt(AreaDir(4) + "lastread.bbs", 4), 10);
  // An area whose pointer was not written keeps its start and advance.
  EXPECT_EQ(gCapture.areaTable[0].startMessage, 10);
  EXPECT_EQ(gCapture.areaTable[0].advance, 5);
  EXPECT_EQ(gCapture.areaTable[1].startMessage, 15);
  UpdateLastread();
  EXPECT_EQ(CallerSaw(), "\r\nYour lastread message pointers are now being updated\r\n");
}

TEST_F(LastreadTest, NothingShownWhenNothingWritten) {
  std::filesystem::create_directories(AreaDir(1));
  gCapture.areaTable = {Marked(AreaDir(1), 10, 5)};
  ConnectCaller();
  // The sysop's line goes to standard output, so capturing has to begin before the call.
  testing::internal::CaptureStdout();
  UpdateLastread();
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CallerSaw(), "");
  EXPECT_FALSE(std::filesystem::exists(AreaDir(1) + "lastread.bbs"));
  // The pointer that could not be written is named for the sysop.
  EXPECT_NE(console.find("The lastread file " + FullPath(AreaDir(1) + "lastread.bbs") +
                         ": No such file or directory\n"),
            std::string::npos)
      << console;
}

TEST_F(LastreadTest, ShortFileIsLengthenedToTheSlot) {
  std::filesystem::create_directories(AreaDir(1));
  WriteLastread(AreaDir(1), 1, 9);
  EditHostUser([&](HostUserRecord& r) { r.lastreadIndex = 6; });
  gCapture.areaTable = {Marked(AreaDir(1), 20, 3)};
  UpdateLastread();
  // Slot 6 starts at byte 12 and takes 20 + 3 = 23; slot 1, at byte 2, must survive the
  // lengthening.
  EXPECT_EQ(WordAt(AreaDir(1) + "lastread.bbs", 12), 23);
  EXPECT_EQ(WordAt(AreaDir(1) + "lastread.bbs", 2), 9);
}

}  // namespace
