// Offline configuration from a reader: the lines of TODOOR.EXT and the
// control messages ADD, DROP and RESET, carried out on a sample host's areas,
// the caller's selection and scans, and the host's lastread files.
#include <filesystem>

#include "CallerEdit.h"
#include "base/Log.h"
#include "capture/CaptureHost.h"
#include "menus/Menus.h"
#include "platform/Text.h"
#include "rep/Reply.h"

namespace {

uint16_t LastreadAt(const std::string& directory, uint16_t slot) {
  const std::string bytes = ReadWholeFile(directory + "lastread.bbs");
  if (bytes.size() < 2u * slot + 2) return 0;
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * slot]) |
                               (static_cast<uint8_t>(bytes[2 * slot + 1]) << 8));
}

struct OfflineConfig : CaptureHost {
  std::string startDirectory;
  void SetUp() override {
    CaptureHost::SetUp();
    startDirectory = CurrentDirectory();
    ASSERT_TRUE(ChangeDirectory(dir.path));
    SetLogSettings(2, dir / "Ruckpak.log");
  }
  void TearDown() override {
    ChangeDirectory(startDirectory);
    CaptureHost::TearDown();
  }

  // Areas 1 to 5 with messages 1 to 20, the caller's pointer at 10; area 3
  // is closed to the caller; 1, 2 and 5 are selected.
  void Host() {
    SampleArea closed = Area(3, "Sysops only");
    closed.privilege = 9;
    WriteHost({Area(1, "One"), Area(2, "Two"), closed, Area(4, "Four"), Area(5, "Five")});
    for (unsigned a = 1; a <= 5; ++a) {
      Messages(a, 1, 20);
      WriteLastread(AreaDir(a), 2, 10);
    }
    SelectCallerArea(3, false);
    SelectCallerArea(4, false);
    EditRunOptions([&](RunOptions& options) { options.updateLastreadPointers = true; });
    LoadAreaTable();
  }

  std::vector<unsigned> Selected() {
    std::vector<unsigned> areas;
    for (const AreaEntry& e : AreaTable()) {
      EXPECT_TRUE(IsAreaSelected(CurrentCaller(), e.number));
      areas.push_back(e.number);
    }
    return areas;
  }
};

TEST(ToDoorLines, EachChangeIsReadAndEverythingElsePassedOver) {
  struct Case {
    const char* line;
    bool taken;
    ToDoorAction action;
    uint16_t area;
    uint8_t scan;
    bool counted;
    uint32_t count;
  } cases[] = {
      {"AREA 3 D", true, ToDoorAction::Drop, 3, 0, false, 0},
      {"AREA 12 a", true, ToDoorAction::Subscribe, 12, kScanAll, false, 0},
      {"area 12 pXE", true, ToDoorAction::Subscribe, 12, kScanPersonal, false, 0},
      {"AREA  7\tgO", true, ToDoorAction::Subscribe, 7, kScanPersonalAndAll, false, 0},
      {"RESET 4", true, ToDoorAction::Reset, 4, 0, false, 0},
      {"RESET 4 25", true, ToDoorAction::Reset, 4, 0, true, 25},
      {"Reset 65535 99999999999", true, ToDoorAction::Reset, 65535, 0, true, 0xFFFFFFFFu},
      // The flags are case-sensitive: upper-case letters are rights, not scans.
      {"AREA 3 PXE", false, ToDoorAction::Drop, 0, 0, false, 0},
      {"AREA 3", false, ToDoorAction::Drop, 0, 0, false, 0},
      {"AREA x D", false, ToDoorAction::Drop, 0, 0, false, 0},
      {"AREA 65536 D", false, ToDoorAction::Drop, 0, 0, false, 0},
      {"AREA -3 D", false, ToDoorAction::Drop, 0, 0, false, 0},
      {"RESET 4 ten", false, ToDoorAction::Drop, 0, 0, false, 0},
      {"ADD 3", false, ToDoorAction::Drop, 0, 0, false, 0},
      {"KEYWORD 3 fishing", false, ToDoorAction::Drop, 0, 0, false, 0},
      {"", false, ToDoorAction::Drop, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<ToDoorCommand> commands = ParseToDoor(c.line);
    ASSERT_EQ(commands.size(), c.taken ? 1u : 0u);
    if (!c.taken) continue;
    EXPECT_EQ(commands[0].action, c.action);
    EXPECT_EQ(commands[0].area, c.area);
    EXPECT_EQ(commands[0].scan, c.scan);
    EXPECT_EQ(commands[0].counted, c.counted);
    EXPECT_EQ(commands[0].count, c.count);
  }
  // CR LF, LF and CR line ends alike, a last line without one too, and a
  // NUL or binary bytes never stop the lines after them.
  std::string text = "AREA 1 D\r\nAREA 2 a\nRESET 3\r";
  text += std::string("\0\xff\xfe", 3);
  text += "\r\nAREA 4 p";
  const std::vector<ToDoorCommand> commands = ParseToDoor(text);
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[3].area, 4);
}

