// The sysop menu over a real caller file, with other tasks' markers beside it.
#include <gtest/gtest.h>

#include "CallerEdit.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "harness/Host.h"
#include "harness/TempDir.h"
#include "menus/MenuSession.h"
#include "menus/Menus.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "samplehost/SampleHost.h"
#include "sysop/Sysop.h"

namespace {

// An empty name makes a free slot: inUse is 0 while the other fields are still filled. The fixed
// call time lets the list tests work out the expected date column from the same number, 663000000.
CallerConfigRecord Caller(const std::string& name, uint16_t calls = 1, uint16_t downloads = 0) {
  CallerConfigRecord r;
  PutFieldText(r.name.data(), r.name.size(), name);
  r.inUse = name.empty() ? 0 : 1;
  r.callCount = calls;
  r.downloadCount = downloads;
  r.lastCallTime = 663000000;
  return r;
}

// Runs each test inside its own temporary directory, made the working directory so that relative
// names such as Ruckpak.usr resolve there. Configuration, host user, current caller and sysop
// state are all process-wide, so SetUp puts them back before a test relies on them.
struct SysopMenuTest : ::testing::Test {
  TempDir dir;
  std::string startDirectory;
  void SetUp() override {
    startDirectory = CurrentDirectory();
    ASSERT_TRUE(ChangeDirectory(dir.path));
    // The default configuration goes in first, then the file name is edited; the reverse order
    // would lose the name. It also drops the packers, protocols or packet id that an earlier test
    // set.
    SetSiteConfig(SiteConfig{});
    EditSiteConfig([&](SiteConfig& site) { site.callerFileName = "Ruckpak.usr"; });
    HostUserRecord host;
    host.name = "Sam Sysop";
    host.minutesLeft = 60;
    host.privilege = 10;
    SetHostUser(host);
    SetCurrentCaller(Caller("Sam Sysop"), CallerIndex());
    // These two values outlive a menu call, so a reset done or a count taken in one test would
    // change what the next one sees.
    gSysop.reconfigDone = false;
    gSysop.activeCallerCount = 0;
    EditRunOptions([&](RunOptions& options) {
      options.taskNumber = 1;
      options.startClock = ProcessClockMs();
    });
    // The test's own task, number 1, has a marker as well. The destructive choices must therefore
    // tell their own marker from another task's, or they would refuse in every test.
    CreateMarker(1);
  }
  // Runs before the member dir is destroyed, so the area files are closed and the working
  // directory has moved away by then.
  void TearDown() override {
    CloseTestAreaData();
    ChangeDirectory(startDirectory);
  }
  // The task number is padded to three digits, so task 2 gives RkpkAct.002. The file is empty; its
  // name carries the information.
  void CreateMarker(int task) { WriteWholeFile(dir / Format("RkpkAct.%03d", task), ""); }
  // Writes the encoded records back to back with no header, so position i in the vector is slot i
  // in the file. Free slots are written too, which lets tests check that numbering does not shift.
  void Store(const std::vector<CallerConfigRecord>& records) {
    std::string bytes;
    for (const CallerConfigRecord& r : records) {
      uint8_t raw[kCallerRecordSize];
      EncodeCallerConfigRecord(r, raw);
      bytes.append(reinterpret_cast<char*>(raw), sizeof raw);
    }
    WriteWholeFile(dir / "Ruckpak.usr", bytes);
  }
  // Reads the file again from disk, so the checks cover what was saved and not what is held in
  // memory.
  std::vector<CallerConfigRecord> Stored() { return ReadCallerRecords(dir / "Ruckpak.usr"); }
};

TEST_F(SysopMenuTest, ForceReconfigurationFlagsEveryNamedRecordOnce) {
  Store({Caller("Sam Sysop"), Caller(""), Caller("Bob Smith")});
  // Each step pairs a prompt to wait for with the keys to send, and the result is the text the
  // caller saw. The second F has no y step because a repeated reset is turned down before the
  // question.
  const std::string seen = PlayCaller(
      [] { SysopMenu(); },
      {{"Choice --> ", "f\r"}, {"(y,N) ---> ", "y\r"}, {"Choice --> ", "F\r"}, {"Choice --> ", "q\r"}});
  const std::vector<CallerConfigRecord> stored = Stored();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].flags, NeedsConfig);
  EXPECT_EQ(stored[1].flags, 0);
  EXPECT_EQ(stored[2].flags, NeedsConfig);
  // The logged-on caller also exists as a copy in memory, and that copy must carry the flag as
  // well as stored slot 0.
  EXPECT_EQ(CurrentCaller().flags, NeedsConfig);
  // Three slots are stored but one has no name, so the count is 2.
  EXPECT_EQ(gSysop.activeCallerCount, 2);
  EXPECT_EQ(CountOf(seen, "This will force all users to re-do their configuration.\r\n"), 1u);
  EXPECT_NE(seen.find("\r\nYou have already reset all the users during this session.\r\n"),
            std::string::npos);
  EXPECT_EQ(seen.substr(seen.size() - 4), "\r\n\r\n");
}

