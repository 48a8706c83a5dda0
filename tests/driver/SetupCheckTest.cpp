// ruckpak --check on sample hosts broken one way at a time: the real binary,
// the line that names the fault and its fix, and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/SetupCheck.h"
#include "harness/Program.h"
#include "harness/TempDir.h"
#include "samplehost/SampleHost.h"

namespace {

namespace fs = std::filesystem;

// The sample host's configuration without its table lines, for cases that
// write their own.
const std::string kConfigHead =
    "LogFile Ruckpak.log\n"
    "MaximumMessages 400\n";
const std::string kGoodPackers = "Packer Zip zip MAIL.ZIP _-q_-j_%a_%f _-sf_%a\n";
// The two redirections put the transfer program on the caller's line; without them the check
// reports an error.
const std::string kGoodProtocols = "Protos Zmodem sz _-q_%a_<&%p_>&%p\n";
// Receive and Extract refer to a Protos and a Packer line by name, so this text has to follow
// kGoodPackers and kGoodProtocols. A Receive line above its Protos line is ignored.
const std::string kGoodReplies =
    "QwkId HARBOUR\nReceive Zmodem rz _-q_-R_<&%p_>&%p\nExtract Zip unzip _-qq_-j_-o_-C_%a_%f\n"
    "NetAddress 2:250/10\n";

void WriteConfig(const TempDir& host, const std::string& tables) {
  WriteWholeFile(host / "Ruckpak.cfg", kConfigHead + tables);
}

struct CheckRun {
  int code = -1;
  std::string output;
};

// Runs the real program with the host directory as its current directory, which is where it looks
// for Ruckpak.cfg and Max.Prm.
CheckRun RunCheck(const TempDir& host, const std::vector<std::string>& args) {
  ProgramOptions options;
  options.args = {"--check"};
  // The case's own arguments follow --check, so a "--" among them still stands right before the
  // path it protects.
  for (const std::string& a : args) options.args.push_back(a);
  options.cwd = host.path;
  ProgramRun run = RunProgram(options, "", 60000);
  return CheckRun{run.exitCode, run.output};
}

// One row is one fault on an otherwise working host. The exit code is 1 when an error is expected
// and 0 when the check has warnings or ok lines alone.
struct BrokenHost {
  const char* what;
  int task;  // the sample host's line
  std::function<void(const TempDir&)> breakIt;
  std::vector<std::string> args;  // after --check
  int exitCode;
  // Looked for as a substring, so a row can start in the middle of a line and leave out the
  // temporary directory's path.
  std::string finding;  // the line that names the fault and what to fix
};

// Has to appear exactly when the exit code is not 0; the test checks both directions.
const std::string kSummaryBad = "a call cannot run as it should until every error above is mended.";

// The functions capture nothing and get the host as a parameter, because each case's directory
// does not exist until the test loop makes it. Rows about one table line keep the other tables
// sound, so that the finding comes from the fault under test.
std::vector<BrokenHost> BrokenHosts() {
  return {
      {"no configuration",
       0,
       [](const TempDir& h) { fs::remove(h / "Ruckpak.cfg"); },
       {},
       1,
       "error: the configuration 'Ruckpak.cfg' is neither in the start directory"},
      {"a named configuration that is not there",
       0,
       [](const TempDir&) {},
       {"--", "/nowhere/site.cfg"},
       1,
       "Copy the example Ruckpak.cfg to one of them, or name it as the last argument (with -- before a path"},
      {"no Max.Prm",
       0,
       [](const TempDir& h) { fs::remove(h / "Max.Prm"); },
       {},
       1,
       "cannot be opened: every call ends with \"Error opening PRM file!\". Start the door in the directory "
       "that "
       "holds it, or name it with /P"},
      {"Max.Prm not a parameter file",
       0,
       [](const TempDir& h) { fs::resize_file(h / "Max.Prm", 300); },
       {},
       1,
       "is not a host parameter file (it must begin with 'M' and version 9"},
      {"system directory missing",
       0,
       [](const TempDir& h) {
         // Writes the parameter file anew with one path changed: nowhere/ is never created, while
         // the other paths still lead to the sample host's files.
         WriteHostParameterFile(h / "Max.Prm", h / "nowhere/", h / "User.bbs", h / "AREA.DAT",
                                h / "AREA.IDX");
       },
       {},
       1,
       "/nowhere/' that Max.Prm names cannot be entered: every call ends with exit code 2"},
      {"one-line host started as line 3",
       0,
       [](const TempDir&) {},
       {"/T3"},
       1,
       "Lastus03.bbs is missing: every call ends with \"Missing Lastuse file\". The host writes it before it "
       "starts the door on line 3; Lastuser.bbs is there: a one-line host starts the door without /T"},
      {"line 2's host started without /T",
       2,
       [](const TempDir&) {},
       {},
       1,
       "Lastuser.bbs is missing: every call ends with \"Missing Lastuse file\". The host writes it before it "
       "starts the door on line 0; Lastus02.bbs is there: that line starts the door with /T2"},
      {"last-user record short",
       0,
       [](const TempDir& h) { fs::resize_file(h / "Lastuser.bbs", 100); },
       {},
       1,
       "is shorter than the 180-byte record its byte 161 announces: every call ends with \"Error reading "
       "LastUse file\""},
      {"no AREA.DAT",
       0,
       [](const TempDir& h) { fs::remove(h / "AREA.DAT"); },
       {},
       1,
       "AREA.DAT that Max.Prm names cannot be opened: every call ends with \"Missing AREA.DAT file\""},
      {"AREA.DAT record length 0",
       0,
       [](const TempDir& h) {
         // Changes the two bytes of the record length in place. The file keeps its size and its
         // other bytes, so it still opens and the length itself is what gets reported.
         std::string data = ReadWholeFile(h / "AREA.DAT");
         data[4] = data[5] = '\0';
         WriteWholeFile(h / "AREA.DAT", data);
       },
       {},
       1,
       "gives a record length of 0 at offset 4"},
      {"no area index",
       0,
       [](const TempDir& h) { fs::remove(h / "AREA.IDX"); },
       {},
       1,
       "AREA.IDX that Max.Prm names cannot be opened: every call ends with \"Error opening Area index "
       "file\""},
      {"an area directory missing",
       0,
       [](const TempDir& h) { fs::remove_all(h / "areas/2"); },
       {},
       0,
       "warning: area 2 (2): its directory "},
      {"packer program missing",
       0,
       [](const TempDir& h) {
         // The arguments are well formed and the Protos line is sound, which leaves the program
         // name as the one thing to complain about.
         WriteConfig(h, "Packer Zip nosuchzip MAIL.ZIP _-q_-j_%a_%f\n" + kGoodProtocols);
       },
       {},
       1,
       "error: Packer 1 (Zip): the program 'nosuchzip' is not found on the PATH nor in the system directory; "
       "a "
       "caller who picks it ends the call with exit code 2. Install it or give its full path"},
      {"packer lhasa",
       0,
       [](const TempDir& h) {
         // The sound packer comes first, so Lha is number 2 in the finding. The text names
         // /usr/bin/lha, and the test loop skips this row where that path does not lead to lhasa.
         WriteConfig(h, kGoodPackers + "Packer Lha lha MAIL.LZH _a_%a_%f _l_%a\n" + kGoodProtocols);
       },
       {},
       1,
       "error: Packer 2 (Lha): /usr/bin/lha is lhasa, which only lists and extracts"},
      {"pack arguments without %a",
       0,
       [](const TempDir& h) { WriteConfig(h, "Packer Zip zip MAIL.ZIP _-q_-j_%f\n" + kGoodProtocols); },
       {},
       1,
       "error: Packer 1 (Zip): the pack arguments '_-q_-j_%f' name no archive: the packer is not told where "
       "to "
       "pack. Write them as _OPTIONS_%a_%f"},
      {"pack arguments without %f",
       0,
       [](const TempDir& h) { WriteConfig(h, "Packer Zip zip MAIL.ZIP _-q_%a_%a\n" + kGoodProtocols); },
       {},
       1,
       "the pack arguments '_-q_%a_%a' name no file: the packer is not told what to pack"},
      {"pack arguments without the leading blank",
       0,
       [](const TempDir& h) { WriteConfig(h, "Packer Zip zip MAIL.ZIP -q_%a_%f\n" + kGoodProtocols); },
       {},
       1,
       "the pack arguments '-q_%a_%f' do not begin with '_': the options run into the program name"},
      {"text after the file placeholder",
       0,
       [](const TempDir& h) { WriteConfig(h, "Packer Zip zip MAIL.ZIP _%a_%f_-q\n" + kGoodProtocols); },
       {},
       1,
       "the text '_-q' after the second placeholder is dropped. Put options before the placeholders"},
      {"listing without %a",
       0,
       [](const TempDir& h) { WriteConfig(h, "Packer Zip zip MAIL.ZIP _-q_%a_%f _-sf\n" + kGoodProtocols); },
       {},
       0,
       "warning: Packer 1 (Zip): the listing arguments '_-sf' name no archive"},
      {"Packer line with three words",
       0,
       [](const TempDir& h) {
         WriteConfig(h, kGoodPackers + "Packer Tar tar _-rf_%a_%f\n" + kGoodProtocols);
       },
       {},
       1,
       "error: configuration line 4: a Packer line needs NAME PROGRAM ARCHIVE ARGUMENTS [LISTING]; this one "
       "has 3 words and is ignored. Join the words of one field with '_'"},
      {"pack arguments cut at 39 characters",
       0,
       [](const TempDir& h) {
         // The arguments have 43 characters. The first 39 end in "_%", so the cut takes the letter
         // of %a and the whole of %f: the packer would be told neither archive nor file, hence an
         // error and not a warning.
         WriteConfig(
             h, "Packer Zip zip MAIL.ZIP _-q_-j_-9_--no-extra_--no-dir-entries_%a_%f\n" + kGoodProtocols);
       },
       {},
       1,
       "are longer than 39 characters and are cut to"},
      {"a line longer than 80 characters",
       0,
       [](const TempDir& h) {
         // "; " and 90 letters make 92 characters. The first 80 are read as one line and the
         // remaining 12 as another. The line is number 5, after two head lines, one Packer and one
         // Protos line.
         WriteConfig(h, kGoodPackers + kGoodProtocols + "; " + std::string(90, 'x') + "\n");
       },
       {},
       0,
       "warning: configuration line 5: it is 92 characters long; from character 81 on it is read as a line "
       "of "
       "its own"},
      {"no Packer line",
       0,
       [](const TempDir& h) { WriteConfig(h, kGoodProtocols); },
       {},
       1,
       "error: there is no Packer line: every caller is told \"Sorry, no packing method is set up on this "
       "system.\". Add one"},
      {"no Protos line",
       0,
       [](const TempDir& h) { WriteConfig(h, kGoodPackers); },
       {},
       1,
       "error: there is no Protos line: every remote caller is told \"Sorry, no transfer method is set up"},
      {"transfer program missing",
       0,
       [](const TempDir& h) { WriteConfig(h, kGoodPackers + "Protos Zmodem nosuchsz _-q_%a_<&%p_>&%p\n"); },
       {},
       1,
       "error: Protos 1 (Zmodem): the program 'nosuchsz' is not found on the PATH"},
      {"transfer without the line redirections",
       0,
       [](const TempDir& h) { WriteConfig(h, kGoodPackers + "Protos Zmodem sz _-q_%a\n"); },
       {},
       1,
       "error: Protos 1 (Zmodem): the transfer arguments '_-q_%a' do not put the program on the caller's "
       "line: "
       "it would read /dev/null and write to the console. Add _<&%p_>&%p"},
      {"transfer with only one redirection",
       0,
       [](const TempDir& h) { WriteConfig(h, kGoodPackers + "Protos Zmodem sz _-q_%a_<&%p\n"); },
       {},
       1,
       "Add _>&%p"},
      {"transfer without %a",
       0,
       [](const TempDir& h) { WriteConfig(h, kGoodPackers + "Protos Zmodem sz _-q_<&%p_>&%p\n"); },
       {},
       1,
       "the transfer arguments '_-q_<&%p_>&%p' name no archive: the program is not told what to send. Add "
       "%a"},
      {"transfer with an unknown placeholder",
       0,
       [](const TempDir& h) { WriteConfig(h, kGoodPackers + "Protos Zmodem sz _-q_%a_%x_<&%p_>&%p\n"); },
       {},
       0,
       "warning: Protos 1 (Zmodem): in the transfer arguments '_-q_%a_%x_<&%p_>&%p', %x is no placeholder"},
      {"log directory missing",
       0,
       [](const TempDir& h) {
         // Written without WriteConfig, because kConfigHead brings a LogFile line of its own. The
         // '/' binds tighter than '+', so the path is joined first and then put behind the
         // keyword. The logs directory is never made; that costs a warning, as the exit code 0
         // shows.
         WriteWholeFile(h / "Ruckpak.cfg",
                        "LogFile " + h / "logs/Ruckpak.log\n" + kGoodPackers + kGoodProtocols);
       },
       {},
       0,
       "/logs/Ruckpak.log cannot be made: its directory "},
      {"caller file in a missing directory",
       0,
       [](const TempDir& h) {
         // The path is relative, yet the finding shows it with a directory in front. Unlike a log
         // that cannot be made, a caller file that cannot be made is an error.
         WriteConfig(h, "CfgFile users/Ruckpak.usr\n" + kGoodPackers + kGoodProtocols);
       },
       {},
       1,
       "/users/Ruckpak.usr cannot be made: its directory"},
      {"caller file cut short",
       0,
       [](const TempDir& h) { WriteWholeFile(h / "Ruckpak.usr", std::string(500, 'x')); },
       {},
       0,
       "is 500 bytes, not a whole number of 412-byte records"},
      {"help file missing",
       0,
       [](const TempDir& h) { WriteConfig(h, "NewHelpFile NewUser.txt\n" + kGoodPackers + kGoodProtocols); },
       {},
       0,
       "warning: NewHelpFile "},
      {"host caller file missing",
       0,
       [](const TempDir& h) { fs::remove(h / "User.bbs"); },
       {},
       0,
       "User.bbs that Max.Prm names is missing: the sysop's removal of old callers says \"Can't open "
       "User.bbs "
       "file\""},
      {"QwkId that is no id",
       0,
       [](const TempDir& h) { WriteConfig(h, kGoodPackers + kGoodProtocols + "QwkId HARBOUR-BBS\n"); },
       {},
       1,
       "error: QwkId 'HARBOUR-BBS' is not 1 to 8 letters or digits: no caller is offered QWK packets"},
      {"QWK and replies set up",
       0,
       [](const TempDir& h) { WriteConfig(h, kGoodPackers + kGoodProtocols + kGoodReplies); },
       {},
       0,
       "ok: Extract for Packer 1 (Zip): "},
      {"a Receive line above its Protos line",
       0,
       [](const TempDir& h) {
         WriteConfig(h, kGoodPackers + "QwkId HARBOUR\nReceive Zmodem rz _-q_<&%p_>&%p\n" + kGoodProtocols);
       },
       {},
       1,
       "the Receive line for 'Zmodem' is ignored: no Protos line of that name stands above it"},
      {"receive program missing",
       0,
       [](const TempDir& h) {
         // The sending program stays sound; the finding must name the Receive half of the protocol
         // and not the Protos line itself.
         WriteConfig(h,
                     kGoodPackers + kGoodProtocols + "QwkId HARBOUR\nReceive Zmodem nosuchrz _<&%p_>&%p\n");
       },
       {},
       1,
       "error: Receive for Protos 1 (Zmodem): the program 'nosuchrz' is not found"},
      {"extract arguments without the file",
       0,
       [](const TempDir& h) {
         // Extraction needs both the packet (%a) and the file wanted from it (%f); here %f is left
         // out.
         WriteConfig(h, kGoodPackers + kGoodProtocols + "QwkId HARBOUR\nExtract Zip unzip _-qq_%a\n");
       },
       {},
       1,
       "error: Extract for Packer 1 (Zip): the extract arguments '_-qq_%a' must name the packet (%a) and the "
       "file"},
      {"an unzip that would ask before it replaces a file",
       0,
       [](const TempDir& h) {
         // Differs from the accepted line in kGoodReplies by the absent -o. The program can still
         // run, so this is a warning.
         WriteConfig(h, kGoodPackers + kGoodProtocols + "QwkId HARBOUR\nExtract Zip unzip _-qq_-j_%a_%f\n");
       },
       {},
       0,
       "warning: Extract for Packer 1 (Zip): the extract arguments '_-qq_-j_%a_%f' let unzip ask before it "
       "replaces a file, and nobody answers it. Add _-o"},
      {"QwkId with no packer that makes a ZIP archive",
       0,
       [](const TempDir& h) {
         // The tar line is a valid packer for other packets. The error arises because QwkId asks
         // for QWK packets and no packer makes a ZIP archive.
         WriteConfig(h, "Packer Tar tar MAIL.TAR _-rf_%a_%f\n" + kGoodProtocols + "QwkId HARBOUR\n");
       },
       {},
       1,
       "error: QwkId is set but no Packer line makes a ZIP archive: no caller is offered QWK packets"},
      {"QwkPacker naming no packer",
       0,
       [](const TempDir& h) {
         // One letter more than the packer's name: a sound Zip packer is there, but it is not
         // taken in place of the one named.
         WriteConfig(h, kGoodPackers + kGoodProtocols + "QwkId HARBOUR\nQwkPacker Zipp\n");
       },
       {},
       1,
       "error: QwkPacker 'Zipp' names no Packer line: no caller is offered QWK packets"},
      {"QwkPacker naming a packer that runs no zip",
       0,
       [](const TempDir& h) {
         // Tar is named outright, so it is used although Zip stands above it, and the check warns
         // instead of reporting an error. Being the second Packer line makes it Packer 2.
         WriteConfig(h, kGoodPackers + "Packer Tar tar MAIL.TAR _-rf_%a_%f\n" + kGoodProtocols +
                            "QwkId HARBOUR\nQwkPacker Tar\n");
       },
       {},
       0,
       "warning: QWK packets are packed with Packer 2 (Tar), which runs 'tar': a packet it makes in any "
       "form"},
      {"QwkPacker naming a Zip packer of another name",
       0,
       [](const TempDir& h) {
         // The program decides, not the packer's name or place: this packer runs zip and is
         // accepted as number 2. QwkPacker spells the name with '_' as the Packer line does, while
         // the finding shows it with a blank.
         WriteConfig(h,
                     "Packer Tar tar MAIL.TAR _-rf_%a_%f\nPacker Store_Zip zip MAIL.ZIP _-q_-0_-j_%a_%f\n" +
                         kGoodProtocols + "QwkId HARBOUR\nQwkPacker Store_Zip\n");
       },
       {},
       0,
       "ok: QWK packets are packed with Packer 2 (Store Zip)"},
      {"QwkId for Blue Wave packets",
       0,
       [](const TempDir& h) { WriteConfig(h, kGoodPackers + kGoodProtocols + kGoodReplies); },
       {},
       0,
       "ok: Blue Wave packets are HARBOUR.SU0 to HARBOUR.SA9 and reply packets HARBOUR.NEW"},
      {"QwkId too short for Blue Wave packets",
       0,
       [](const TempDir& h) { WriteConfig(h, kGoodPackers + kGoodProtocols + "QwkId H\n"); },
       {},
       0,
       "warning: QwkId H has one character: Blue Wave readers open no packet of so short an id, so no "
       "caller is offered Blue Wave packets"},
      {"QwkId without a Receive line",
       0,
       [](const TempDir& h) { WriteConfig(h, kGoodPackers + kGoodProtocols + "QwkId HARBOUR\n"); },
       {},
       0,
       "warning: no Receive line: a caller who picks [P] to post replies is told"},
      {"NetAddress that is no address",
       0,
       [](const TempDir& h) {
         // kGoodReplies already holds a sound NetAddress, so the configuration has two. The later,
         // malformed one must still be reported.
         WriteConfig(h, kGoodPackers + kGoodProtocols + kGoodReplies + "NetAddress 2-250-10\n");
       },
       {},
       1,
       "error: NetAddress '2-250-10' is no zone:net/node[.point] address"},
      {"echo toss log in a missing directory",
       0,
       [](const TempDir& h) {
         // A missing directory is an error for the toss log, while the same fault for the door's
         // own log is a warning.
         WriteConfig(h, kGoodPackers + kGoodProtocols + kGoodReplies + "EchoTossLog nowhere/echotoss.log\n");
       },
       {},
       1,
       "the directory of the echo toss log"},
      {"NetmailPrivilege on a host without a netmail area",
       0,
       [](const TempDir& h) {
         // kGoodReplies supplies the replies set-up and an address, so what is lacking is a
         // netmail area on the sample host.
         WriteConfig(h, kGoodPackers + kGoodProtocols + kGoodReplies + "NetmailPrivilege 5\n");
       },
       {},
       0,
       "warning: NetmailPrivilege 5, but no area of the area file is marked netmail: every netmail reply is "
       "refused"},
      {"a marker left behind",
       0,
       [](const TempDir& h) { WriteWholeFile(h / "RkpkAct.003", ""); },
       {},
       0,
       "RkpkAct.003 stands: that line is running now, or a copy there was killed"},
  };
}

// Each case goes through the same steps: build a working host, break it, run the check, then
// compare exit code, finding and summary. The order matters, since breakIt removes or rewrites
// files that BuildSampleHost made.
TEST(SetupCheck, EachBrokenSetUpIsNamedWithItsFix) {
  for (const BrokenHost& c : BrokenHosts()) {
    SCOPED_TRACE(c.what);
    // A new directory for each case keeps one fault from reaching the next.
    TempDir host;
    SampleHostOptions options;
    options.taskNumber = c.task;
    BuildSampleHost(host.path, options);
    c.breakIt(host);
    std::error_code error;
    // The overload with an error code does not throw when /usr/bin/lha is missing; it returns an
    // empty path, whose file name is not "lhasa", and the case is skipped. The row is recognised
    // by its text, so renaming it there means renaming it here.
    if (std::string(c.what) == "packer lhasa" && fs::canonical("/usr/bin/lha", error).filename() != "lhasa")
      continue;
    const CheckRun run = RunCheck(host, c.args);
    EXPECT_EQ(run.code, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.finding), std::string::npos) << run.output;
    const bool summaryBad = run.output.find(kSummaryBad) != std::string::npos;
    // Catches a summary that is missing after an error as well as one shown when there are
    // warnings alone.
    EXPECT_EQ(summaryBad, c.exitCode != 0) << run.output;
  }
}

