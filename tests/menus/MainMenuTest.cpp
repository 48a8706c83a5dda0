// The welcome, the main menu and the operations the menus share.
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

// Drives the main menu and the operations it shares through a scripted remote caller and checks
// the exact text that caller receives. A test first sets the shared run state (host user, site
// configuration, caller record, gCapture.areaTable), then calls an operation directly or hands it
// to PlayCaller, which runs it on a worker thread, types the scripted answers and returns the
// output without its key pauses. SetUp resets that state between tests but not between the rows of
// a table inside one test, so a row must set whatever it depends on. MakeAreas keeps the in-memory
// table and the area files on disk in step.
struct MainMenuTest : MenuFixture {
  // AREA.DAT with areas 1..count, each described as "Area <n>", and a table
  // row per area whose new count comes from `newCounts` (cycled).
  void MakeAreas(const TempDir& dir, int count, const std::vector<uint16_t>& newCounts) {
    std::vector<SampleArea> areas;
    for (int n = 1; n <= count; ++n) {
      areas.push_back(TestArea(dir, static_cast<uint16_t>(n), "Area " + std::to_string(n)));
      AreaEntry entry;
      entry.number = static_cast<uint16_t>(n);
      // Area 1 takes the first count and the list then repeats: with {0, 0, 0, 7}, areas 4, 8, 12
      // and so on get 7. newCounts must not be empty, because its size is the divisor.
      entry.newCount = newCounts[static_cast<size_t>(n - 1) % newCounts.size()];
      // 980 is the record length OpenTestAreaData sets, so area 3 points at byte 1960 of AREA.DAT.
      // The two numbers must change together.
      entry.recordOffset = static_cast<uint32_t>(980 * (n - 1));
      // Rows are appended, so the numbering matches the table only because SetUp has emptied it; a
      // second call in one test would add duplicate areas.
      gCapture.areaTable.push_back(entry);
    }
    WriteTestAreas(dir, areas);
  }
};

TEST_F(MainMenuTest, TransferRateFollowsTheConnectSpeed) {
  // The expected figures do not follow one factor: they are 5.4 times the speed at 300 but about
  // 4.32 times from 9600 up. From 19200 they no longer fit in 16 bits, hence the 32-bit field. A
  // speed of 0 must give 0.
  const struct {
    uint16_t speed;
    uint32_t perMinute;
  } cases[] = {{300, 1620},    {1200, 5880},    {2400, 11220},   {4800, 21600}, {9600, 41460},
               {19200, 82920}, {38400, 165840}, {57600, 248820}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    EditHostUser([&](HostUserRecord& r) { r.lineSpeed = c.speed; });
    EXPECT_EQ(TransferBytesPerMinute(), c.perMinute);
  }
}

TEST_F(MainMenuTest, DefaultEntriesFollowTheStoredIndexes) {
  EditSiteConfig([&](SiteConfig& site) {
    site.protocols = {{"Zmodem", "sz", ""}, {"Ymodem", "sb", ""}, {"Xmodem", "sx", ""}};
    site.packers = {{"Zip files", "zip", "", "", ""}, {"Tar", "tar", "", "", ""}};
  });
  // Stored indexes count from 1, and 0 means different things in the two lists: the first
  // protocol, but no packer. An index past the end gives no entry, so 3 finds Xmodem among three
  // protocols and nothing among two packers.
  const struct {
    uint8_t index;
    const char* protocol;  // nullptr: none
    const char* packer;
  } cases[] = {{0, "Zmodem", nullptr},
               {1, "Zmodem", "Zip files"},
               {2, "Ymodem", "Tar"},
               {3, "Xmodem", nullptr},
               {4, nullptr, nullptr}};
  for (const auto& c : cases) {
    // Without the cast the uint8_t would be printed as a character, not as a number.
    SCOPED_TRACE(static_cast<int>(c.index));
    SetCallerProtocolIndex(c.index);
    SetCallerPackerIndex(c.index);
    const ProtocolEntry* protocol = ProtocolEntryFor(CurrentCaller().protocolIndex);
    const PackerEntry* packer = PackerEntryFor(CurrentCaller().packerIndex);
    // A null entry on either side becomes the text "(none)", so a missing entry compares like a
    // name and no null pointer is read.
    EXPECT_EQ(protocol ? protocol->name : "(none)", c.protocol ? c.protocol : "(none)");
    EXPECT_EQ(packer ? packer->name : "(none)", c.packer ? c.packer : "(none)");
  }
}