TEST_F(SysopMenuTest, DestructiveChoicesRefuseWhileAnotherLineRuns) {
  Store({Caller("Sam Sysop"), Caller("Bob Smith")});
  CreateMarker(2);
  const std::string before = ReadWholeFile(dir / "Ruckpak.usr");
  for (const char* choice : {"f\r", "d\r", "k\r"}) {
    SCOPED_TRACE(choice);
    std::vector<CallerStep> steps = {{"Choice --> ", choice}};
    // K asks its question before it looks for other tasks, so its script needs an answer; F and D
    // refuse straight away.
    if (choice[0] == 'k') steps.push_back({"(y,N) ---> ", "y\r"});
    steps.push_back({"Choice --> ", "q\r"});
    const std::string seen = PlayCaller([] { SysopMenu(); }, steps);
    EXPECT_NE(seen.find("\r\nSorry, but someone else is using Ruckpak currently. Try later!\r\n"),
              std::string::npos);
    EXPECT_EQ(seen.find("This will force"), std::string::npos);
    EXPECT_EQ(seen.find("Enter user's name"), std::string::npos);
  }
  // A byte-for-byte comparison after all three choices shows that a refusal rewrites nothing, not
  // even a field the other tests never look at.
  EXPECT_EQ(ReadWholeFile(dir / "Ruckpak.usr"), before);
  EXPECT_FALSE(gSysop.reconfigDone);
}