// Each broken line of a configuration is named by its number with what the
// door makes of it and the fix; a call runs when only warnings are found.
TEST(SetupCheck, EveryBadConfigurationLineIsFlagged) {
  // The line is appended to a sound configuration; finding is a substring of the output, as in
  // BrokenHost.
  struct BadLine {
    const char* line;
    int exitCode;
    const char* finding;
  };
  // The exit code separates errors from warnings: a bad Telnet value is an error, while bad
  // AnsiDetect and Utf8 values are warnings. "5O" ends in the letter O, not a zero, and so is no
  // whole number.
  const BadLine cases[] = {
      {"MaxMessages 50", 0,
       "warning: configuration line 5: 'MaxMessages' is no keyword of the door: the line is ignored. Did you "
       "mean MaximumMessages?"},
      {"Telnet On", 1,
       "error: configuration line 5: Telnet 'On' is neither Yes nor No: the door reads it as No"},
      {"Telnet yess", 1, "error: configuration line 5: Telnet 'yess' is neither Yes nor No"},
      {"AnsiDetect true", 0, "warning: configuration line 5: AnsiDetect 'true' is neither Yes nor No"},
      {"Utf8 Maybe", 0, "warning: configuration line 5: Utf8 'Maybe' is none of No, Yes and Caller"},
      {"MaximumMessages 70000", 0,
       "warning: configuration line 5: MaximumMessages 70000 is more than one call can capture: it is read "
       "as "
       "65535"},
      {"MaximumMessages 5O", 0, "warning: configuration line 5: MaximumMessages '5O' is no whole number"},
      {"SkipAreas 3, 7", 0, "warning: configuration line 5: SkipAreas is read as '3,' alone"},
      {"CallTimeLimit 30 sysops", 0, "warning: configuration line 5: CallTimeLimit: 'sysops' is neither"},
      {"MaxRepSize -1", 0, "warning: configuration line 5: MaxRepSize -1 is below 1"},
      {"NewHelpFile", 0, "warning: configuration line 5: NewHelpFile has no value"},
      {"Protos Ymodem sz", 1, "error: configuration line 5: a Protos line needs NAME PROGRAM ARGUMENTS"},
  };
  for (const BadLine& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir host;
    BuildSampleHost(host.path, SampleHostOptions{});
    WriteConfig(host, kGoodPackers + kGoodProtocols + c.line + "\n");
    const CheckRun run = RunCheck(host, {});
    EXPECT_EQ(run.code, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.finding), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("configuration line 4"), std::string::npos) << "the sound lines are not named";
  }
}

