// The configuration dialog: area, packer and protocol prompts and the lists.
#include <gtest/gtest.h>

#include <set>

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

// Plays a caller's answers to the configuration prompts, first one dialog at a time and then
// through ConfigurationDialog as a whole, and compares the screen text with the state that
// results. The choices end up in the current caller's record, and a changed choice can also
// discard the pending archive. ConfigDialogTest works on the record in memory, while
// ConfigurationDialogTest adds a caller file and host parameters, because the full dialog starts
// from the stored record. Site settings such as packers, protocols and the QWK id decide which
// prompts appear, so they are set before the dialog is played.
std::set<unsigned> SelectedSet() {
  std::set<unsigned> out;
  for (unsigned n = 0; n < 1024; ++n) {
    // Area n is bit n % 8 of byte n / 8: area 12 is bit 4 of byte 1, the value 0x10. The 1024
    // numbers take up bytes 0 to 127.
    if (CurrentCaller().selectedAreas[n / 8] & (1u << (n % 8))) out.insert(n);
  }
  return out;
}

void Select(std::initializer_list<unsigned> areas) {
  // The old bits go first, so the selection is exactly the areas given; an empty list selects
  // nothing.
  EditCurrentCaller([&](CallerConfigRecord& r) { r.selectedAreas.fill(0); });
  EditCurrentCaller([&](CallerConfigRecord& r) {
    for (unsigned n : areas) r.selectedAreas[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
  });
}

struct ConfigDialogTest : MenuFixture {
  TempDir dir;
  // Areas are numbered from 1 to count. No messages are stored, as these dialogs work from the
  // area list.
  void MakeAreas(int count) {
    std::vector<SampleArea> areas;
    for (int n = 1; n <= count; ++n) {
      areas.push_back(TestArea(dir, static_cast<uint16_t>(n),
                               "Area number " + std::to_string(n) + " with a long description"));
    }
    WriteTestAreas(dir, areas);
  }
};

TEST_F(ConfigDialogTest, AreaAnswers) {
  MakeAreas(12);
  EditSiteConfig([&](SiteConfig& site) { site.skipAreas = {8}; });
  // One number in range is enough to replace the old selection and discard the archive; without
  // one, both stay. A semicolon ends the answer, so "5 ; 6" selects 5, and there are no ranges, so
  // "12-15" selects 12. The limit is 1023, and a number within it is taken even if no such area
  // exists; 1024 is dropped, but a good number after it still counts.
  const struct {
    const char* answer;
    std::set<unsigned> selected;
    bool archiveKept;
  } cases[] = {
      {"3, 7 12", {3, 7, 12}, false},
      {"5 ; 6", {5}, false},
      {"12-15", {12}, false},
      {"x", {1, 2}, true},
      {"", {1, 2}, true},
      {";", {1, 2}, true},
      {"1024", {1, 2}, true},
      {"99999999999", {1, 2}, true},
      {"1024,4", {4}, false},
      {"8", {}, false},  // a SkipAreas area clears the old selection but is not selected
      {"-3 +4", {1, 2}, true},
      {"\x7f\x80\xff", {1, 2}, true},
      {"1023", {1023}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // A case may replace the selection and discard the archive, so both are made afresh for the
    // next one.
    Select({1, 2});
    const std::string archive = PendingTestArchive(dir);
    PlayCaller([] { ChooseAreas(); }, {{"--> ", std::string(c.answer) + "\r"}});
    EXPECT_EQ(SelectedSet(), c.selected);
    EXPECT_EQ(ArchivePending(), c.archiveKept);
    EXPECT_EQ(PathExists(archive), c.archiveKept);
  }
}

TEST_F(ConfigDialogTest, LongAndControlAnswersAreHeldToTheLine) {
  MakeAreas(3);
  Select({1});
  // 90 digits: the line keeps 80 of them and the number saturates (dropped);
  // control keys are not part of the line; the last word selects area 2.
  const std::string seen = PlayCaller([] { ChooseAreas(); }, {{"--> ", std::string(90, '9') + "\r"}});
  EXPECT_EQ(SelectedSet(), (std::set<unsigned>{1}));
  // A run of 81 nines on the screen would mean that the line echoed more than it keeps.
  EXPECT_EQ(CountOf(seen, std::string(81, '9')), 0u);
  // The backspace takes back the 3, so 2 is what remains. The literal is split after \x08 because
  // a 2 directly behind it would be read as part of the hexadecimal escape.
  PlayCaller([] { ChooseAreas(); }, {{"--> ",
                                      "\x02\x1b\t3\x08"
                                      "2\r"}});
  EXPECT_EQ(SelectedSet(), (std::set<unsigned>{2}));
}

TEST_F(ConfigDialogTest, SeventyAreasFillOnePageAndAskForMore) {
  MakeAreas(70);
  uint16_t listed = 0;
  const std::string more =
      PlayCaller([&] { listed = ListAvailableAreas(false); }, {{"More areas? [y,N] ", "y"}});
  EXPECT_EQ(listed, 70);
  EXPECT_EQ(CountOf(more, "\r\nMore areas? [y,N] \r\n\r\n"), 1u);
  const size_t split = more.find("More areas?");
  // The 60 areas of the first page make 20 rows, which account for all but one of these 21 line
  // ends.
  EXPECT_EQ(CountOf(more.substr(0, split), "\r\n"), 21u);
  // Two line ends follow the prompt, and the remaining ten areas take four rows: three full ones
  // and one for area 70 alone.
  EXPECT_EQ(CountOf(more.substr(split), "\r\n"), 2u + 4u);
  // A cell: the name, the first 20 characters of the description, padded to 26.
  EXPECT_NE(more.find("[1] Area number 1 with a  [2] Area number 2 with a  [3] Area number 3 with a  \r\n"),
            std::string::npos);
  // The last row is closed after a single cell. Its number takes 5 characters and the description
  // 20, so one blank of padding makes 26.
  EXPECT_NE(more.find("[70] Area number 70 with  \r\n"), std::string::npos);

  const std::string stop =
      PlayCaller([&] { listed = ListAvailableAreas(false); }, {{"More areas? [y,N] ", "n"}});
  // The result counts the areas shown before the caller stopped, not the areas there are.
  EXPECT_EQ(listed, 60);
  EXPECT_EQ(stop.find("[61]"), std::string::npos);
}

TEST_F(ConfigDialogTest, AreasAlreadyInTheTableAreLeftOutOnRequest) {
  MakeAreas(4);
  gCapture.areaTable.resize(2);
  gCapture.areaTable[0].number = 2;
  gCapture.areaTable[1].number = 4;
  uint16_t listed = 0;
  // With true, areas that have a row in the table are neither shown nor counted, so 2 of the 4
  // remain.
  const std::string seen = PlayCaller([&] { listed = ListAvailableAreas(true); }, {});
  EXPECT_EQ(listed, 2);
  EXPECT_NE(seen.find("[1] "), std::string::npos);
  EXPECT_NE(seen.find("[3] "), std::string::npos);
  EXPECT_EQ(seen.find("[2] "), std::string::npos);
}

TEST_F(ConfigDialogTest, ProtocolPromptRepeatsUntilAnAnswerFits) {
  EditSiteConfig([&](SiteConfig& site) {
    site.protocols = {{"Zmodem", "sz", ""}, {"Ymodem", "sb", ""}, {"Xmodem", "sx", ""}};
  });
  // Starting from 2 makes the final 0 visible as a stored answer rather than a value that was
  // there before.
  SetCallerProtocolIndex(2);
  // Of three protocols, 4 is out of range and x is no number; " 1" is refused too, for its leading
  // blank, or the fourth prompt would not come. The 0 is accepted because the argument true offers
  // "Always ask".
  const std::string seen = PlayCaller([] { ChooseProtocol(true); },
                                      {{"--> ", "4\r"}, {"--> ", "x\r"}, {"--> ", " 1\r"}, {"--> ", "0\r"}});
  EXPECT_EQ(CurrentCaller().protocolIndex, 0);
  EXPECT_EQ(CountOf(seen, "--> "), 4u);
  // The list is laid out two to a row, and an odd last entry gets a row of its own.
  EXPECT_NE(seen.find("\r\n\r\nEnter default protocol to use\r\n-----------------------------\r\n"
                      "[1]Zmodem                       [2]Ymodem                       \r\n"
                      "[3]Xmodem                       \r\n"
                      "[0] Always ask\r\n"),
            std::string::npos);
}

TEST_F(ConfigDialogTest, PackerWithoutAlwaysAskRefusesNought) {
  EditSiteConfig([&](SiteConfig& site) {
    site.packers = {{"Zip", "zip", "", "", ""}, {"Tar", "tar", "", "", ""}};
  });
  // With false the choice "Always ask" is not offered and 0 counts as a wrong answer, so the
  // prompt comes again. Packers are numbered from 1, which makes 2 the Tar entry.
  const std::string seen = PlayCaller([] { ChoosePacker(false); }, {{"--> ", "0\r"}, {"--> ", "2\r"}});
  EXPECT_EQ(CurrentCaller().packerIndex, 2);
  EXPECT_EQ(seen.find("[0] Always ask"), std::string::npos);
  EXPECT_EQ(CountOf(seen, "--> "), 2u);
}

TEST_F(ConfigDialogTest, OnlyAnotherPackerDiscardsThePendingArchive) {
  EditSiteConfig([&](SiteConfig& site) {
    site.packers = {{"Zip", "zip", "", "", ""}, {"Tar", "tar", "", "", ""}};
  });
  SetCallerPackerIndex(1);
  const std::string archive = PendingTestArchive(dir);
  // Choosing the packer already in use changes nothing, so the archive made before stays good; the
  // answer 2 below is a real change.
  PlayCaller([] { ChoosePacker(true); }, {{"--> ", "1\r"}});
  EXPECT_TRUE(ArchivePending());
  EXPECT_TRUE(PathExists(archive));
  PlayCaller([] { ChoosePacker(true); }, {{"--> ", "2\r"}});
  EXPECT_EQ(CurrentCaller().packerIndex, 2);
  EXPECT_FALSE(ArchivePending());
  EXPECT_FALSE(PathExists(archive));
}

TEST_F(ConfigDialogTest, EmptyListsAreNotAskedFor) {
  // Both indexes point past lists that are empty here. The dialogs set them to 0 without printing
  // or asking anything, so a stale choice does not remain in the record.
  SetCallerPackerIndex(3);
  SetCallerProtocolIndex(2);
  const std::string seen = PlayCaller(
      [] {
        ChoosePacker(true);
        ChooseProtocol(true);
      },
      {});
  EXPECT_EQ(seen, "");
  EXPECT_EQ(CurrentCaller().packerIndex, 0);
  EXPECT_EQ(CurrentCaller().protocolIndex, 0);
}

TEST_F(ConfigDialogTest, PromptGivesUpWhenTheCallerHasGone) {
  EditSiteConfig([&](SiteConfig& site) { site.protocols = {{"Zmodem", "sz", ""}}; });
  SetCallerProtocolIndex(1);
  // The 7 is refused and brings a second prompt, which gets no key at all, not even Enter. The
  // loop has to end there even though no answer fitted, and the old choice stays.
  PlayCaller([] { ChooseProtocol(true); }, {{"--> ", "7\r"}, {"--> ", ""}}, true);
  EXPECT_EQ(CurrentCaller().protocolIndex, 1);
}

TEST_F(ConfigDialogTest, ShowConfigurationNamesTheDefaults) {
  EditSiteConfig([&](SiteConfig& site) {
    site.protocols = {{"Zmodem", "sz", ""}, {"Ymodem batch", "sb", ""}};
    site.packers = {{"Zip files", "zip", "", "", ""}};
  });
  // Indexes count from 1 and 0 means that the caller is asked, so 2 and 1 name the second protocol
  // and the first packer.
  const struct {
    uint8_t protocol, packer;
    const char* expected;
  } cases[] = {
      {2, 1, "\r\nDefault protocol: Ymodem batch\r\nDefault packer: Zip files\r\n"},
      {0, 0, "\r\nDefault protocol: NONE, always ask.\r\nDefault packer: NONE, always ask.\r\n"},
  };
  for (const auto& c : cases) {
    SetCallerProtocolIndex(c.protocol);
    SetCallerPackerIndex(c.packer);
    const std::string seen = PlayCaller([] { ShowConfiguration(); }, {});
    // The whole output is compared: with no area selected nothing follows the areas heading, and
    // with no QWK id set there is no line for the mail format.
    EXPECT_EQ(seen, std::string("\r\nYour current Ruckpak configuration\r\n"
                                "-------------------------------------------------------\r\n"
                                "Message areas selected:\r\n") +
                        c.expected + "-------------------------------------------------------\r\n");
  }
}

TEST_F(ConfigDialogTest, ShowConfigurationNamesTheMailFormatWhereQwkIsOffered) {
  EditSiteConfig([&](SiteConfig& site) { site.qwkId = "HARBOUR"; });
  const struct {
    uint8_t format;
    // The dashes at the end of the expected text pin the format as the last line before the
    // closing rule. Both packet names are built from the site's id.
    const char* expected;
  } cases[] = {
      {kMailFormatText, "Default packer: NONE, always ask.\r\nMail format: Text file\r\n---"},
      {kMailFormatQwk, "Default packer: NONE, always ask.\r\nMail format: QWK packet (HARBOUR.QWK)\r\n---"},
      {kMailFormatBlueWave,
       "Default packer: NONE, always ask.\r\nMail format: Blue Wave packet (HARBOUR.SU0-SA9)\r\n---"},
  };
  for (const auto& c : cases) {
    SetCallerMailFormat(c.format);
    EXPECT_NE(PlayCaller([] { ShowConfiguration(); }, {}).find(c.expected), std::string::npos) << c.expected;
  }
}

TEST_F(ConfigDialogTest, MailFormatPromptAndAnotherFormatDiscardsThePendingArchive) {
  EditSiteConfig([&](SiteConfig& site) {
    site.qwkId = "HARBOUR";
    site.packers = {PackerEntry{"Zip", "zip", "MAIL.ZIP", " -q %a %f", ""}};
  });
  // The caller already has the one packer there is, so a discarded archive below comes from the
  // change of format and not from a change of packer.
  SetCallerPackerIndex(1);
  const std::string archive = PendingTestArchive(dir);
  const std::string seen =
      PlayCaller([] { ChooseMailFormat(); }, {{"--> ", "0\r"}, {"--> ", "4\r"}, {"--> ", "1\r"}});
  // The comparison stops at the first brace in the output, which leaves out the prompt and what
  // comes after it.
  EXPECT_EQ(seen.substr(0, seen.find("{")),
            "\r\n\r\nEnter mail format you wish to receive\r\n-------------------------------------\r\n"
            "[1]Text file                    [2]QWK packet (HARBOUR.QWK)\r\n"
            "[3]Blue Wave packet (HARBOUR.SU0-SA9)\r\n\r\n");
  EXPECT_EQ(CountOf(seen, "--> "), 3u) << "0 and 4 are refused";
  EXPECT_EQ(CurrentCaller().mailFormat, kMailFormatText);
  EXPECT_TRUE(PathExists(archive)) << "the same format keeps the archive";
  PlayCaller([] { ChooseMailFormat(); }, {{"--> ", "2\r"}});
  EXPECT_EQ(CurrentCaller().mailFormat, kMailFormatQwk);
  EXPECT_FALSE(ArchivePending());
  EXPECT_FALSE(PathExists(archive));
}

// Every file of a Blue Wave packet is named by the id, and readers open no
// packet of a one-character id: such a site offers QWK packets alone.
TEST_F(ConfigDialogTest, BlueWaveIsTheThirdFormatWhereTheIdIsLongEnough) {
  EditSiteConfig([&](SiteConfig& site) {
    site.qwkId = "HARBOUR";
    site.packers = {PackerEntry{"Zip", "zip", "MAIL.ZIP", " -q %a %f", ""}};
  });
  PlayCaller([] { ChooseMailFormat(); }, {{"--> ", "3\r"}});
  EXPECT_EQ(CurrentCaller().mailFormat, kMailFormatBlueWave);
  EXPECT_TRUE(WantsBlueWavePacket());
  EXPECT_FALSE(WantsQwkPacket());

  // The id shrinks to one character while the record still holds the Blue Wave choice, so the
  // checks below see how a stored format is treated once it is no longer offered.
  EditSiteConfig([&](SiteConfig& site) { site.qwkId = "H"; });
  EXPECT_FALSE(WantsBlueWavePacket()) << "a stored choice the site no longer offers gets the text file";
  EXPECT_NE(PlayCaller([] { ShowConfiguration(); }, {}).find("Mail format: Text file\r\n"),
            std::string::npos);
  // With Blue Wave gone the list ends at 2, so the 3 that was accepted above is now out of range.
  const std::string seen = PlayCaller([] { ChooseMailFormat(); }, {{"--> ", "3\r"}, {"--> ", "2\r"}});
  EXPECT_EQ(seen.find("Blue Wave"), std::string::npos) << seen;
  EXPECT_EQ(CountOf(seen, "--> "), 2u) << "3 is refused";
  EXPECT_EQ(CurrentCaller().mailFormat, kMailFormatQwk);
}

}  // namespace

namespace {

// Gives the full dialog what it reads besides the site settings: a stored caller record and a host
// parameter file, both in the test's directory. A test calls StoreCaller before the dialog, since
// SetUp names the caller file but does not write it.
struct ConfigurationDialogTest : ConfigDialogTest {
  // The file is replaced by this single record, which therefore is record 0, the index under which
  // SetUp makes the caller current.
  void StoreCaller(const CallerConfigRecord& record) {
    uint8_t bytes[kCallerRecordSize];
    EncodeCallerConfigRecord(record, bytes);
    WriteWholeFile(Site().callerFileName, std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
  }
  void SetUp() override {
    ConfigDialogTest::SetUp();
    EditSiteConfig([&](SiteConfig& site) {
      site.callerFileName = dir / "Ruckpak.usr";
      site.packers = {{"Zip", "zip", "", "", ""}};
      site.protocols = {{"Zmodem", "sz", ""}};
    });
    MakeAreas(3);
    WriteHostParameterFile(dir / "Max.Prm", dir.path, dir / "User.bbs", dir / "AREA.DAT", dir / "AREA.IDX");
    // A fatal failure in SetUp keeps the test body from running, so no dialog is played without
    // host parameters.
    ASSERT_EQ(ReadHostParameters(dir / "Max.Prm"), 1);
    CallerConfigRecord caller = CurrentCaller();
    PutFieldText(caller.name.data(), 36, "Ann Caller");
    caller.inUse = 1;
    SetCurrentCaller(caller, 0);
  }
};

TEST_F(ConfigurationDialogTest, StartsFromTheStoredRecordAndClearsTheFlags) {
  CallerConfigRecord stored = CurrentCaller();
  // The stored name differs from the one in memory in case alone, and the record must still be
  // taken as this caller's.
  PutFieldText(stored.name.data(), 36, "ANN CALLER");
  stored.selectedAreas[0] = 0x20;  // area 5, as the file holds it
  // The bit 0x100 stands beside NeedsConfig to show that the dialog clears the one and leaves the
  // other.
  stored.flags = NeedsConfig | 0x100;
  StoreCaller(stored);
  // This bit exists in memory alone, and the dialog drops it by starting from the stored record.
  EditCurrentCaller(
      [&](CallerConfigRecord& r) { r.selectedAreas[1] = 0x02; });  // area 9, added with [A] in this run
  // The run flags are shared by the tests, so they are emptied before the one under test is set.
  ClearRunConfigFlags(0xFFFF);
  AddRunConfigFlags(NeedsConfig);
  // The three answers go to the areas, the packer and the protocol. The empty one keeps the stored
  // areas, hence the selection of area 5 alone.
  ASSERT_NO_FATAL_FAILURE(
      PlayCaller([] { ConfigurationDialog(); }, {{"--> ", "\r"}, {"--> ", "1\r"}, {"--> ", "0\r"}}));
  EXPECT_EQ(SelectedSet(), (std::set<unsigned>{5}));
  EXPECT_EQ(CurrentCaller().packerIndex, 1);
  EXPECT_EQ(CurrentCaller().protocolIndex, 0);
  EXPECT_EQ(CurrentCaller().flags, 0x100);
  EXPECT_EQ(RunConfigFlags(), 0);
}

TEST_F(ConfigurationDialogTest, ChangedAreasClearTheSelection) {
  StoreCaller(CurrentCaller());
  Select({1, 2});
  // This second store is the one that matters: areas 1 and 2 must be in the file, or the selection
  // would be empty before the dialog had cleared anything.
  StoreCaller(CurrentCaller());
  ClearRunConfigFlags(0xFFFF);
  AddRunConfigFlags(AreasChanged);
  const std::string seen =
      PlayCaller([] { ConfigurationDialog(); }, {{"--> ", "\r"}, {"--> ", "1\r"}, {"--> ", "1\r"}});
  EXPECT_NE(
      seen.find("\r\n\r\nSysop has changed available message areas. You are required to enter\r\n"
                "configuration again.\r\n\r\nRUCKPAK User configuration\r\n--------------------------\r\n"),
      std::string::npos);
  // The area prompt got an empty answer, which keeps a selection in the test above, so it is the
  // AreasChanged flag that emptied this one.
  EXPECT_TRUE(SelectedSet().empty());
  EXPECT_EQ(RunConfigFlags(), 0);
}

// The format is asked after the protocol, and only where the site offers
// QWK packets.
TEST_F(ConfigurationDialogTest, TheMailFormatIsAskedAfterTheProtocolWhereQwkIsOffered) {
  StoreCaller(CurrentCaller());
  // Three answers are enough to finish, because a site without a QWK id has no fourth prompt.
  const std::string without =
      PlayCaller([] { ConfigurationDialog(); }, {{"--> ", "\r"}, {"--> ", "1\r"}, {"--> ", "1\r"}});
  EXPECT_EQ(without.find("mail format"), std::string::npos);
  EXPECT_EQ(CurrentCaller().mailFormat, kMailFormatText);

  EditSiteConfig([&](SiteConfig& site) { site.qwkId = "HARBOUR"; });
  const std::string with = PlayCaller([] { ConfigurationDialog(); },
                                      {{"--> ", "\r"}, {"--> ", "1\r"}, {"--> ", "1\r"}, {"--> ", "2\r"}});
  const size_t protocol = with.find("Enter default protocol to use");
  const size_t format = with.find("Enter mail format you wish to receive");
  // A missing heading would give npos, which is larger than any position and would let the order
  // check below pass.
  ASSERT_NE(format, std::string::npos);
  EXPECT_LT(protocol, format);
  EXPECT_EQ(CurrentCaller().mailFormat, kMailFormatQwk);
  EXPECT_EQ(RunConfigFlags(), 0);
}

TEST_F(ConfigurationDialogTest, CallerWhoLeavesPartWayMustConfigureAgain) {
  EditCurrentCaller([&](CallerConfigRecord& r) { r.flags = NeedsConfig; });
  StoreCaller(CurrentCaller());
  ClearRunConfigFlags(0xFFFF);
  AddRunConfigFlags(NeedsConfig);
  // The areas are answered, but the caller is gone at the packer prompt. The flag has to stay both
  // in the run and in the record, so that a half-finished configuration still counts as due.
  PlayCaller([] { ConfigurationDialog(); }, {{"--> ", "2\r"}, {"--> ", ""}}, true);
  EXPECT_EQ(RunConfigFlags(), NeedsConfig);
  EXPECT_EQ(CurrentCaller().flags, NeedsConfig);
}

TEST(ConfigDialog, FirstAreaCountIsRecordedSilently) {
  // A blank record carries no earlier count, so the first 12 is stored without raising
  // AreasChanged, and the second finds the same number.
  SetCurrentCaller(CallerConfigRecord(), CallerIndex());
  ClearRunConfigFlags(0xFFFF);
  AddRunConfigFlags(0);
  CheckAvailableAreas(12);
  EXPECT_EQ(CurrentCaller().availableAreaCount, 12);
  CheckAvailableAreas(12);
  EXPECT_EQ(CurrentCaller().availableAreaCount, 12);
  EXPECT_EQ(RunConfigFlags(), 0);
}

// A QWK packet is a ZIP archive: choosing it pairs the caller with the Zip
// packer whatever was chosen for the text file, and a site without one
// offers no QWK packet.
TEST_F(ConfigDialogTest, AQwkPacketIsPairedWithTheZipPacker) {
  EditSiteConfig([&](SiteConfig& site) {
    site.qwkId = "HARBOUR";
    site.packers = {PackerEntry{"Tar", "tar", "MAIL.TAR", " -rf %a %f", ""},
                    PackerEntry{"Zip", "zip", "MAIL.ZIP", " -q %a %f", ""}};
  });
  // The caller starts with Tar, the first entry, so the pairing with Zip shows as a change from 1
  // to 2.
  SetCallerPackerIndex(1);
  std::string seen = PlayCaller([] { ChooseMailFormat(); }, {{"--> ", "2\r"}});
  EXPECT_EQ(CurrentCaller().mailFormat, kMailFormatQwk);
  EXPECT_EQ(CurrentCaller().packerIndex, 2);
  EXPECT_NE(seen.find("QWK packets are packed with Zip."), std::string::npos) << seen;
  // The text file keeps the packer the caller chose.
  SetCallerPackerIndex(1);
  // Going back to the text file does not touch the packer, so the 1 set just before must survive.
  seen = PlayCaller([] { ChooseMailFormat(); }, {{"--> ", "1\r"}});
  EXPECT_EQ(CurrentCaller().packerIndex, 1);

  seen = PlayCaller([] { ChooseMailFormat(); }, {{"--> ", "3\r"}});
  EXPECT_EQ(CurrentCaller().packerIndex, 2);
  EXPECT_NE(seen.find("Blue Wave packets are packed with Zip."), std::string::npos) << seen;

  // This takes away the last entry, Zip, and leaves Tar.
  EditSiteConfig([&](SiteConfig& site) { site.packers.pop_back(); });
  SetCallerMailFormat(kMailFormatQwk);
  // Only the text file is left to offer, so the dialog asks nothing, and the stored QWK choice
  // falls back to text.
  seen = PlayCaller([] { ChooseMailFormat(); }, {});
  EXPECT_EQ(seen.find("QWK packet"), std::string::npos) << seen;
  EXPECT_EQ(CurrentCaller().mailFormat, kMailFormatText);
}

}  // namespace