// The sysop names a caller by the whole name or its first letters, sees the
// record and confirms; nothing is deleted without a yes, nor when the
// letters fit several callers, nor the sysop's own record.
TEST_F(SysopMenuTest, DeleteShowsTheRecordAndAsksFirst) {
  // Matching ignores case and accepts a unique beginning. "BOB S" fits Bob Smith alone, since
  // Bobby has a b in fourth place, while "Bo" fits both. A trailing space counts as a letter, so
  // "Bob Smith " finds nobody. An empty answer to the question means no.
  const struct {
    const char* typed;
    const char* confirm;  // nullptr: not asked
    const char* said;     // the end of what the caller saw
    bool bobDeleted;
  } cases[] = {
      {"sam SYSOP", nullptr, "Whoah there pardner! You can't delete yourself!\r\n", false},
      {"Sa", nullptr, "Whoah there pardner! You can't delete yourself!\r\n", false},
      {"Bob Smith ", nullptr, "Sorry but that user name does not exist.\r\n", false},
      {"Zed", nullptr, "Sorry but that user name does not exist.\r\n", false},
      {"bob smith", "y", "User is now being deleted.\r\n", true},
      {"bob smith", "n", "Nobody is deleted.\r\n", false},
      {"bob smith", "", "Nobody is deleted.\r\n", false},
      {"BOB S", "yes", "User is now being deleted.\r\n", true},
      {"Bo", nullptr,
       "2 users begin with 'Bo':\r\n  Bob Smith\r\n  Bobby Tables\r\nType more of the name.\r\n", false},
      {"\t", nullptr, "", false},
  };
  // The file is written afresh for each case, so a deletion in one row cannot affect the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " / " + (c.confirm ? c.confirm : "-"));
    CallerConfigRecord bob = Caller("Bob Smith", 4, 2);
    // A non-zero byte in the area selection makes it visible whether deletion leaves the rest of
    // the record alone.
    bob.selectedAreas[3] = 0x81;
    Store({Caller("Sam Sysop"), bob, Caller("Bobby Tables")});
    // Starts as true so that the last check can show a deletion clearing it.
    gSysop.reconfigDone = true;
    std::vector<CallerStep> steps = {{"Enter user's name ---> ", std::string(c.typed) + "\r"}};
    if (c.confirm) steps.push_back({"(y,N) ---> ", std::string(c.confirm) + "\r"});
    const std::string seen = PlayCaller([] { DeleteCaller(); }, steps);
    // The sizes are unsigned, so output shorter than the expected ending would make the
    // subtraction below wrap around; the assertion stops the test first.
    ASSERT_GE(seen.size(), std::string(c.said).size()) << seen;
    EXPECT_EQ(seen.substr(seen.size() - std::string(c.said).size()), c.said) << seen;
    if (c.confirm) {
      // The record itself, as the caller list shows it, before the question.
      const size_t row = seen.find("Bob Smith                            Jan ");
      EXPECT_NE(row, std::string::npos) << seen;
      EXPECT_LT(row, seen.find("Delete Bob Smith? (y,N) ---> ")) << seen;
    } else {
      EXPECT_EQ(seen.find("(y,N)"), std::string::npos) << seen;
    }
    const std::vector<CallerConfigRecord> stored = Stored();
    // The file keeps three records even after a deletion: the slot is freed in place and later
    // callers keep their positions.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].inUse, 1);
    EXPECT_EQ(stored[2].inUse, 1);
    EXPECT_EQ(stored[1].inUse == 0, c.bobDeleted);
    if (c.bobDeleted) {
      // Freed: the whole name and the in-use byte; everything else stays.
      EXPECT_EQ(stored[1].name, (std::array<uint8_t, 36>{}));
      EXPECT_EQ(stored[1].downloadCount, 2);
      EXPECT_EQ(stored[1].selectedAreas[3], 0x81);
      EXPECT_FALSE(gSysop.reconfigDone);
    }
  }
}

TEST_F(SysopMenuTest, CallerListPagesTwentyRows) {
  std::vector<CallerConfigRecord> records;
  // Slots 5, 11, 17, 23 and 29 are free, leaving 25 callers: one full page of 20 and a second of
  // 5.
  for (int i = 0; i < 30; ++i) records.push_back(i % 6 == 5 ? Caller("") : Caller(Format("Caller %02d", i)));
  Store(records);
  const std::string seen = PlayCaller([] { ListCallers(); }, {{"or any other key for more", " "}});
  EXPECT_NE(seen.find("\r\nCurrently, there are 25 active users for Ruckpak.\r\n"), std::string::npos);
  const size_t wait = seen.find("\r\nPress ESC to stop or any other key for more\r\n");
  ASSERT_NE(wait, std::string::npos);
  EXPECT_EQ(CountOf(seen.substr(0, wait), "Caller "), 20u);
  EXPECT_EQ(CountOf(seen.substr(wait), "Caller "), 5u);
  // The heading is printed again at the top of the second page.
  EXPECT_EQ(
      CountOf(seen, "User Name                            Lasttime  Calls  Success  Packer  Protocol\r\n"),
      2u);
  // Slot 29 is free, so Caller 28 is the last row; finding it shows the list runs to the end.
  EXPECT_NE(seen.find("Caller 28"), std::string::npos);

  // ESC at the pause ends the list, so the five callers of the second page never appear.
  const std::string stopped = PlayCaller([] { ListCallers(); }, {{"or any other key for more", "\x1b"}});
  EXPECT_EQ(CountOf(stopped, "Caller "), 20u);
}