TEST_F(OfflineConfig, TheReadersChangesReachSelectionScansAndPointers) {
  Host();
  ConnectCaller();
  const unsigned changes = CarryOutToDoor(
      "AREA 1 D\r\nAREA 4 p\r\nAREA 2 g\r\nRESET 5 3\r\nRESET 2\r\nAREA 3 a\r\nAREA 99 a\r\nRESET 4 50\r\n"
      "FILTER 2 fish\r\n");
  EXPECT_EQ(changes, 8u);
  EXPECT_EQ(Selected(), (std::vector<unsigned>{2, 4, 5}));
  EXPECT_EQ(CallerScanMode(4), kScanPersonal);
  EXPECT_EQ(CallerScanMode(2), kScanPersonalAndAll);
  EXPECT_EQ(CallerScanMode(5), kScanAll);
  EXPECT_FALSE(IsAreaSelected(CurrentCaller(), 3)) << "an area closed to the caller stays closed";
  // The pointers are in the host's files at once: 3 back from 20, the start,
  // and a count past the start is the start.
  EXPECT_EQ(LastreadAt(AreaDir(5), 2), 17);
  EXPECT_EQ(LastreadAt(AreaDir(2), 2), 1);
  EXPECT_EQ(LastreadAt(AreaDir(4), 2), 1);
  EXPECT_EQ(LastreadAt(AreaDir(1), 2), 10) << "a dropped area's pointer stays";
  EXPECT_EQ(FindAreaEntry(5)->newCount, 3);

  const std::string saw = CallerSaw();
  for (const char* line :
       {"Area 1: area dropped from your selection\r\n",
        "Area 4: area added to your selection (only your messages)\r\n",
        "Area 2: area added to your selection (your messages and those to all)\r\n",
        "Area 5: lastread pointer set back to #17\r\n", "Area 2: lastread pointer set back to #1\r\n",
        "Area 3: refused: you may not use that message area\r\n",
        "Area 99: refused: no such message area\r\n", "Area 4: lastread pointer set back to #1\r\n"}) {
    EXPECT_NE(saw.find(line), std::string::npos) << line << "\n" << saw;
  }
  const std::string log = ReadWholeFile(dir / "Ruckpak.log");
  EXPECT_NE(log.find("Offline configuration: Area 1: area dropped from your selection"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Offline configuration: Area 5: lastread pointer set back to #17"), std::string::npos)
      << log;
}

TEST_F(OfflineConfig, ResetOfAnAreaNotSelectedIsRefused) {
  Host();
  CarryOutToDoor("RESET 4 2\r\n");
  EXPECT_EQ(LastreadAt(AreaDir(4), 2), 10);
  EXPECT_NE(ReadWholeFile(dir / "Ruckpak.log").find("Area 4: refused: that area is not in your selection"),
            std::string::npos);
}

// The control messages of a reader without QWKE: a reply to RUCKPAK with
// RESET or RESET n as its subject, in the area concerned.
TEST_F(OfflineConfig, AResetMessageSetsThePointerAndPostsNothing) {
  Host();
  struct Case {
    const char* subject;
    ReplyOutcome outcome;
    uint16_t pointer;
  } cases[] = {
      {"RESET 4", ReplyOutcome::Reset, 16},
      {"reset", ReplyOutcome::Reset, 1},
      {"RESET many", ReplyOutcome::UnknownControl, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    ReplyMessage reset;
    reset.conference = 2;
    reset.to = "Ruckpak";
    reset.subject = c.subject;
    reset.text = "Back a little.\r";
    EXPECT_EQ(PostReply(reset).outcome, c.outcome);
    EXPECT_EQ(LastreadAt(AreaDir(2), 2), c.pointer);
    EXPECT_FALSE(std::filesystem::exists(AreaDir(2) + "21.MSG"));
    EXPECT_FALSE(std::filesystem::exists(AreaDir(2) + "21.msg"));
  }
}

}  // namespace
