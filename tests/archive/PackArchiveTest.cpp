// Packing with real archivers in a temporary system directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveFixture.h"
#include "CallerEdit.h"
#include "archive/Archive.h"
#include "capture/CaptureState.h"
#include "capture/PendingArchive.h"
#include "harness/Installed.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Line.h"

namespace {

// The configuration's own spelling: an underscore stands for a space.
void AddPacker(const std::vector<std::string>& tokens) { AddPackerEntry(tokens); }

// The template is cut at each percent sign, and the letter after it picks the archive or the text
// file in the template's own order. The expected tails pin the exact blanks, since the result goes
// on to a command line as it stands.
TEST(PackTemplateTest, ExpandsAsTheTemplateShapeSays) {
  struct Case {
    const char* arguments;
    const char* tail;
  };
  // The character right after the placeholder letter is dropped. In " -a %A+more %F" the plus sign
  // goes, "more " stays with its blank, and the next piece brings a blank of its own, which gives
  // "MAIL07.ZIPmore  RckMsgs.txt" with two blanks.
  const Case cases[] = {
      {" -a %a %f", " -c pack.exe -a  MAIL07.ZIP RckMsgs.txt"},
      {" -a %f %a", " -c pack.exe -a  RckMsgs.txt MAIL07.ZIP"},
      {" -a %A+more %F", " -c pack.exe -a  MAIL07.ZIPmore  RckMsgs.txt"},
      // A leading '%' is skipped, as are two together.
      {"% -a %%a %f", " -c pack.exe -a  MAIL07.ZIP RckMsgs.txt"},
      // Pieces the template lacks are empty.
      {" -a %a", " -c pack.exe -a  MAIL07.ZIP "},
      {" -a", " -c pack.exe -a  "},
      {"", " -c pack.exe  "},
      {" x %", " -c pack.exe x   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(ExpandPackTemplate("pack.exe", c.arguments, "MAIL07.ZIP", "RckMsgs.txt"), c.tail);
  }
}

// A listing has no text file to name, so %f expands to nothing here, unlike in a packing template.
TEST(PackTemplateTest, ListingNamesTheArchiveOnlyForTheLetterA) {
  struct Case {
    const char* arguments;
    const char* tail;
  };
  // Text behind a second percent sign is kept as written, which lets a template pipe its listing:
  // " v %a% | more" becomes " v  MAIL07.ZIP  | more".
  const Case cases[] = {
      {" -sf %a", " -c zip -sf  MAIL07.ZIP "},
      {" v %a% | more", " -c zip v  MAIL07.ZIP  | more"},
      {" v %f", " -c zip v   "},
      {" v", " -c zip v  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(ExpandListTemplate("zip", c.arguments, "MAIL07.ZIP"), c.tail);
  }
}

struct PackArchiveTest : ArchiveFixture {};

TEST_F(PackArchiveTest, TheNameTakesTheCountBelowAHundredAndStepsOverFilesThatStand) {
  struct Case {
    const char* pattern;
    uint16_t count;
    std::vector<std::string> present;
    const char* name;
  };
  // The number is the count modulo 100, so 107 gives 07 and 250 gives 50. A directory in the
  // pattern is dropped, and the stem is cut to six letters so that LONGNAME with its two digits
  // still fits in eight. Stepping past a taken name does not wrap: after 99 comes 100. A file
  // counts as taken whatever the case of its letters, so mail07.zip blocks MAIL07.ZIP.
  const Case cases[] = {
      {"MAIL.ZIP", 0, {}, "MAIL00.ZIP"},
      {"MAIL.ZIP", 107, {}, "MAIL07.ZIP"},
      {"MAIL.ZIP", 250, {}, "MAIL50.ZIP"},
      {"LONGNAME.ARC", 5, {}, "LONGNA05.ARC"},
      {"C:\\MAX\\MAIL.ZIP", 3, {}, "MAIL03.ZIP"},
      {"MAIL", 3, {}, "MAIL03"},
      {"MAIL.ZIP", 0, {"MAIL00.ZIP", "MAIL01.ZIP"}, "MAIL02.ZIP"},
      {"MAIL.ZIP", 99, {"MAIL99.ZIP"}, "MAIL100.ZIP"},
      {"MAIL.ZIP", 7, {"mail07.zip"}, "MAIL08.ZIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : c.present) WriteWholeFile(dir / name, "x");
    EXPECT_EQ(ArchiveNameFor(c.pattern, c.count), c.name);
    // The files are removed again after each case. A MAIL00.ZIP left over would push a later case
    // with the same count on to the next number.
    for (const std::string& name : c.present) RemoveFile(dir / name);
  }
}

// One real archiver with its configuration line, in this order: the packer's name, the program,
// the archive name pattern, the packing arguments and the listing arguments.
struct Archiver {
  const char* program;
  std::vector<std::string> packerLine;
  const char* contents;  // lists the archive named after it
  const char* shown;     // in the listing, before its first pause
};

struct RealArchiverTest : PackArchiveTest, ::testing::WithParamInterface<Archiver> {};

// Runs the whole path once for each archiver: the name is chosen, the program packs, the listing
// is shown and its temporary file removed. The archive is then read back with a separate command,
// so the check does not rest on the listing under test.
TEST_P(RealArchiverTest, PacksTheTextAndTheStatisticsAndShowsTheListing) {
  const Archiver& a = GetParam();
  // Takes the first word of the listing command, so "unzip -l" gives "unzip". Zip needs this,
  // because it is read back by another program than the one that packs.
  const std::string lister(a.contents, std::string_view(a.contents).find(' '));
  ASSERT_TRUE(Installed({a.program, lister}));
  AddPacker(a.packerLine);
  SetCallerPackerIndex(1);
  // A count of 112 leaves 12 after the hundreds are dropped, hence MAIL12 below.
  EditCurrentCaller([&](CallerConfigRecord& r) { r.downloadCount = 112; });
  EditRunOptions([&](RunOptions& options) {
    options.callMode = Remote;
    // The task number ends up in the name of the listing's temporary file, so task 3 means
    // tmprck03.
    options.taskNumber = 3;
  });

  ASSERT_EQ(PackArchive(), 1);
  // Skips the four letters of MAIL and keeps the dot and extension. This holds only while each
  // pattern in the table below starts with MAIL.
  const std::string extension = Site().packers[0].archiveFile.substr(4);
  EXPECT_EQ(ArchiveName(), "MAIL12" + extension);
  EXPECT_TRUE(ArchivePending());
  // A successful pack leaves the areas marked, because the messages are packed but not yet
  // delivered. A failed pack or a discarded archive clears the marks, as later tests check.
  EXPECT_TRUE(AnyMarkLeft());
  const std::string listing = CommandOutput(std::string(a.contents) + " " + ArchiveName() + " 2>&1");
  EXPECT_NE(listing.find("RckMsgs.txt"), std::string::npos) << listing;
  EXPECT_NE(listing.find("MsgStats"), std::string::npos) << listing;
  // The listing reached the caller, and its file is gone.
  EXPECT_NE(Screen().find(a.shown), std::string::npos) << Screen();
  EXPECT_FALSE(PathExists(dir / "tmprck03"));
  // The 3 is the captured count set by the fixture, not a count of the files packed.
  EXPECT_TRUE(Logged('#', "Packing up 3 messages using " + std::string(a.program)));
  const int64_t size = PathFileSize(ArchiveName());
  EXPECT_TRUE(Logged('#', Format("Packed filesize is %ld bytes", static_cast<long>(size))));
  EXPECT_EQ(CurrentCaller().packerIndex, 1);
}

// Underscores turn into blanks, so "_-q_-j_%a_%f" reads " -q -j %a %f". Tar's -r appends to an
// archive and creates it when there is none, so it works for a first pack too.
INSTANTIATE_TEST_SUITE_P(
    Packers, RealArchiverTest,
    ::testing::Values(
        Archiver{
            "zip", {"Zip", "zip", "MAIL.ZIP", "_-q_-j_%a_%f", "_-sf_%a"}, "unzip -l", "Archive contains"},
        Archiver{"tar", {"Tar", "tar", "MAIL.TAR", "_-rf_%a_%f", "_-tvf_%a"}, "tar -tf", "RckMsgs.txt"},
        Archiver{"arj", {"Arj", "arj", "MAIL.ARJ", "_a_-y_%a_%f", "_l_%a"}, "arj l", "Processing archive"},
        Archiver{"7z", {"7z", "7z", "MAIL.7Z", "_a_-bd_%a_%f", "_l_%a"}, "7z l", "Listing archive"}),
    [](const ::testing::TestParamInfo<Archiver>& info) { return "p" + std::string(info.param.program); });

TEST_F(PackArchiveTest, AStatisticsFileThisRunDidNotMakeIsNotPacked) {
  ASSERT_TRUE(Installed({"zip", "unzip"}));
  AddPacker({"Zip", "zip", "MAIL.ZIP", "_-q_-j_%a_%f"});
  SetCallerPackerIndex(1);
  // The fixture has written a MsgStats file, and it still stands in the directory. Clearing this
  // flag shows that the flag decides what is packed, not the presence of the file.
  gCapture.statsFileCreated = false;
  ASSERT_EQ(PackArchive(), 1);
  const std::string listing = CommandOutput("unzip -l " + ArchiveName());
  EXPECT_NE(listing.find("RckMsgs.txt"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("MsgStats"), std::string::npos) << listing;
}

TEST_F(PackArchiveTest, AFailedPackerLeavesNothingPendingAndNoPointerMarked) {
  struct Case {
    const char* body;  // $1 the archive, then the files
    int status;
  };
  // An exit status of 0 is not enough: the second packer makes no archive and the third an empty
  // one, and both count as failed with code 0. The last one fails only on meeting MsgStats among
  // its arguments, so its status 3 also proves that the statistics file was passed.
  const Case cases[] = {
      {"echo partial >> \"$1\"; exit 1", 1},
      {"exit 0", 0},
      {": > \"$1\"", 0},
      {"echo partial >> \"$1\"; for f; do [ \"$f\" = MsgStats ] && exit 3; done", 3},
  };
  AddPacker({"Bad", "badpack", "MAIL.ZIP", "_%a_%f"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Script("badpack", c.body);
    // The log is emptied for each case. Two cases expect the same code 0, and the line from the
    // first would otherwise satisfy the second.
    WriteWholeFile(dir / "max.log", "");
    // The failure in the case before has cleared these marks, so they are set again to give this
    // case something to clear.
    for (AreaEntry& entry : gCapture.areaTable) entry.updateLastread = 1;
    SetCallerPackerIndex(1);

    EXPECT_EQ(PackArchive(), 0);
    EXPECT_FALSE(ArchivePending());
    EXPECT_EQ(ArchiveName(), "");
    EXPECT_FALSE(PathExists(dir / "MAIL00.ZIP"));
    EXPECT_FALSE(AnyMarkLeft());
    EXPECT_TRUE(Logged('!', Format("Packer program error code: %d", c.status)));
    EXPECT_NE(Screen().find("packing your messages failed"), std::string::npos);
    // The name is free for the other lines again.
    File claim;
    // This asks for write access while denying it to others, so the open fails if the packing run
    // still holds the lock file.
    FileMode mode;
    mode.access = FileAccess::ReadWrite;
    mode.share = FileShare::DenyWrite;
    EXPECT_EQ(FileOpen(claim, "RkpkPack.lck", mode), OpenResult::Ok);
    // The lock has to be given back here, or the next case's own packing run would find it held.
    FileClose(claim);
  }
}

TEST_F(PackArchiveTest, WithoutAPackerOrAChoiceNothingRuns) {
  // This packer would leave an archive behind if it ran, which makes the missing MAIL00.ZIP below
  // a proof that it did not.
  Script("pack", "echo made > \"$1\"");
  // No packing method at all.
  EXPECT_EQ(PackArchive(), 0);
  EXPECT_NE(Screen().find("no packing method is set up"), std::string::npos);
  EXPECT_FALSE(AnyMarkLeft());
  // "Always ask", and the caller goes before answering.
  AddPacker({"Pack", "pack", "MAIL.ZIP", "_%a_%f"});
  gCapture.areaTable[0].updateLastread = 1;
  // The fixture's keyboard has already reached its end, so the question about the packer gets no
  // answer and the caller counts as gone.
  EXPECT_EQ(PackArchive(), 0);
  EXPECT_TRUE(gDoor.CallerGone);
  EXPECT_FALSE(PathExists(dir / "MAIL00.ZIP"));
  EXPECT_FALSE(AnyMarkLeft());
  EXPECT_EQ(CurrentCaller().packerIndex, 0);
}

TEST_F(PackArchiveTest, AnAnswerToAlwaysAskIsUsedOnceAndNotKept) {
  Script("pack", "echo made >> \"$1\"");
  // The first packer's program does not exist. Taking the wrong entry would therefore end the run
  // instead of passing unnoticed.
  AddPacker({"Other", "missing-packer", "OTHER.ZIP", "_%a_%f"});
  AddPacker({"Pack", "pack", "MAIL.ZIP", "_%a_%f"});
  // The answer is the packer's number counted from 1, so 2 picks Pack. The stored index stays 0,
  // and the caller is asked again next time.
  Keys("2\r");
  EXPECT_EQ(PackArchive(), 1);
  EXPECT_EQ(ArchiveName(), "MAIL00.ZIP");
  // One run packs both files.
  EXPECT_EQ(ReadWholeFile(dir / "MAIL00.ZIP"), "made\n");
  EXPECT_EQ(CurrentCaller().packerIndex, 0);
}

// A remote caller is told to wait before the packer runs, not once it is
// done, however the door's output is gathered: the packer here waits (two
// seconds at most) until the caller's side has received the words, and
// packs what that side has seen.
TEST_F(PackArchiveTest, TheCallerIsToldToWaitBeforeThePackerRuns) {
  // The door writes to sv[0] and the thread plays the caller on sv[1]. Close-on-exec keeps both
  // ends out of the packer program.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  gDoor.portInUse = true;
  gDoor.portHandle = sv[0];
  gDoor.remoteOutput = true;
  gDoor.carrierWatch = true;
  std::atomic<bool> ended{false};
  std::thread caller([&] {
    char buffer[4096];
    while (!ended.load()) {
      pollfd p{sv[1], POLLIN, 0};
      // The poll waits 20 milliseconds at most, so the loop soon notices that the test has ended
      // even when no more output comes.
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t got = read(sv[1], buffer, sizeof buffer);
      if (got <= 0) break;
      // The file is opened and closed for each piece read, so the bytes are out of the stream's
      // buffer and the packer's grep can find them at once.
      std::ofstream(dir / "seen", std::ios::binary | std::ios::app).write(buffer, got);
    }
  });
  // The packer looks up to 40 times, 0.05 seconds apart, which makes the two seconds. If the words
  // never come it copies what there is, and the check on the archive's content fails instead of
  // the test hanging.
  Script("pack",
         "for i in $(seq 40); do grep -q 'Please wait while I call the packer' seen 2>/dev/null && break; "
         "sleep 0.05; done; cp seen \"$1\"");
  AddPacker({"Pack", "pack", "MAIL.ZIP", "_%a_%f"});
  SetCallerPackerIndex(1);
  // A fatal assertion would return from here with the thread still joinable, and destroying such a
  // thread ends the whole test program.
  EXPECT_EQ(PackArchive(), 1);
  ended = true;
  // The thread has to finish before the sockets are closed, because it still polls and reads
  // sv[1].
  caller.join();
  LineRelease();
  close(sv[0]);
  close(sv[1]);
  EXPECT_NE(ReadWholeFile(dir / "MAIL00.ZIP").find("Please wait while I call the packer program....."),
            std::string::npos)
      << ReadWholeFile(dir / "MAIL00.ZIP");
}

TEST_F(PackArchiveTest, APackerInASystemDirectoryWithASpaceIsRunAsOneWord) {
  const std::string system = dir / "max system";
  std::filesystem::create_directory(system);
  std::filesystem::current_path(system);
  WriteWholeFile(system + "/RckMsgs.txt", "text\r\n");
  // Written by hand because the fixture's Script puts programs in the outer directory. It records
  // its second argument in the file named by its first, so the archive shows how the command line
  // was split.
  WriteWholeFile(system + "/pack", "#!/bin/sh\necho \"$2\" >> \"$1\"\n");
  chmod((system + "/pack").c_str(), 0755);
  AddPacker({"Pack", "pack", "MAIL.ZIP", "_%a_%f"});
  SetCallerPackerIndex(1);
  // MsgStats exists only in the outer directory, so this run must not try to pack it.
  gCapture.statsFileCreated = false;
  EXPECT_EQ(PackArchive(), 1);
  EXPECT_EQ(ReadWholeFile(system + "/MAIL00.ZIP"), "RckMsgs.txt\n");
}

TEST_F(PackArchiveTest, APackerThatCannotBeStartedEndsTheRun) {
  AddPacker({"Gone", "no-such-packer", "MAIL.ZIP", "_%a_%f"});
  SetCallerPackerIndex(1);
  // The sysop is told which program on standard error, when the console
  // is no terminal (as under ctest).
  const std::string toSysop = isatty(1) ? ""
                                        : std::string(
                                              "ruckpak: Error executing packer program: the packer program "
                                              "no-such-packer of Packer Gone is not on "
                                              "the PATH \\(.*\\) nor in the system directory\n");
  // The exit happens in a child process of the test. The log is a file on disk, so the lines the
  // child wrote can still be checked here afterwards. The expected message is a regular
  // expression, in which the bracketed part stands for whatever PATH holds.
  EXPECT_EXIT(PackArchive(), ::testing::ExitedWithCode(2), toSysop);
  EXPECT_TRUE(Logged('!', "Packer program error code: 2"));
  EXPECT_TRUE(Logged('!', "Error executing packer program"));
}

TEST_F(PackArchiveTest, TwoLinesPackingAtOnceGetArchivesOfTheirOwn) {
  ASSERT_TRUE(Installed({"zip", "unzip"}));
  // Slow enough that both lines choose a name while the other still packs.
  Script("slowzip", "sleep 0.5; exec zip \"$@\"");
  AddPacker({"Zip", "slowzip", "MAIL.ZIP", "_-q_-j_%a_%f"});
  SetCallerPackerIndex(1);
  // Without the statistics file each archive holds one name, which keeps the comparison of the
  // listings exact.
  gCapture.statsFileCreated = false;
  pid_t children[2];
  for (int line = 1; line <= 2; ++line) {
    const std::string text = Format("RckMsg%02d.txt", line);
    WriteWholeFile(dir / text, Format("Private mail of the caller on line %d\r\n", line));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each child changes only its own copy of the options and the configuration, so the two act
      // as separate lines sharing one directory.
      EditRunOptions([&](RunOptions& options) { options.taskNumber = static_cast<int16_t>(line); });
      EditSiteConfig([&](SiteConfig& site) { site.textFileName = text; });
      // Leaving by _exit skips the destructors and the fixture's teardown. A normal exit path
      // could remove the temporary directory while the other line is still packing in it.
      _exit(PackArchive() == 1 ? 0 : 1);
    }
    children[line - 1] = pid;
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Which line gets MAIL00 depends on timing, so both pairings are accepted below. What must not
  // happen is a shared archive or one line's mail in both.
  std::string first = CommandOutput("unzip -Z1 MAIL00.ZIP");
  std::string second = CommandOutput("unzip -Z1 MAIL01.ZIP");
  // Each archive holds exactly one line's mail.
  EXPECT_TRUE((first == "RckMsg01.txt\n" && second == "RckMsg02.txt\n") ||
              (first == "RckMsg02.txt\n" && second == "RckMsg01.txt\n"))
      << first << "/" << second;
}

// A QWK packet has one name on every line; each line packs its own packet
// in its own folder, and the archive is made and removed there.
TEST_F(PackArchiveTest, TwoLinesPackQwkPacketsOfOneNameInFoldersOfTheirOwn) {
  ASSERT_TRUE(Installed({"zip", "unzip"}));
  Script("slowzip", "sleep 0.5; exec zip \"$@\"");
  AddPacker({"Zip", "slowzip", "MAIL.ZIP", "_-q_-j_%a_%f", "_-sf_%a"});
  SetCallerPackerIndex(1);
  SetCallerMailFormat(kMailFormatQwk);
  EditSiteConfig([&](SiteConfig& site) { site.qwkId = "HARBOUR"; });
  gCapture.qwkPacketFiles = {"MESSAGES.DAT", "CONTROL.DAT"};
  pid_t children[2];
  for (int line = 1; line <= 2; ++line) {
    const std::string folder = Format("RkpkQwk.%03d", line);
    std::filesystem::create_directory(dir / folder);
    WriteWholeFile(dir / (folder + "/MESSAGES.DAT"), std::string(128, ' '));
    WriteWholeFile(dir / (folder + "/CONTROL.DAT"), Format("Line %d\r\n", line));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      EditRunOptions([&](RunOptions& options) { options.taskNumber = static_cast<int16_t>(line); });
      // The archive's path is known only inside the child that packed it, so it is checked here
      // and reported through the exit status.
      _exit(PackArchive() == 1 && ArchivePath() == folder + "/HARBOUR.QWK" ? 0 : 1);
    }
    children[line - 1] = pid;
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int line = 1; line <= 2; ++line) {
    const std::string packet = Format("RkpkQwk.%03d/HARBOUR.QWK", line);
    EXPECT_EQ(CommandOutput("unzip -Z1 " + packet), "MESSAGES.DAT\nCONTROL.DAT\n");
    // Both packets list the same file names, so only the content of CONTROL.DAT can tell whether
    // the lines were mixed up.
    EXPECT_EQ(CommandOutput("unzip -p " + packet + " CONTROL.DAT"), Format("Line %d\r\n", line));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "HARBOUR.QWK"));
  EXPECT_TRUE(Logged('#', "Packing up 3 messages using slowzip"));

  // In this process: packed, listed, pending, and discarded from its folder.
  EditRunOptions([&](RunOptions& options) { options.taskNumber = 1; });
  // The packet from the first child still stands in this folder. A QWK name does not step over it
  // as a MAIL name would, and stays HARBOUR.QWK.
  ASSERT_EQ(PackArchive(), 1);
  EXPECT_TRUE(ArchivePending());
  EXPECT_EQ(ArchiveName(), "HARBOUR.QWK");
  EXPECT_TRUE(PathExists(dir / "RkpkQwk.001/HARBOUR.QWK"));
  DiscardArchive();
  EXPECT_FALSE(PathExists(dir / "RkpkQwk.001/HARBOUR.QWK"));
  EXPECT_FALSE(AnyMarkLeft());
  SetArchiveFolder("");
}

// A QWK packet is packed with the Zip packer whatever the caller packs text
// with, and a packet that comes out in any other form is never offered: the
// caller is told, nothing is pending and no pointer moves.
TEST_F(PackArchiveTest, AQwkPacketIsAZipArchiveOrNothing) {
  ASSERT_TRUE(Installed({"zip", "unzip", "tar"}));
  // The caller's choice is Tar, entry 1, so a packet that comes out as ZIP shows that the choice
  // was passed over.
  AddPacker({"Tar", "tar", "MAIL.TAR", "_-cf_%a_%f", ""});
  AddPacker({"Zip", "zip", "MAIL.ZIP", "_-q_-j_%a_%f", ""});
  SetCallerPackerIndex(1);
  SetCallerMailFormat(kMailFormatQwk);
  EditSiteConfig([&](SiteConfig& site) { site.qwkId = "HARBOUR"; });
  gCapture.qwkPacketFiles = {"MESSAGES.DAT"};
  std::filesystem::create_directory(dir / "RkpkQwk.000");
  WriteWholeFile(dir / "RkpkQwk.000/MESSAGES.DAT", std::string(128, ' '));
  ASSERT_EQ(PackArchive(), 1);
  EXPECT_EQ(CommandOutput("unzip -Z1 RkpkQwk.000/HARBOUR.QWK"), "MESSAGES.DAT\n");
  EXPECT_TRUE(Logged('#', "Packing up 3 messages using zip"));
  EXPECT_EQ(CurrentCaller().packerIndex, 1) << "the text file's packer stays the caller's choice";
  // Removes the good packet, so that its absence after the second run says something about that
  // run alone.
  DiscardArchive();

  // Tar does its work without an error and leaves a file of the right name. The refusal therefore
  // rests on the form of the archive, not on the exit status.
  EditSiteConfig([&](SiteConfig& site) { site.qwkPackerName = "Tar"; });
  // Discarding has cleared the marks, so a fresh area is marked to show that the refusal clears it
  // too.
  gCapture.areaTable = {AreaEntry{}};
  gCapture.areaTable[0].updateLastread = 1;
  EXPECT_EQ(PackArchive(), 0);
  EXPECT_FALSE(ArchivePending());
  EXPECT_FALSE(PathExists(dir / "RkpkQwk.000/HARBOUR.QWK"));
  EXPECT_TRUE(Logged('!', "Packer Tar made no ZIP archive of the QWK packet"));
  EXPECT_FALSE(AnyMarkLeft());
  SetArchiveFolder("");
}

// A Blue Wave packet is a ZIP archive too, named by the board's day and the
// caller's packets delivered that day: one packed and not delivered leaves
// its name to the next.
TEST_F(PackArchiveTest, ABlueWavePacketIsNamedByTheDayAndTheDeliveredPackets) {
  ASSERT_TRUE(Installed({"zip", "unzip"}));
  AddPacker({"Tar", "tar", "MAIL.TAR", "_-cf_%a_%f", ""});
  AddPacker({"Zip", "zip", "MAIL.ZIP", "_-q_-j_%a_%f", ""});
  SetCallerPackerIndex(1);
  SetCallerMailFormat(kMailFormatBlueWave);
  EditSiteConfig([](SiteConfig& site) { site.qwkId = "HARBOUR"; });
  gCapture.qwkPacketFiles = {"HARBOUR.FTI", "HARBOUR.DAT", "HARBOUR.MIX", "HARBOUR.INF"};
  std::filesystem::create_directory(dir / "RkpkQwk.000");
  for (const std::string& file : gCapture.qwkPacketFiles) WriteWholeFile(dir / ("RkpkQwk.000/" + file), file);
  // The expected name is asked for before packing, and asking does not use it up: the first pack
  // below still gets this name.
  const BlueWavePacketName today = NextBlueWavePacketName(CalendarTime());
  ASSERT_EQ(PackArchive(), 1);
  EXPECT_EQ(ArchiveName(), today.name);
  EXPECT_EQ(ArchivePath(), "RkpkQwk.000/" + today.name);
  EXPECT_EQ(CommandOutput("unzip -Z1 " + ArchivePath()),
            "HARBOUR.FTI\nHARBOUR.DAT\nHARBOUR.MIX\nHARBOUR.INF\n");
  EXPECT_EQ(ArchivePacketDay(), today.day);
  DiscardArchive();
  ASSERT_EQ(PackArchive(), 1);
  EXPECT_EQ(ArchiveName(), today.name) << "nothing was delivered";
  EXPECT_EQ(CallerBlueWaveDay(), -1);
  DiscardArchive();
  // Only this note of a delivery moves the digit on. Packing and discarding above left the
  // caller's stored day at -1.
  NoteBlueWavePacketDelivered(today.day, today.digit);
  ASSERT_EQ(PackArchive(), 1);
  // The digit wraps within one character: after a delivered 0 the name ends in 1, and after a 9 it
  // ends in 0 again.
  EXPECT_EQ(ArchiveName().back(), static_cast<char>('0' + (today.digit + 1) % 10));

  EditSiteConfig([](SiteConfig& site) { site.qwkPackerName = "Tar"; });
  DiscardArchive();
  EXPECT_EQ(PackArchive(), 0);
  EXPECT_TRUE(Logged('!', "Packer Tar made no ZIP archive of the Blue Wave packet"));
  SetArchiveFolder("");
}

}  // namespace

namespace {

// A packet of 200 conferences is 203 files, packed by one run of the
// packer, in the order the capture wrote them.
TEST_F(PackArchiveTest, EveryFileOfAPacketGoesIntoOneRunOfThePacker) {
  ASSERT_TRUE(Installed({"zip", "unzip"}));
  // Each start of the packer adds one line to the runs file, so a packet split over several
  // command lines would show more than one. The exec hands zip's own exit status back to the door.
  Script("countzip", "echo run >> '" + dir / "runs" + "'; exec zip \"$@\"");
  AddPacker({"Zip", "countzip", "MAIL.ZIP", "_-q_-j_%a_%f"});
  SetCallerPackerIndex(1);
  SetCallerMailFormat(kMailFormatQwk);
  EditSiteConfig([&](SiteConfig& site) { site.qwkId = "HARBOUR"; });
  EditRunOptions([&](RunOptions& options) { options.taskNumber = 1; });
  // Three fixed files and 200 index files make the 203. The numbers are padded to three digits,
  // from 001.NDX to 200.NDX.
  std::vector<std::string> files = {"MESSAGES.DAT", "CONTROL.DAT", "DOOR.ID"};
  for (int conference = 1; conference <= 200; ++conference) files.push_back(Format("%03d.NDX", conference));
  gCapture.qwkPacketFiles = files;
  std::filesystem::create_directory(dir / "RkpkQwk.001");
  std::string listed;
  for (const std::string& file : files) {
    // Each file holds its own name, so reading back 117.NDX shows that content and name stayed
    // together. The expected listing is built in the same loop and therefore in the same order.
    WriteWholeFile(dir / ("RkpkQwk.001/" + file), file + "\r\n");
    listed += file + "\n";
  }
  ASSERT_EQ(PackArchive(), 1);
  EXPECT_EQ(ReadWholeFile(dir / "runs"), "run\n");
  EXPECT_EQ(CommandOutput("unzip -Z1 RkpkQwk.001/HARBOUR.QWK"), listed);
  EXPECT_EQ(CommandOutput("unzip -p RkpkQwk.001/HARBOUR.QWK 117.NDX"), "117.NDX\r\n");
  DiscardArchive();
  SetArchiveFolder("");
}

}  // namespace