// The sample host, on one line and on line 2 of several, with the example
// configuration too: nothing but "ok" lines, and a call can run.
TEST(SetupCheck, AHostThatWorksPassesWithNothingToFix) {
  for (int task : {0, 2}) {
    SCOPED_TRACE(task);
    TempDir host;
    SampleHostOptions options;
    options.taskNumber = task;
    BuildSampleHost(host.path, options);
    const std::vector<std::string> args =
        task == 0 ? std::vector<std::string>{} : std::vector<std::string>{"/T2"};
    CheckRun run = RunCheck(host, args);
    EXPECT_EQ(run.code, 0) << run.output;
    // Both counts must be zero, so a new warning about the sample host fails this test even though
    // the exit code would stay 0.
    EXPECT_NE(run.output.find("0 errors, 0 warnings: a call can run.\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("error:"), std::string::npos);
    EXPECT_NE(run.output.find("ok: Packer 1 (Zip): "), std::string::npos);
    EXPECT_NE(run.output.find("ok: Protos 1 (Zmodem): "), std::string::npos);
    EXPECT_NE(
        run.output.find(task == 0 ? "ok: log " + host / "Ruckpak.log" : "ok: log " + host / "Ruckpa02.log"),
        std::string::npos)
        << run.output;
  }
}

// What a directory holds: every name with its size and modification time.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  // Keyed by path, so comparing two snapshots shows a file that was added or removed as well as
  // one that changed.
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st;
    // An entry that stat cannot follow, such as a dangling link, is left out of the snapshot.
    if (stat(entry.path().c_str(), &st) != 0) continue;
    // The nanoseconds matter: rewriting a file with equal bytes leaves its size alone, and within
    // the same second whole seconds would not show it.
    out[entry.path().string()] = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                                 std::to_string(st.st_mtim.tv_nsec);
  }
  return out;
}