TEST_F(MainMenuTest, TotalNewMessagesWrapsAt65536) {
  gCapture.areaTable.resize(3);
  // The sum is kept in 16 bits: 65535 + 2 + 10 = 65547, and 65547 - 65536 = 11.
  gCapture.areaTable[0].newCount = 65535;
  gCapture.areaTable[1].newCount = 2;
  gCapture.areaTable[2].newCount = 10;
  EXPECT_EQ(TotalNewMessages(), 11);
}

TEST_F(MainMenuTest, MinutesUsedCountsWholeMinutesEitherWay) {
  const int64_t now = ProcessClockMs();
  // 179 seconds is 2 minutes 59, which must round down to 2. The second to spare keeps the few
  // milliseconds before the call from reaching 3.
  EditRunOptions([&](RunOptions& options) { options.startClock = now - 179 * 1000; });
  EXPECT_EQ(MinutesUsed(), 2);
  // A start in the future counts by its distance: 10 minutes 30 ahead gives 10, not a negative
  // number. The half minute leaves room for the clock to move on.
  EditRunOptions([&](RunOptions& options) { options.startClock = now + 10 * 60 * 1000 + 30 * 1000; });
  EXPECT_EQ(MinutesUsed(), 10);
  // Five whole minutes used out of 3 left gives 3 - 5 = -2; the prompt shows the negative number
  // and does not stop at 0.
  EditRunOptions([&](RunOptions& options) { options.startClock = now - 5 * 60 * 1000 - 500; });
  EditHostUser([&](HostUserRecord& r) { r.minutesLeft = 3; });
  const std::string seen = PlayCaller([] { PromptTimeLeft(); }, {});
  EXPECT_EQ(seen, "{-2 min left} ");
}