TEST_F(SysopMenuTest, CallerListRowLayout) {
  // Record indexes into these lists count from 1. With one packer and two protocols, packer 2 and
  // protocol 3 lie past the end and show as None, just as 0 does.
  EditSiteConfig([&](SiteConfig& site) {
    site.packers = {{"Zip files", "zip", "", "", ""}};
    site.protocols = {{"Zmodem", "sz", ""}, {"Ymodem batch", "sb", ""}};
  });
  const std::string date = CDateText(663000000);
  const std::string monthDay = date.substr(4, 6);
  // The Calls column is never below 1 nor below the Success column: 0 calls shows 1, and 3 calls
  // with 5 downloads shows 5. Packer and protocol show the first word of their description, so
  // "Ymodem batch" becomes Ymodem.
  const struct {
    uint16_t calls, downloads;
    uint8_t packer, protocol;
    const char* columns;
  } cases[] = {
      {0, 0, 0, 0, "        1      0    None    None  "},
      {3, 5, 1, 2, "        5      5    Zip     Ymodem"},
      {7, 2, 2, 3, "        7      2    None    None  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    CallerConfigRecord r = Caller("", c.calls, c.downloads);
    const std::string name = "A Name Of Thirty Six Characters Here";  // the whole 36-byte field
    // Copying all 36 characters leaves no terminating zero in the field, so the list must stop at
    // the field's size. Caller("") marked the record free, hence inUse is set by hand afterwards.
    std::copy(name.begin(), name.end(), r.name.begin());
    r.inUse = 1;
    r.packerIndex = c.packer;
    r.protocolIndex = c.protocol;
    Store({r});
    gSysop.activeCallerCount = 0;
    const std::string seen = PlayCaller([] { ListCallers(); }, {});
    const std::string row = std::string("A Name Of Thirty Six Characters Here ") + monthDay + c.columns;
    // The rule above the rows anchors the match, so the row must start at the left edge directly
    // below the heading.
    EXPECT_NE(seen.find("-----\r\n" + row.substr(0, 79) + "\r\n"), std::string::npos) << seen;
  }
}

// Where the site offers packets a Q (or a B) after the name marks the
// callers who take QWK (or Blue Wave) packets; elsewhere the list is as it
// always was.
TEST_F(SysopMenuTest, CallerListMarksQwkCallers) {
  CallerConfigRecord text = Caller("Text Reader");
  CallerConfigRecord qwk = Caller("Packet Reader");
  qwk.mailFormat = kMailFormatQwk;
  CallerConfigRecord full = Caller("");
  const std::string name = "A Name Of Thirty Six Characters Here";
  std::copy(name.begin(), name.end(), full.name.begin());
  full.inUse = 1;
  full.mailFormat = kMailFormatQwk;
  CallerConfigRecord blue = Caller("Blue Reader");
  blue.mailFormat = kMailFormatBlueWave;
  Store({text, qwk, full, blue});
  const std::string monthDay = CDateText(663000000).substr(4, 6);
  // With no packet id configured the QWK caller's row has no mark and the date stays in its usual
  // column.
  const std::string plain = PlayCaller([] { ListCallers(); }, {});
  EXPECT_NE(plain.find("\r\nPacket Reader                        " + monthDay), std::string::npos) << plain;

  // A one-character id turns on the Q mark and its heading but not the B mark.
  EditSiteConfig([&](SiteConfig& site) { site.qwkId = "H"; });
  gSysop.activeCallerCount = 0;
  const std::string qwkOnly = PlayCaller([] { ListCallers(); }, {});
  EXPECT_NE(
      qwkOnly.find("User Name (Q: QWK packet)            Lasttime  Calls  Success  Packer  Protocol\r\n"),
      std::string::npos);
  EXPECT_NE(qwkOnly.find("\r\nBlue Reader                          " + monthDay), std::string::npos)
      << "a one-character id offers no Blue Wave packets";

  EditSiteConfig([&](SiteConfig& site) { site.qwkId = "HARBOUR"; });
  gSysop.activeCallerCount = 0;
  const std::string marked = PlayCaller([] { ListCallers(); }, {});
  EXPECT_NE(
      marked.find("User Name (Q: QWK, B: Blue Wave)     Lasttime  Calls  Success  Packer  Protocol\r\n"),
      std::string::npos);
  // The mark takes column 36 and a space follows, so the date still starts in column 38.
  EXPECT_NE(marked.find("\r\nBlue Reader                        B " + monthDay), std::string::npos) << marked;
  EXPECT_NE(marked.find("\r\nText Reader                          " + monthDay), std::string::npos);
  EXPECT_NE(marked.find("\r\nPacket Reader                      Q " + monthDay), std::string::npos) << marked;
  // A 36-character name already fills column 36, so its mark moves to column 37 in place of the
  // space.
  EXPECT_NE(marked.find("\r\n" + name + "Q" + monthDay), std::string::npos) << "a full name stays whole";
}

TEST_F(SysopMenuTest, KillFreesCallersTheHostNoLongerHolds) {
  // Bob is present but flagged as deleted, Carl is missing altogether, and Dora differs from her
  // stored name only in case. The first two must be freed and Dora kept.
  WriteHostCallerFile(dir / "User.bbs",
                      {SampleCaller{"Sam Sysop"}, SampleCaller{"BOB SMITH", 1, 60, 0, 5, 0, 0, true},
                       SampleCaller{"Dora Ok"}});
  WriteHostParameterFile(dir / "Max.Prm", dir.path, dir / "User.bbs", dir / "AREA.DAT", dir / "AREA.IDX");
  // The host's caller file is found through these parameters, so they have to load before the kill
  // runs.
  ASSERT_EQ(ReadHostParameters(dir / "Max.Prm"), 1);
  // Matches the 180-byte records that the sample writer produces for length code 0.
  gHostRecordLength = 180;
  Store({Caller("Sam Sysop"), Caller("Bob Smith"), Caller("Carl Gone"), Caller("dora ok")});
  const std::string first = PlayCaller([] { KillInactiveCallers(); }, {});
  EXPECT_EQ(first, "You have deleted 2 users from config file.\r\n");
  const std::vector<CallerConfigRecord> stored = Stored();
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[0].inUse, 1);
  EXPECT_EQ(stored[1].inUse, 0);
  EXPECT_EQ(stored[2].inUse, 0);
  EXPECT_EQ(stored[3].inUse, 1);
  // The freed slots are not counted a second time, so a repeat run finds nobody.
  EXPECT_EQ(PlayCaller([] { KillInactiveCallers(); }, {}), "No users are inactive at this time.\r\n");
}