// The check writes nothing in the start or system directory and runs no
// packer or transfer program, even one that would leave its mark.
TEST(SetupCheck, WritesNothingAndStartsNoProgram) {
  TempDir host;
  BuildSampleHost(host.path, SampleHostOptions{});
  // If started, the script creates the file "ran" in the host directory. That file is the evidence
  // looked for at the end.
  WriteWholeFile(host / "marker-packer", "#!/bin/sh\ntouch " + host / "ran" + "\n");
  // The script must be executable; otherwise "ran" would stay absent even if the check did try to
  // start it.
  fs::permissions(host / "marker-packer", fs::perms::owner_all);
  // One script serves as packer and as transfer program, so a single file gives away a start of
  // either. It is named by full path, so no search of the PATH is involved.
  WriteConfig(host, "Packer Mark " + host / "marker-packer" + " MAIL.ZIP _%a_%f _%a\n" + "Protos Mark " +
                        host / "marker-packer" + " _%a_<&%p_>&%p\n");
  // Taken after the last set-up write, since that write would otherwise count as a change made by
  // the check.
  const std::map<std::string, std::string> before = Snapshot(host.path);
  const CheckRun run = RunCheck(host, {});
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_EQ(Snapshot(host.path), before);
  EXPECT_FALSE(fs::exists(host / "ran"));
}

