// Whole calls of the real program on sample hosts that show a fault: message
// numbers above 32767, header fields with a Ctrl-Z, a last line of 79
// characters, a configuration saved with CR line ends, a caller name with
// control characters, callers who registered again, and the sysop's delete
// while another line starts. What was delivered is checked in the files the
// packer was handed, the pointers, the caller file and the log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "callers/CallerFile.h"
#include "harness/Host.h"
#include "harness/Installed.h"
#include "harness/Program.h"
#include "harness/Receiver.h"
#include "harness/TempDir.h"
#include "platform/Text.h"
#include "samplehost/SampleHost.h"

namespace {

// Builds sample hosts in temporary directories, puts a fault into them, runs the real program
// there and checks what it left on disk. The fault is written after the host is built, since
// building writes its own messages, pointers, configuration and caller record. Local calls hand
// over all their keys at once and are judged by their result. Remote calls go prompt by prompt,
// because the test has to act at a chosen moment, such as while a child program runs. The packer
// script's copies in kept/ show what was packed, and the lastread pointers and download counts
// show whether the program took the mail as delivered.
const char kCallerName[] = "Sample Caller";

// A packer that keeps a copy of every file it is given (in kept/) and
// appends them to the archive, so a test sees exactly what was packed.
const char kKeepPacker[] =
    "#!/bin/sh\n"
    "archive=\"$1\"; shift\n"
    "stat -c '%a %n' \"$@\" >> modes\n"
    "mkdir -p kept && cp \"$@\" kept/ && cat \"$@\" >> \"$archive\"\n";

const char kConfig[] =
    "LogFile Ruckpak.log\n"
    "MaximumMessages 400\n"
    "Packer Keep keep.sh CAP.ARC _%a_%f\n"
    "Protos Zmodem sz _-q_%a_<&%p_>&%p\n";

// Gives one encoded record of kCallerRecordSize bytes, so joining several results makes a whole
// caller file in that order. The areas 1 to `areas` are all selected. A protocolIndex of 0 means
// the caller is asked for a protocol at the download.
std::string CallerRecordBytes(const std::string& name, unsigned areas, uint8_t protocolIndex = 1) {
  CallerConfigRecord record;
  PutFieldText(record.name.data(), record.name.size(), name);
  record.inUse = 1;
  record.packerIndex = 1;
  record.protocolIndex = protocolIndex;
  record.availableAreaCount = static_cast<uint16_t>(areas);
  record.callCount = 3;
  for (unsigned area = 1; area <= areas; ++area) SetAreaSelected(record, area, true);
  std::string bytes(kCallerRecordSize, '\0');
  EncodeCallerConfigRecord(record, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

// The result ends in a slash, so a file name can be appended to it directly, as in AreaDir(dir, 1)
// + "3.MSG".
std::string AreaDir(const TempDir& dir, int area) { return dir / ("areas/" + std::to_string(area) + "/"); }

// Removes the messages but leaves lastread.bbs in place, so a test can write its own message
// numbers and then set the pointer with WriteLastread.
void EmptyArea(const TempDir& dir, int area) {
  for (const auto& entry : std::filesystem::directory_iterator(AreaDir(dir, area))) {
    if (entry.path().extension() == ".MSG") std::filesystem::remove(entry.path());
  }
}

// The sample host with `areas` areas, the keeping packer, and the caller's
// record configured for all of them.
void BuildHostAt(const std::string& root, int areas, int16_t privilege = 5) {
  SampleHostOptions options;
  options.callerName = kCallerName;
  options.privilege = privilege;
  options.areas = areas;
  // Six messages numbered from 1 make 6 the pointer value after a full delivery, which later tests
  // compare with.
  options.messagesPerArea = 6;
  BuildSampleHost(root, options);
  // These files are written after BuildSampleHost, so the configuration here replaces whatever the
  // builder left under that name. The script also needs its execute bit, as the program starts it
  // by name.
  WriteWholeFile(root + "/Ruckpak.cfg", kConfig);
  WriteWholeFile(root + "/keep.sh", kKeepPacker);
  chmod((root + "/keep.sh").c_str(), 0755);
  WriteWholeFile(root + "/Ruckpak.usr", CallerRecordBytes(kCallerName, static_cast<unsigned>(areas)));
}

void BuildHost(const TempDir& dir, int areas, int16_t privilege = 5) {
  BuildHostAt(dir.path, areas, privilege);
}

// The whole call is typed ahead, so `keys` must match the prompts in order. One prompt more or
// less would shift every later answer to the wrong question. The run gets 120 seconds.
ProgramRun RunLocal(const TempDir& dir, const std::string& keys, const std::vector<std::string>& more = {}) {
  return RunProgram(LocalCallOptions(dir, more), keys, 120000);
}

// Banner pause, scan, download.
const std::string kTakeTheMail = "\r\ry\r";

// Stored text ends with a NUL. It is appended as a one-character string because a "\0" literal
// would be taken as an empty C string and add nothing. The default text ends in a carriage return;
// a test of the last line passes text without one.
SampleMessage Message(const std::string& subject, const std::string& text = "Some text.\r") {
  SampleMessage m;
  m.from = "Sender Name";
  m.to = "All";
  m.subject = subject;
  m.text = text + std::string(1, '\0');
  return m;
}

// The numbers lie on both sides of 32767, the largest signed 16-bit value, and go up to 65535, the
// largest unsigned one. Read as signed, 40000 would become -25536 and seem older than the pointer.
TEST(HostFaults, MessageNumbersAboveThirtyTwoThousandAreDelivered) {
  TempDir dir;
  BuildHost(dir, 1);
  EmptyArea(dir, 1);
  for (unsigned number : {32766u, 32767u, 32768u, 40000u, 65535u}) {
    WriteStoredMessage(AreaDir(dir, 1), number, Message("Number " + std::to_string(number)));
  }
  // The pointer stands on 32766, so that message counts as read and four of the five are left to
  // deliver.
  WriteLastread(AreaDir(dir, 1), kSampleLastreadIndex, 32766);
  ProgramRun run = RunLocal(dir, kTakeTheMail);
  ASSERT_EQ(run.exitCode, 0) << run.output;

  const std::string text = ReadWholeFile(dir / "kept/RckMsgs.txt");
  for (const char* header : {"MESSAGE #:   32767  of 65535\r\n", "MESSAGE #:   32768  of 65535\r\n",
                             "MESSAGE #:   40000  of 65535\r\n", "MESSAGE #:   65535  of 65535\r\n"}) {
    EXPECT_NE(text.find(header), std::string::npos) << header;
  }
  EXPECT_NE(text.find(" ---> 4 Total messages were captured <---"), std::string::npos);
  const std::string stats = ReadWholeFile(dir / "kept/MsgStats");
  // The third number is the distance between the first two, 65535 - 32766 = 32769, which itself
  // does not fit a signed 16-bit value. The last is the count of captured messages, which is 4
  // because most numbers in that range have no file.
  EXPECT_NE(stats.find(" 32766    65535   32769    0004\r\n"), std::string::npos) << stats;
  EXPECT_NE(stats.find("\r\n40000   Sender Name"), std::string::npos) << stats;
  EXPECT_NE(stats.find("\r\n65535   Sender Name"), std::string::npos) << stats;
  EXPECT_EQ(SampleCallerLastread(dir, 1), 65535);
}

// Ctrl-Z is the old DOS end-of-file mark, so a reader or writer in text mode could stop at it and
// lose the rest of the statistics. Message 3 has it in the subject and message 4 in the sender,
// with ordinary messages after them to show that the list goes on. In the literals the letter
// after \x1A is no hexadecimal digit, so the escape ends where it should.
TEST(HostFaults, ACtrlZInAHeaderFieldCutsNothingOff) {
  TempDir dir;
  BuildHost(dir, 1);
  EmptyArea(dir, 1);
  for (unsigned number = 2; number <= 6; ++number) {
    SampleMessage m = Message(number == 3 ? "Cut\x1Ahere" : "Subject " + std::to_string(number));
    if (number == 4) m.from = "Ctrl\x1AZ Sender";
    WriteStoredMessage(AreaDir(dir, 1), number, m);
  }
  WriteLastread(AreaDir(dir, 1), kSampleLastreadIndex, 1);
  ProgramRun run = RunLocal(dir, kTakeTheMail);
  ASSERT_EQ(run.exitCode, 0) << run.output;

  const std::string stats = ReadWholeFile(dir / "kept/MsgStats");
  const std::string from = PadRight("Sender Name", 36) + "  ";
  // Each summary line holds the number padded to 8 columns, the sender padded to 36, two spaces
  // and the subject. The Ctrl-Z counts as one ordinary character in the padding.
  const std::string summary = "2       " + from + "Subject 2\r\n" + "3       " + from + "Cut\x1Ahere\r\n" +
                              "4       " + PadRight("Ctrl\x1AZ Sender", 36) + "  Subject 4\r\n" + "5       " +
                              from + "Subject 5\r\n" + "6       " + from + "Subject 6\r\n";
  ASSERT_GE(stats.size(), summary.size());
  // Comparing the very end of the file also proves that nothing follows message 6 and that no line
  // is missing in between.
  EXPECT_EQ(stats.substr(stats.size() - summary.size()), summary) << stats;
}

TEST(HostFaults, AMessageCutShortIsPassedOverAndLoggedOnce) {
  TempDir dir;
  BuildHost(dir, 1);
  EmptyArea(dir, 1);
  for (unsigned number = 2; number <= 6; ++number) {
    WriteStoredMessage(AreaDir(dir, 1), number, Message("Subject " + std::to_string(number)));
  }
  // This replaces the valid message 3 with 100 bytes of filler, too few for a whole message, while
  // 2 and 4 to 6 stay intact around it.
  WriteWholeFile(AreaDir(dir, 1) + "3.MSG", std::string(100, 'x'));
  WriteLastread(AreaDir(dir, 1), kSampleLastreadIndex, 1);
  // A scan whose download is declined; [R] sets the start to 2, which
  // discards that archive; a second scan is taken. The damaged file is
  // logged once in the run.
  ProgramRun run = RunLocal(dir, "\r\rn\rr\r1\r2\r\r\ry\r");
  ASSERT_EQ(run.exitCode, 0) << run.output;

  const std::string text = ReadWholeFile(dir / "kept/RckMsgs.txt");
  for (unsigned number : {4u, 5u, 6u}) {
    EXPECT_NE(text.find("MESSAGE #:   " + std::to_string(number) + "  of 6\r\n"), std::string::npos)
        << number;
  }
  EXPECT_EQ(text.find("MESSAGE #:   3 "), std::string::npos);
  // The pointer still reaches 6: a damaged message in the middle neither stops the scan nor holds
  // the pointer back.
  EXPECT_EQ(SampleCallerLastread(dir, 1), 6);
  const std::string log = ReadWholeFile(dir / "Ruckpak.log");
  const std::string line = "Message " + AreaDir(dir, 1) + "3.MSG passed over: it is cut short\r\n";
  const size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos) << log;
  // Searching again from one past the first hit shows that the line was logged once although two
  // scans met the file. If the first search found nothing, first + 1 wraps round to 0 and this
  // check passes, leaving the failure to the check above.
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
}

// The last line is exactly 79 characters long and is followed by the NUL with no carriage return
// between them. Counting the NUL as an 80th character would wrap the line, so the test expects it
// whole, followed by the line end and the line with a single space.
TEST(HostFaults, ALastLineOfSeventyNineCharactersBeforeTheNulIsNotWrapped) {
  TempDir dir;
  BuildHost(dir, 1);
  EmptyArea(dir, 1);
  std::string line79;
  while (line79.size() < 79) line79 += "word ";
  // Sixteen times "word " makes 80 characters; cutting to 79 drops the final space, so the line
  // ends in a letter. A trailing space could be trimmed and would blur the result, hence the check
  // that follows.
  line79.resize(79);
  ASSERT_NE(line79.back(), ' ');
  WriteStoredMessage(AreaDir(dir, 1), 2, Message("Long", "First line.\r" + line79));
  WriteLastread(AreaDir(dir, 1), kSampleLastreadIndex, 1);
  ProgramRun run = RunLocal(dir, kTakeTheMail);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string text = ReadWholeFile(dir / "kept/RckMsgs.txt");
  EXPECT_NE(text.find("\r\nFirst line.\r\n" + line79 + "\r\n \r\n"), std::string::npos) << text;
}

// With bare carriage returns, a reader that splits at line feeds alone would see the whole
// configuration as one line and lose the packer and protocol tables. The same call is run with all
// three line ends and must give the same result.
TEST(HostFaults, AConfigurationWithCarriageReturnLineEndsKeepsItsTables) {
  for (const char* lineEnd : {"\r", "\r\n", "\n"}) {
    SCOPED_TRACE(testing::PrintToString(lineEnd));
    TempDir dir;
    BuildHost(dir, 2);
    std::string config = kConfig;
    std::string converted;
    // Only the line feeds are replaced and other characters are copied as they are, so the three
    // files differ in nothing but their line ends.
    for (char c : config) converted += c == '\n' ? std::string(lineEnd) : std::string(1, c);
    WriteWholeFile(dir / "Ruckpak.cfg", converted);
    ProgramRun run = RunLocal(dir, kTakeTheMail);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The stored packer and protocol still fit: no reconfiguration, and the
    // mail went out with the configured packer.
    std::vector<CallerConfigRecord> callers = ReadCallerRecords(dir / "Ruckpak.usr");
    ASSERT_EQ(callers.size(), 1u);
    EXPECT_EQ(callers[0].downloadCount, 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "kept/RckMsgs.txt"));
    EXPECT_NE(ReadWholeFile(dir / "Ruckpak.log").find("Packing up"), std::string::npos);
  }
}

TEST(HostFaults, ControlCharactersOfACallerNameReachTheLogAsQuestionMarks) {
  TempDir dir;
  BuildHost(dir, 1);
  SampleCaller caller;
  caller.name = "Mal\x1B[2J\r\n+ Forged";
  caller.lastreadIndex = kSampleLastreadIndex;
  WriteLastUserFile(dir / "Lastuser.bbs", caller);
  ProgramRun run = RunLocal(dir, "\r");
  const std::string log = ReadWholeFile(dir / "Ruckpak.log");
  EXPECT_NE(log.find("Ruckpak  New User: Mal?[2J??+ Forged logging on\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1B'), std::string::npos);
  EXPECT_EQ(log.find("\r\n+ Forged"), std::string::npos);
}

TEST(HostFaults, ANewCallerWhoConfiguresAgainKeepsTheAreas) {
  TempDir dir;
  BuildHost(dir, 4);
  // Without a caller file the caller is new, and the program leads through the configuration
  // before it shows the menu.
  std::filesystem::remove(dir / "Ruckpak.usr");
  // Banner, areas 1 and 3, packer, protocol; then [C] again keeping the
  // areas with ENTER, packer, protocol, and quit.
  ProgramRun run = RunLocal(dir, "\r1 3\r1\r1\rc\r\r1\r1\rq\r");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<CallerConfigRecord> callers = ReadCallerRecords(dir / "Ruckpak.usr");
  ASSERT_EQ(callers.size(), 1u);
  for (unsigned area = 1; area <= 4; ++area) {
    // Checks both sides: areas 1 and 3 are still selected, and 2 and 4 were not added when ENTER
    // kept the list.
    EXPECT_EQ(IsAreaSelected(callers[0], area), area == 1 || area == 3) << area;
  }
}

TEST(HostFaults, ZeroAtTheProtocolPromptOfAnAlwaysAskCallerSendsWithTheFirst) {
  TempDir dir;
  BuildHost(dir, 1);
  WriteWholeFile(dir / "Ruckpak.usr", CallerRecordBytes(kCallerName, 1, 0));
  const uint16_t before = SampleCallerLastread(dir, 1);
  // Banner, scan, protocol 0, download.
  ProgramRun run = RunLocal(dir, "\r\r0\ry\r");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<CallerConfigRecord> callers = ReadCallerRecords(dir / "Ruckpak.usr");
  ASSERT_EQ(callers.size(), 1u);
  EXPECT_EQ(callers[0].downloadCount, 1);
  // The choice made for this download must not be saved over the caller's setting.
  EXPECT_EQ(callers[0].protocolIndex, 0);  // still "always ask"
  EXPECT_EQ(SampleCallerLastread(dir, 1), 6);
  // Guards the check above: had the pointer been at 6 from the start, finding it there would not
  // prove a delivery.
  EXPECT_NE(before, 6);
}

// The host's caller file holds "Again Caller" twice, first deleted and then live, and "Gone
// Caller" only as deleted. Kill may free a record only if no live entry has its name; stopping at
// the first match would free the record of a caller who is still registered.
TEST(HostFaults, KillKeepsACallerWhoRegisteredAgain) {
  TempDir dir;
  BuildHost(dir, 1, 10);
  SampleCaller sysop;
  sysop.name = kCallerName;
  sysop.privilege = 10;
  SampleCaller old;
  old.name = "Again Caller";
  old.deleted = true;
  SampleCaller again = old;
  again.deleted = false;
  SampleCaller gone;
  gone.name = "Gone Caller";
  gone.deleted = true;
  WriteHostCallerFile(dir / "User.bbs", {sysop, old, again, gone});
  WriteWholeFile(dir / "Ruckpak.usr", CallerRecordBytes(kCallerName, 1) +
                                          CallerRecordBytes("Again Caller", 1) +
                                          CallerRecordBytes("Gone Caller", 1));
  // Banner, sysop menu, kill, yes, quit twice.
  ProgramRun run = RunLocal(dir, "\ru\rk\ry\rq\rq\r");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<CallerConfigRecord> callers = ReadCallerRecords(dir / "Ruckpak.usr");
  // Freeing a record clears its inUse mark and leaves it in the file, so there are still three
  // records and the later ones keep their places.
  ASSERT_EQ(callers.size(), 3u);
  EXPECT_EQ(callers[1].inUse, 1);
  EXPECT_EQ(CallerName(callers[1]), "Again Caller");
  EXPECT_EQ(callers[2].inUse, 0);
  EXPECT_NE(ReadWholeFile(dir / "Ruckpak.log").find("A sysop has deleted 1 users from config file"),
            std::string::npos);
}

// The sysop types a name to delete while a caller logs on at another line:
// the delete looks at the other lines again right before the record is freed.
TEST(HostFaults, DeleteRefusesWhenAnotherLineStartedWhileTheNameWasTyped) {
  TempDir dir;
  BuildHost(dir, 1, 10);
  WriteWholeFile(dir / "Ruckpak.usr",
                 CallerRecordBytes(kCallerName, 1) + CallerRecordBytes("Victim Caller", 1));
  ProgramRun run;
  ASSERT_TRUE(StartProgram(RemoteCallOptions(dir), run));
  ASSERT_TRUE(WaitForText(run, "[Press a Key]", 20000, true)) << run.output;
  SendLine(run, " ");
  ASSERT_TRUE(WaitForText(run, "--> ", 20000, true)) << run.lineOutput;
  // The output length is noted before the answer is sent, so the wait below looks at new text
  // only. An earlier "--> " prompt would otherwise satisfy it at once.
  size_t at = run.lineOutput.size();
  SendLine(run, "u\r");
  ASSERT_TRUE(WaitForText(run, "Choice --> ", 20000, true, at)) << run.lineOutput;
  at = run.lineOutput.size();
  SendLine(run, "d\r");
  ASSERT_TRUE(WaitForText(run, "Enter user's name ---> ", 20000, true, at)) << run.lineOutput;
  // Line 1 starts meanwhile.
  WriteWholeFile(dir / "RkpkAct.001", "");
  at = run.lineOutput.size();
  SendLine(run, "Victim Caller\r");
  EXPECT_TRUE(
      WaitForText(run, "Sorry, but someone else is using Ruckpak currently. Try later!", 20000, true, at))
      << run.lineOutput.substr(at);
  HangUp(run);
  WaitExit(run, 30000);
  std::vector<CallerConfigRecord> callers = ReadCallerRecords(dir / "Ruckpak.usr");
  ASSERT_EQ(callers.size(), 2u);
  EXPECT_EQ(callers[1].inUse, 1);
  EXPECT_EQ(CallerName(callers[1]), "Victim Caller");
  // The refusal has to come before the log entry as well as before the record is changed.
  EXPECT_EQ(ReadWholeFile(dir / "Ruckpak.log").find("Sysop is deleting user"), std::string::npos);
}

// The host's system directory (built at disk/, kept at host/) on a small
// file system of its own: a tmpfs mounted over disk/ in a mount namespace of
// the run's own, filled up to `freeBytes` before the program starts. What the
// run left is copied back to after/.
bool UnshareWorks() {
  // Tries the real thing, since a kernel or container may forbid user namespaces. The mount is
  // made in a namespace of its own, so the machine's /mnt is not affected and nothing needs to be
  // unmounted.
  return std::system("unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs /mnt' >/dev/null 2>&1") == 0;
}

// The host is built at disk/ because its files hold paths below the place where it was built. It
// is then moved to host/, and OnFullDisk copies it back onto the small file system at disk/, where
// those paths are right again.
void MakeDiskHost(const TempDir& dir, bool knownCaller) {
  BuildHostAt(dir / "disk", 1);
  if (!knownCaller) std::filesystem::remove(dir / "disk/Ruckpak.usr");
  std::filesystem::copy(dir / "disk", dir / "host", std::filesystem::copy_options::recursive);
  std::filesystem::remove_all(dir / "disk");
}

ProgramOptions OnFullDisk(const TempDir& dir, long freeBytes, const std::vector<std::string>& args) {
  std::filesystem::create_directories(dir / "disk");
  std::filesystem::create_directories(dir / "after");
  // The script gets disk/, host/ and the free bytes as $1 to $3; after shift 3 the rest is the
  // program with its arguments. The filler grows until the file system is full and is then cut by
  // the free bytes. It is deleted before the copy back, so it does not land in after/. OLDPWD is
  // the test directory, left by the one cd. Exit codes 99 and 98 tell a failed mount or copy from
  // the program's own code.
  const std::string script =
      "mount -t tmpfs -o size=2m tmpfs \"$1\" || exit 99\n"
      "cp -a \"$2\"/. \"$1\"/ && cd \"$1\" || exit 98\n"
      "cat /dev/zero > fill 2>/dev/null\n"
      "[ \"$3\" -gt 0 ] && truncate -s -\"$3\" fill\n"
      "shift 3\n"
      "\"$@\"\n"
      "code=$?\n"
      "rm -f fill; cp -a . \"$OLDPWD\"/after/ 2>/dev/null\n"
      "exit $code\n";
  ProgramOptions options;
  options.binary = "/usr/bin/unshare";
  // The "sh" after the script becomes its $0; without it disk/ would be taken as $0 and the other
  // arguments would move up by one.
  options.args = {
      "-rm", "sh", "-c", script, "sh", dir / "disk", dir / "host", std::to_string(freeBytes), RUCKPAK_BINARY};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.cwd = dir.path;
  options.env = {"ASAN_OPTIONS=detect_leaks=0"};
  return options;
}

// Alike for the text file and the QWK and Blue Wave packets: the caller is
// told which file could not be written and why, the call goes back to the
// menu, and nothing moves.
TEST(HostFaults, AFullDiskDuringTheCaptureIsAFailureThatMovesNoPointer) {
  ASSERT_TRUE(UnshareWorks())
      << "a full disk is made as a small tmpfs in a mount namespace of the test's own "
         "(unshare -rm), and this machine refuses one";
  struct Case {
    uint8_t format;
    const char* file;  // the start of the name the caller is told
  };
  for (const Case& c : {Case{kMailFormatText, "RckMsgs.txt"}, Case{kMailFormatQwk, "RkpkQwk.000/"},
                        Case{kMailFormatBlueWave, "RkpkQwk.000/HARBOUR."}}) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    MakeDiskHost(dir, true);
    if (c.format != kMailFormatText) {
      // The text is appended, so the log, packer and protocol settings remain. The id appears in
      // capitals in the Blue Wave file name expected above.
      std::ofstream(dir / "host/Ruckpak.cfg", std::ios::app) << "QwkId Harbour\n";
      std::string record = ReadWholeFile(dir / "host/Ruckpak.usr");
      // Byte 354 of the encoded record holds the mail format. It is patched here because
      // CallerRecordBytes takes no format, and the file has a single record, so the offset counts
      // from its start.
      record[354] = static_cast<char>(c.format);
      WriteWholeFile(dir / "host/Ruckpak.usr", record);
    }
    // Room for the log's first block and one of the captured text.
    ProgramOptions options = OnFullDisk(dir, 8192, {"/H5", "/B38400"});
    options.line = LineType::Socket;
    ProgramRun run;
    ASSERT_TRUE(StartProgram(options, run));
    ASSERT_TRUE(WaitForText(run, "[Press a Key]", 20000, true)) << run.output;
    SendLine(run, " ");
    ASSERT_TRUE(WaitForText(run, "--> ", 20000, true)) << run.lineOutput;
    size_t at = run.lineOutput.size();
    SendLine(run, "\r");
    EXPECT_TRUE(
        WaitForText(run, std::string("Sorry, capturing your messages failed: ") + c.file, 20000, true, at))
        << run.lineOutput.substr(at);
    EXPECT_TRUE(WaitForText(run, " could not be written (No space left on device).\r\n", 20000, true, at))
        << run.lineOutput.substr(at);
    ASSERT_TRUE(WaitForText(run, "--> ", 20000, true, at)) << run.lineOutput.substr(at);
    SendLine(run, "q\r");
    EXPECT_EQ(WaitExit(run, 30000), 0) << run.output;
    // A failed capture must not be reported to the caller as an empty one.
    EXPECT_EQ(run.lineOutput.find(" No new msgs!", at), std::string::npos) << run.lineOutput.substr(at);

    const std::string log = ReadWholeFile(dir / "after/Ruckpak.log");
    EXPECT_NE(log.find(std::string("Capture failed: ") + c.file), std::string::npos) << log;
    EXPECT_NE(log.find(" could not be written (No space left on device)"), std::string::npos) << log;
    EXPECT_EQ(log.find("Packing up"), std::string::npos) << log;
    // host/ still has the pointers from before the run, because the program worked on the copy, so
    // comparing the two shows whether any pointer moved.
    const std::string before = ReadWholeFile(dir / "host/areas/1/lastread.bbs");
    EXPECT_EQ(ReadWholeFile(dir / "after/areas/1/lastread.bbs"), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "after/RckMsgs.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "after/RkpkQwk.000"));
  }
}

TEST(HostFaults, WithNoSpaceAtAllWhatCouldNotBeWrittenIsSaidOnTheConsoleAndStandardError) {
  ASSERT_TRUE(UnshareWorks())
      << "a full disk is made as a small tmpfs in a mount namespace of the test's own "
         "(unshare -rm), and this machine refuses one";
  TempDir dir;
  MakeDiskHost(dir, false);  // a new caller, whose record cannot be saved
  // With 0 free bytes the script skips the truncate and the filler takes all the space, so even
  // the first log line fails. The lost lines are looked for in run.output, which gathers standard
  // output and standard error.
  ProgramRun run = RunProgram(OnFullDisk(dir, 0, {"/L"}), "\r", 60000);
  EXPECT_NE(run.output.find("Error opening log file!"), std::string::npos) << run.output;
  for (const char* lost :
       {"Not written to the log Ruckpak.log: + ", "Ruckpak  Begin, v1.00\n",
        "Not written to the log Ruckpak.log: ! ", "Ruckpak  Error updating User Config file\n"}) {
    EXPECT_NE(run.output.find(lost), std::string::npos) << lost << "\n" << run.output;
  }
  // Once on the console (standard output here) and once on standard error.
  size_t seen = 0;
  // Stepping one character past each hit lets the next search find the following one; the loop
  // ends when nothing more is found.
  for (size_t at = 0; (at = run.output.find("Error updating User Config file", at)) != std::string::npos;
       ++at)
    ++seen;
  EXPECT_EQ(seen, 2u) << run.output;
}

// A program that hangs: it ignores SIGTERM and keeps sleeping, and notes
// its process number first.
const char kHangingProgram[] =
    "#!/bin/sh\n"
    "echo $$ > hung.pid\n"
    "trap '' TERM\n"
    "while :; do sleep 1; done\n";

// An empty hung.pid gives false, so a program that never started does not pass as one that was
// ended. A zombie still answers kill(pid, 0), so its state in /proc, the Z after the name in
// brackets, counts as gone too.
bool ProcessGone(const TempDir& dir) {
  const std::string text = ReadWholeFile(dir / "hung.pid");
  if (text.empty()) return false;
  const pid_t pid = static_cast<pid_t>(std::stol(text));
  return kill(pid, 0) != 0 ||
         ReadWholeFile("/proc/" + std::to_string(pid) + "/stat").find(") Z") != std::string::npos;
}

ProgramRun StartRemote(const TempDir& dir) {
  ProgramRun run;
  // EXPECT is used because the fatal ASSERT macros work only in functions that return void.
  EXPECT_TRUE(StartProgram(RemoteCallOptions(dir), run));
  return run;
}

// Banner and scan: the packer starts.
void ReachThePacker(ProgramRun& run) {
  // A failed ASSERT leaves this function but not the test that called it, which is why callers
  // wrap the call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(WaitForText(run, "[Press a Key]", 20000, true)) << run.output;
  SendLine(run, " ");
  ASSERT_TRUE(WaitForText(run, "--> ", 20000, true)) << run.lineOutput;
  SendLine(run, "\r");
  ASSERT_TRUE(WaitForText(run, "Please wait while I call the packer program", 30000, true)) << run.lineOutput;
}

TEST(HostFaults, AHangingPackerIsEndedWhenTheCallerHangsUp) {
  TempDir dir;
  BuildHost(dir, 1);
  WriteWholeFile(dir / "hang.sh", kHangingProgram);
  chmod((dir / "hang.sh").c_str(), 0755);
  WriteWholeFile(
      dir / "Ruckpak.cfg",
      "LogFile Ruckpak.log\nPacker Hang hang.sh CAP.ARC _%a_%f\nProtos Zmodem sz _-q_%a_<&%p_>&%p\n");
  const std::string before = ReadWholeFile(dir / "areas/1/lastread.bbs");
  ProgramRun run = StartRemote(dir);
  ASSERT_NO_FATAL_FAILURE(ReachThePacker(run));
  // Waits until the script has written its process number, so the hang-up meets a packer that is
  // running and already ignores, or is about to ignore, SIGTERM. The loop gives up after 10
  // seconds, and ProcessGone then fails on the empty file.
  for (int64_t end = HarnessNowMs() + 10000;
       ReadWholeFile(dir / "hung.pid").empty() && HarnessNowMs() < end;) {
    PumpOutput(run, 50);
  }
  HangUp(run);
  const int64_t hungUpAt = HarnessNowMs();
  WaitExit(run, 30000);
  EXPECT_FALSE(run.killed) << run.output;
  // The stop grace and the end of the call; before, the packer ran on for ever.
  EXPECT_LT(HarnessNowMs() - hungUpAt, 20000);
  EXPECT_TRUE(ProcessGone(dir));
  const std::string log = ReadWholeFile(dir / "Ruckpak.log");
  EXPECT_NE(log.find("Packer program error code: -1"), std::string::npos) << log;
  EXPECT_EQ(ReadWholeFile(dir / "areas/1/lastread.bbs"), before);
  EXPECT_FALSE(std::filesystem::exists(dir / "CAP00.ARC"));
}

TEST(HostFaults, AHangingTransferIsEndedWhenTheRunIsToldToEnd) {
  TempDir dir;
  BuildHost(dir, 1);
  WriteWholeFile(dir / "hang.sh", kHangingProgram);
  chmod((dir / "hang.sh").c_str(), 0755);
  WriteWholeFile(dir / "Ruckpak.cfg", std::string(kConfig) + "Protos Hang hang.sh _%a\n");
  // Protocol 2 is the Hang line appended just above; the packer is still the normal one, so the
  // call gets as far as the transfer.
  WriteWholeFile(dir / "Ruckpak.usr", CallerRecordBytes(kCallerName, 1, 2));
  const std::string before = ReadWholeFile(dir / "areas/1/lastread.bbs");
  ProgramRun run = StartRemote(dir);
  ASSERT_NO_FATAL_FAILURE(ReachThePacker(run));
  ASSERT_TRUE(WaitForText(run, "Are you sure you want to download it? [y,N] -> ", 30000, true))
      << run.lineOutput;
  SendLine(run, "y\r");
  for (int64_t end = HarnessNowMs() + 10000;
       ReadWholeFile(dir / "hung.pid").empty() && HarnessNowMs() < end;) {
    PumpOutput(run, 50);
  }
  ASSERT_FALSE(ReadWholeFile(dir / "hung.pid").empty());
  // The signal goes to the program alone. The hanging child ignores SIGTERM in any case, so it can
  // only be gone afterwards if the program ended it with something stronger.
  kill(run.pid, SIGTERM);
  const int64_t toldAt = HarnessNowMs();
  WaitExit(run, 30000);
  EXPECT_FALSE(run.killed) << run.output;
  EXPECT_LT(HarnessNowMs() - toldAt, 20000);
  EXPECT_TRUE(ProcessGone(dir));
  EXPECT_NE(ReadWholeFile(dir / "Ruckpak.log").find("Error code from xfer program"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(dir / "areas/1/lastread.bbs"), before);
  std::vector<CallerConfigRecord> callers = ReadCallerRecords(dir / "Ruckpak.usr");
  ASSERT_EQ(callers.size(), 1u);
  EXPECT_EQ(callers[0].downloadCount, 0);
}

// The caller's rz already holds a file of the archive's name and skips it;
// sz still exits 0. The transfer has failed: nothing is counted and no
// pointer moves.
TEST(HostFaults, AFileTheCallersReceiverSkippedIsNotDelivered) {
  ASSERT_TRUE(Installed({"sz", "rz"}));
  TempDir dir;
  TempDir received;
  BuildHost(dir, 1);
  // The content differs from any real archive, so the comparison at the end shows whether the
  // caller's file was overwritten.
  WriteWholeFile(received / "CAP00.ARC", "the archive of an earlier call");
  const std::string before = ReadWholeFile(dir / "areas/1/lastread.bbs");
  ProgramRun run = StartRemote(dir);
  ASSERT_NO_FATAL_FAILURE(ReachThePacker(run));
  ASSERT_TRUE(WaitForText(run, "Are you sure you want to download it? [y,N] -> ", 30000, true))
      << run.lineOutput;
  SendLine(run, "y\r");
  ASSERT_TRUE(WaitForText(run, "Prepare to download CAP00.ARC", 30000, true)) << run.lineOutput;
  // The caller's rz, which keeps the file it has.
  const size_t at = run.lineOutput.size();
  ReceiveOptions receive;
  receive.overwrite = false;
  // ReceiveDownload reads the line itself, so the bytes it hears are added to lineOutput;
  // otherwise program text that arrives during the transfer would be missing from the later waits.
  receive.heard = [&run](const std::string& bytes) { run.lineOutput += bytes; };
  const int rzStatus = ReceiveDownload(run.peerFd, received.path, receive);
  EXPECT_TRUE(WIFEXITED(rzStatus)) << "rz did not end";
  EXPECT_TRUE(WaitForText(run, "The download did not complete.", 30000, true, at))
      << run.lineOutput.substr(at);
  ASSERT_TRUE(WaitForText(run, "--> ", 30000, true, at)) << run.lineOutput.substr(at);
  SendLine(run, "q\r");
  EXPECT_EQ(WaitExit(run, 30000), 0) << run.output;
  EXPECT_EQ(ReadWholeFile(received / "CAP00.ARC"), "the archive of an earlier call");
  EXPECT_NE(run.output.find("sz: skipped: CAP00.ARC"), std::string::npos)
      << run.output;  // passed on to the console
  EXPECT_NE(ReadWholeFile(dir / "Ruckpak.log").find("Transfer of CAP00.ARC skipped by the caller's receiver"),
            std::string::npos);
  EXPECT_EQ(ReadWholeFile(dir / "areas/1/lastread.bbs"), before);
  std::vector<CallerConfigRecord> callers = ReadCallerRecords(dir / "Ruckpak.usr");
  ASSERT_EQ(callers.size(), 1u);
  EXPECT_EQ(callers[0].downloadCount, 0);
}

TEST(HostFaults, AnAreaDirectoryInAnotherLetterCaseIsFound) {
  TempDir dir;
  BuildHost(dir, 1);
  EmptyArea(dir, 1);
  for (unsigned number = 2; number <= 4; ++number)
    WriteStoredMessage(AreaDir(dir, 1), number, Message("Cased"));
  WriteLastread(AreaDir(dir, 1), kSampleLastreadIndex, 1);
  // AREA.DAT names .../areas/1/; on disk it is .../Areas/1/.
  std::filesystem::rename(dir / "areas", dir / "Areas");
  ProgramRun run = RunLocal(dir, kTakeTheMail);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string text = ReadWholeFile(dir / "kept/RckMsgs.txt");
  EXPECT_NE(text.find("MESSAGE #:   4  of 4\r\n"), std::string::npos) << text;
  // The pointer file is read directly under its new path. It holds one 16-bit little-endian number
  // per user, so the caller's entry starts at twice the index, and the size check makes sure both
  // its bytes are there.
  const std::string pointers = ReadWholeFile(dir / "Areas/1/lastread.bbs");
  ASSERT_GE(pointers.size(), 2u * kSampleLastreadIndex + 2);
  EXPECT_EQ(GetLe16(reinterpret_cast<const uint8_t*>(pointers.data()) + 2 * kSampleLastreadIndex), 4);
  // Nor may the program create a second directory in the spelling that AREA.DAT uses.
  EXPECT_FALSE(std::filesystem::exists(dir / "areas"));
}

TEST(HostFaults, WorkFilesArePrivateAndNoLinkInTheirPlaceIsFollowed) {
  TempDir dir;
  TempDir outside;
  BuildHost(dir, 1);
  WriteWholeFile(outside / "victim", "keep");
  // The two links cover two cases: opening the dangling one for creation would make a new file
  // outside the host, and opening the other would truncate or overwrite the file it points to.
  std::filesystem::create_symlink(outside / "stolen.txt", dir / "RckMsgs.txt");  // dangling
  std::filesystem::create_symlink(outside / "victim", dir / "MsgStats");
  ProgramRun run = RunLocal(dir, kTakeTheMail, {"/N"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(std::filesystem::exists(outside / "stolen.txt"));
  EXPECT_EQ(ReadWholeFile(outside / "victim"), "keep");
  // What the packer was handed, and the archive it made.
  EXPECT_EQ(ReadWholeFile(dir / "modes"), "600 RckMsgs.txt\n600 MsgStats\n");
  struct stat archive;
  ASSERT_EQ(stat((dir / "CAP00.ARC").c_str(), &archive), 0);
  // The script creates or extends the archive with a plain redirection, which under a umask of 022
  // would give a new file mode 0644, so the mode is checked separately from those of the work
  // files.
  EXPECT_EQ(archive.st_mode & 0777, 0600u);
  EXPECT_NE(ReadWholeFile(dir / "CAP00.ARC").find("MESSAGE #:"), std::string::npos);
}

TEST(HostFaults, ProgramsComeFromThePathAndAPlantedShellNeverRuns) {
  TempDir dir;
  BuildHost(dir, 1);
  WriteWholeFile(dir / "sh", "#!/bin/sh\necho planted > planted\nexit 0\n");
  chmod((dir / "sh").c_str(), 0755);
  std::filesystem::create_directories(dir / "bin");
  WriteWholeFile(dir / "bin/keep.sh", std::string(kKeepPacker) + "echo path > from-path\n");
  chmod((dir / "bin/keep.sh").c_str(), 0755);
  ProgramOptions options = LocalCallOptions(dir);
  // The slash binds tighter than the plus, so the bin path is built first and then joined to the
  // text. bin/ comes first in PATH, and its keep.sh differs from the one in the host directory by
  // leaving from-path, which shows which of the two ran.
  options.env.push_back("PATH=" + dir / "bin" + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"));
  ProgramRun run = RunProgram(options, kTakeTheMail, 120000);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "planted"));
  EXPECT_TRUE(std::filesystem::exists(dir / "from-path"));
  EXPECT_NE(run.output.find("Command line: /bin/sh "), std::string::npos) << run.output;
}

TEST(HostFaults, TheNextRunOnTheLineRemovesTheWorkFilesOfAKilledCopy) {
  TempDir dir;
  BuildHost(dir, 1);
  // Task 0 was killed with its archive pending; line 2 holds another.
  WriteWholeFile(dir / "RkpkArc.000", "OLD05.ZIP");
  WriteWholeFile(dir / "OLD05.ZIP", "private mail");
  WriteWholeFile(dir / "RckMsgs.txt", "private mail");
  WriteWholeFile(dir / "MsgStats", "statistics");
  WriteWholeFile(dir / "RkpkArc.002", "HELD07.ZIP");
  WriteWholeFile(dir / "HELD07.ZIP", "line 2's pending mail");
  // Its QWK folder and an upload it was taking; line 2's upload stays.
  for (const char* folder : {"RkpkQwk.000", "RkpkRep.000", "RkpkRep.002"}) {
    std::filesystem::create_directories(dir / folder);
    WriteWholeFile(dir / (std::string(folder) + "/HARBOUR.MSG"), "a packet");
  }
  ProgramRun run = RunLocal(dir, "\rq\r");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const char* gone :
       {"RkpkArc.000", "OLD05.ZIP", "RckMsgs.txt", "MsgStats", "RkpkQwk.000", "RkpkRep.000"}) {
    EXPECT_FALSE(std::filesystem::exists(dir / gone)) << gone;
  }
  EXPECT_EQ(ReadWholeFile(dir / "HELD07.ZIP"), "line 2's pending mail");
  EXPECT_EQ(ReadWholeFile(dir / "RkpkRep.002/HARBOUR.MSG"), "a packet");

  // A note naming an archive that another line's note holds is passed over.
  WriteWholeFile(dir / "RkpkArc.000", "HELD07.ZIP");
  run = RunLocal(dir, "\rq\r");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadWholeFile(dir / "HELD07.ZIP"), "line 2's pending mail");
  EXPECT_FALSE(std::filesystem::exists(dir / "RkpkArc.000"));
}

}  // namespace