// SetUp names the caller "Ann Caller", and the greeting takes the part before the space. A
// download count of 0 selects the first-time wording; 3 selects the returning one, with the count
// in it.
TEST_F(MainMenuTest, WelcomeGreetsByTheFirstName) {
  const struct {
    uint16_t downloads;
    const char* expected;
  } cases[] = {
      {0, "\r\nWelcome to Ruckpak, Ann.\r\n"},
      {3,
       "\r\nWelcome back to Ruckpak, Ann.\r\nYou have had 3 previous successful downloads. Good luck!\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.downloads);
    EditCurrentCaller([&](CallerConfigRecord& r) { r.downloadCount = c.downloads; });
    const std::string seen = PlayCaller([] { Welcome(); }, {});
    // The TAB reaches the line as the spaces to the next 8-column stop.
    EXPECT_EQ(seen, std::string("Ruckpak - a MAXIMUS mail/message archiver utility by Quorvane\r\n"
                                "         *** Version 1.00 (beta) ***\r\n") +
                        c.expected);
  }
}

TEST_F(MainMenuTest, ChoicesThatOnlyRepeatThePrompt) {
  // With no new messages an empty line, t without an archive, U by a caller
  // below sysop level and an unknown word all ask again without a redraw.
  const struct {
    const char* answer;
    // Privilege 9 is one below the 10 at which the sysop test gets its menu, so the U row checks
    // the boundary from beneath.
    int16_t privilege;
  } cases[] = {{"", 5}, {"t", 5}, {"U", 9}, {"xyz", 5}, {"\x01\x7f\xff", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EditHostUser([&](HostUserRecord& r) { r.privilege = c.privilege; });
    // PlayCaller looks for each step's text after the previous match, so the second step is met
    // only by a prompt asked anew, and q then ends the menu.
    const std::string seen = PlayCaller(
        [] { MainMenu(); }, {{"Choice --> ", std::string(c.answer) + "\r"}, {"Choice --> ", "q\r"}});
    EXPECT_EQ(CountOf(seen, "Choice --> "), 2u);
    EXPECT_EQ(CountOf(seen, "[C]hange configuration"), 1u);
    EXPECT_EQ(CountOf(seen, " Sorry, but you have NO new messages to capture\r\n"), 1u);
    EXPECT_EQ(seen.find("[T]ransmit archive"), std::string::npos);
    EXPECT_EQ(seen.find("[U]ser stats"), std::string::npos);
  }
}

TEST_F(MainMenuTest, SysopSeesTheSysopChoiceAndReachesItsMenu) {
  EditHostUser([&](HostUserRecord& r) { r.privilege = 10; });
  // The step that sends nothing moves the search past the sysop heading, so the next prompt
  // matched is the sysop menu's own. Q leaves that menu and the last q leaves the main menu.
  const std::string seen = PlayCaller([] { MainMenu(); }, {{"Choice --> ", "u\r"},
                                                           {"Sysop menu. Select a choice.", ""},
                                                           {"Choice --> ", "Q\r"},
                                                           {"Choice --> ", "q\r"}});
  EXPECT_NE(seen.find("[U]ser stats (Sysop function)\r\n\r\n"), std::string::npos);
  EXPECT_NE(seen.find("[E]xamine user msgareas  [Q]uit\r\n"), std::string::npos);
}

// '?' and "help" say what each choice on offer does and ask again; with
// MenuHelpFile (or SysopHelpFile at the sysop menu) the sysop's file is
// shown instead, and the door's own text when that file cannot be opened.
TEST_F(MainMenuTest, HelpSaysWhatEachChoiceDoes) {
  TempDir dir;
  WriteWholeFile(dir / "menu.hlp", "Our own words on the menu\r\n");
  WriteWholeFile(dir / "sysop.hlp", "Our own words on the sysop menu\r\n");
  const struct {
    const char* what;
    const char* typed;
    // Goes into the main or the sysop help setting according to sysopMenu; empty means no file is
    // configured.
    std::string menuFile;
    bool sysopMenu;
    const char* shown;
    const char* notShown;
  } cases[] = {
      {"? at the main menu", "?", "", false, "[R]  move where the next capture of an area starts\r\n",
       "[U]  "},
      {"help at the main menu", "HELP", "", false, "[Q]  leave Ruckpak and go back to the BBS\r\n",
       "Our own"},
      {"the sysop's file", "?", dir / "menu.hlp", false, "Our own words on the menu", "[Q]  leave"},
      {"a file that is not there", "?", dir / "absent.hlp", false, "[A]  add message areas to yours",
       "Our own"},
      {"? at the sysop menu", "?", "", true, "[K]  delete the records of users the BBS no longer knows\r\n",
       "[R]  move"},
      {"the sysop's file at the sysop menu", "help", dir / "sysop.hlp", true,
       "Our own words on the sysop menu", "[K]  delete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EditHostUser([&](HostUserRecord& r) { r.privilege = c.sysopMenu ? 10 : 5; });
    // Both names are set on each row, the one not under test to empty, so a file from an earlier
    // row cannot answer for this one.
    EditSiteConfig([&](SiteConfig& site) {
      site.menuHelpFileName = c.sysopMenu ? "" : c.menuFile;
      site.sysopHelpFileName = c.sysopMenu ? c.menuFile : "";
    });
    std::vector<CallerStep> steps;
    if (c.sysopMenu) steps = {{"Choice --> ", "u\r"}, {"Sysop menu. Select a choice.", ""}};
    steps.push_back({"Choice --> ", std::string(c.typed) + "\r"});
    steps.push_back({"Choice --> ", "q\r"});
    // The first q only returns from the sysop menu to the main menu, which needs a q of its own.
    if (c.sysopMenu) steps.push_back({"Choice --> ", "q\r"});
    const std::string seen = PlayCaller([] { MainMenu(); }, steps);
    // The echo of the typed word marks where the help begins. Searching from there keeps the menu
    // text drawn earlier from satisfying or spoiling the checks.
    const size_t help = seen.rfind(std::string(c.typed) + "\r\n");
    // This has to stop the test: a search from npos finds nothing, so the notShown check would
    // pass for no reason, and substr(npos) would throw.
    ASSERT_NE(help, std::string::npos) << seen;
    EXPECT_NE(seen.find(c.shown, help), std::string::npos) << seen.substr(help);
    EXPECT_EQ(seen.find(c.notShown, help), std::string::npos) << seen.substr(help);
    // The main menu's choices are not drawn again: its prompt is asked again.
    if (!c.sysopMenu) {
      EXPECT_EQ(CountOf(seen, "[?] Help on these choices\r\n"), 1u) << seen;
    }
    EXPECT_NE(seen.find("Choice --> ", help), std::string::npos);
  }
  // The site configuration outlives this test, so the names that point into dir are taken out
  // again.
  EditSiteConfig([&](SiteConfig& site) {
    site.menuHelpFileName.clear();
    site.sysopHelpFileName.clear();
  });
}

// The reply choice and its help name the packet the caller's reader writes:
// ID.REP for QWK, ID.NEW for Blue Wave.
TEST_F(MainMenuTest, TheReplyChoiceNamesThePacketOfTheCallersFormat) {
  EditSiteConfig([](SiteConfig& site) { site.qwkId = "HARBOUR"; });
  for (const uint8_t format : {kMailFormatQwk, kMailFormatBlueWave}) {
    SCOPED_TRACE(static_cast<int>(format));
    SetCallerMailFormat(format);
    const char* packet = format == kMailFormatQwk ? "REP" : "NEW";
    // One session covers both texts: the menu drawn on entry carries the choice, and the ? answer
    // brings the help line with the full packet name.
    const std::string seen = PlayCaller([] { MainMenu(); }, {{"Choice --> ", "?\r"}, {"Choice --> ", "q\r"}});
    EXPECT_NE(seen.find(Format("[P]ost replies (upload a %s packet)\r\n", packet)), std::string::npos)
        << seen;
    EXPECT_NE(seen.find(Format("[P]  upload the replies your offline reader wrote (HARBOUR.%s)\r\n", packet)),
              std::string::npos)
        << seen;
  }
}

TEST_F(MainMenuTest, HeadingNamesTheLimitWhenMoreMessagesWait) {
  TempDir dir;
  // 100 + 50 = 150 waiting messages against a maximum of 100 brings out the limit notice. The
  // heading still reports the full 150 and each area's own count.
  MakeAreas(dir, 2, {100, 50});
  EditSiteConfig([&](SiteConfig& site) { site.maximumMessages = 100; });
  const std::string seen = PlayCaller([] { MainMenu(); }, {{"Choice --> ", "q\r"}});
  EXPECT_NE(seen.find("\r\n\r\nYou have 150 new messages in areas:\r\n"
                      "  [001] Area 1                   (100 new messages)\r\n"
                      "  [002] Area 2                   (50 new messages)\r\n"
                      "\r\nSorry, but only 100 new messages can be packed up during this run.\r\n"
                      "Ruckpak will pack up the first 100 messages it finds.\r\n"
                      "\r\nPress ENTER to capture new messages, or select a choice\r\n"),
            std::string::npos)
      << seen;
}

TEST_F(MainMenuTest, MenuEndsAtItsPromptWhenTheCallerHasGone) {
  // The empty answer makes the caller wait for the prompt before PlayCaller shuts its sending
  // side, so the menu meets the end of the stream while waiting for a key. It must return then,
  // without asking or drawing again.
  const std::string seen = PlayCaller([] { MainMenu(); }, {{"Choice --> ", ""}}, true);
  EXPECT_EQ(CountOf(seen, "Choice --> "), 1u);
  EXPECT_EQ(CountOf(seen, "[C]hange configuration"), 1u);
}

TEST_F(MainMenuTest, SelectedAreasArePagedByTwenty) {
  TempDir dir;
  MakeAreas(dir, 45, {1});
  // 45 rows at 20 a page pause after rows 20 and 40; the last 5 end without a pause, so two keys
  // are enough.
  const std::string all = PlayCaller([] { ShowSelectedAreas(false); }, {{"any other key to continue", " "},
                                                                        {"any other key to continue", " "}});
  EXPECT_EQ(CountOf(all, " new messages)\r\n"), 45u);
  EXPECT_EQ(CountOf(all, "\r\nPress ESC to abort or any other key to continue\r\n"), 2u);
  EXPECT_NE(all.find("  [045] Area 45                  (1 new messages)\r\n"), std::string::npos);

  // ESC at the first pause ends the list after 20 rows, so area 21 must not appear.
  const std::string stopped =
      PlayCaller([] { ShowSelectedAreas(false); }, {{"any other key to continue", "\x1b"}});
  EXPECT_EQ(CountOf(stopped, " new messages)\r\n"), 20u);
  EXPECT_EQ(stopped.find("[021]"), std::string::npos);
}

TEST_F(MainMenuTest, OnlyNewCountsRowsItDoesNotShow) {
  TempDir dir;
  // The cycle gives 7 new messages to areas 4, 8, 12, 16 and 20 and none to the rest: five rows
  // shown out of twenty, and no pause. With no steps scripted, a pause would go unanswered until
  // PlayCaller's deadline.
  MakeAreas(dir, 20, {0, 0, 0, 7});
  const std::string seen = PlayCaller([] { ShowSelectedAreas(true); }, {});
  EXPECT_EQ(CountOf(seen, "(7 new messages)\r\n"), 5u);
  EXPECT_EQ(seen.find("(0 new messages)"), std::string::npos);
  EXPECT_EQ(seen.find("Press ESC"), std::string::npos);
}

TEST_F(MainMenuTest, DiscardArchiveRemovesItAndEveryMark) {
  TempDir dir;
  // The path is kept here because DiscardArchive empties the stored name, and the file's removal
  // still has to be checked afterwards.
  const std::string archive = PendingTestArchive(dir);
  gCapture.areaTable.resize(3);
  // Every row is marked beforehand, so a discard that cleared only some of the rows would be
  // caught by the last loop.
  for (AreaEntry& e : gCapture.areaTable) e.updateLastread = 1;
  DiscardArchive();
  EXPECT_FALSE(ArchivePending());
  EXPECT_TRUE(ArchiveName().empty());
  EXPECT_FALSE(PathExists(archive));
  for (const AreaEntry& e : gCapture.areaTable) EXPECT_EQ(e.updateLastread, 0);
}

}  // namespace