// The templates alone: the shapes the examples use pass, each fault has its
// own finding.
TEST(SetupCheck, TemplatesAreLookedAtAsTheCommandsAreBuilt) {
  // These templates hold real blanks where a configuration line has '_'. An empty pack template
  // has 3 findings, matching its three needs: a leading blank, %a and %f. An empty transfer
  // template has 2, for the archive and the line. An empty listing has 0, because the listing
  // field is optional. The placeholders may come in either order, as " %f %a" shows.
  const struct {
    int kind;  // 0 pack, 1 list, 2 transfer
    const char* arguments;
    size_t findings;
  } cases[] = {
      {0, " -q -j %a %f", 0},
      {0, " a -bd -y %a %f", 0},
      {0, " %f %a", 0},
      {0, " -q %a", 1},
      {0, "%a %f", 1},
      {0, " %a %f %f", 1},
      {0, " %a %x", 1},
      {0, "", 3},
      {1, " -sf %a", 0},
      {1, " -tvf", 1},
      {1, "l %a", 1},
      {1, "", 0},
      {2, " -q %a <&%p >&%p", 0},
      {2, " --ymodem -q %a <&%p >&%p %b", 0},
      {2, " %a", 1},
      {2, " <&%p >&%p", 1},
      {2, " %a %z <&%p >&%p", 1},
      {2, "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " '" + c.arguments + "'");
    // Any kind other than 0 and 1 goes to the transfer check.
    const std::vector<SetupFinding> findings = c.kind == 0   ? CheckPackTemplate(c.arguments)
                                               : c.kind == 1 ? CheckListTemplate(c.arguments)
                                                             : CheckTransferTemplate(c.arguments);
    // The test compares the number of findings, not their wording; the joined texts are there to
    // show on failure which ones were raised.
    std::string all;
    for (const SetupFinding& f : findings) all += f.text + "\n";
    EXPECT_EQ(findings.size(), c.findings) << all;
  }
}

}  // namespace