TEST_F(SysopMenuTest, ExamineListsTheSelectedAreas) {
  std::vector<SampleArea> areas;
  for (uint16_t n = 1; n <= 45; ++n) {
    SampleArea a;
    a.number = n;
    a.description = "Description of area " + std::to_string(n);
    a.directory = dir / "x/";
    areas.push_back(a);
  }
  WriteAreaFiles(dir / "AREA.DAT", dir / "AREA.IDX", areas);
  OpenTestAreaData(dir / "AREA.DAT");
  CallerConfigRecord bob = Caller("Bob Smith");
  // Three areas spread over the 45 show that the list follows the selection and not the order of
  // the first few areas.
  for (unsigned n : {1u, 17u, 40u}) SetAreaSelected(bob, n, true);
  Store({Caller("Sam Sysop"), bob});
  const std::string seen = PlayCaller([] { ExamineCallerAreas(); }, {{"---> ", "BOB SMITH\r"}});
  // Each entry fills 26 columns, so the padding shrinks as the number in brackets grows. The
  // description is cut to fit, which drops the number at its end.
  EXPECT_NE(seen.find("\r\nUser message areas: \r\n-------------------\r\n"
                      "[1] Description of area   [17] Description of area  [40] Description of area  \r\n"),
            std::string::npos)
      << seen;
  // The entire output is compared, so an unknown name must lead to the message alone, with no area
  // heading.
  EXPECT_EQ(PlayCaller([] { ExamineCallerAreas(); }, {{"---> ", "Nobody\r"}}),
            "Enter user's name ---> Nobody\r\n\r\nSorry but that user name does not exist.\r\n");
}

}  // namespace
