// The site configuration file: keywords, token rules, the two tables, the
// search in the program's directory and the task number in the log name.
#include <gtest/gtest.h>

#include "CallerEdit.h"
#include "base/Log.h"
#include "config/ChildProcess.h"
#include "config/SiteConfig.h"
#include "driver/Driver.h"
#include "harness/TempDir.h"

namespace {

// Joins the numbers with commas, so {3, 7} gives "3,7" and an empty list gives "". The comma goes
// in as soon as the text holds something, which works because each number adds at least one
// character.
std::string Joined(const std::vector<int16_t>& list) {
  std::string out;
  for (int16_t n : list) out += (out.empty() ? "" : ",") + std::to_string(n);
  return out;
}

// One field of Site() as text, so the table below can name it.
std::string FieldOf(const std::string& field) {
  // The log name and switch come from Logging(), the rest from Site(), so a reader of this
  // function sees the state left by the last read, whichever of the two holds it.
  const SiteConfig& c = Site();
  if (field == "textFileName") return c.textFileName;
  if (field == "callerFileName") return c.callerFileName;
  if (field == "logFileName") return Logging().fileName;
  // Printed as a number and not as yes or no, because the table expects the value 2 after a
  // LogFile line without a name.
  if (field == "logEnabled") return std::to_string(Logging().enabled);
  if (field == "newHelpFileName") return c.newHelpFileName;
  // The cast keeps counts above 32767 positive in the text. Taken as a signed 16-bit number, 50000
  // would print as -15536 and 65535 as -1.
  if (field == "maximumMessages") return std::to_string(static_cast<uint16_t>(c.maximumMessages));
  if (field == "messageHeaderFileName") return c.messageHeaderFileName;
  // The brackets make a trailing blank visible in the expected text, as in "[Thanks ]", where the
  // blank added after each word is part of what is checked.
  if (field == "signOutMessage") return "[" + c.signOutMessage + "]";
  if (field == "maxAreaScan") return std::to_string(c.maxAreaScan);
  if (field == "transferIdleSeconds") return std::to_string(c.transferIdleSeconds);
  if (field == "skipAreas") return Joined(c.skipAreas);
  if (field == "telnet") return c.telnet ? "yes" : "no";
  if (field == "callTimeLimit") {
    // The words come out in a fixed order whatever their order on the line, so "45 local SYSOP"
    // gives "45 sysop local". The minutes are printed even when they are 0.
    return std::to_string(c.callTimeLimit.minutes) + (c.callTimeLimit.sysop ? " sysop" : "") +
           (c.callTimeLimit.local ? " local" : "");
  }
  if (field == "ansiDetect") return c.ansiDetect ? "yes" : "no";
  if (field == "utf8") return c.utf8 == Utf8Mode::Yes ? "yes" : c.utf8 == Utf8Mode::Caller ? "caller" : "no";
  if (field == "qwkId") return c.qwkId;
  if (field == "qwkIdRefused") return c.qwkIdRefused;
  if (field == "qwkBoardName") return c.qwkBoardName;
  if (field == "qwkPlace") return c.qwkPlace;
  if (field == "qwkPhone") return c.qwkPhone;
  if (field == "qwkSysopName") return c.qwkSysopName;
  if (field == "packers") {
    std::string out;
    // Fields are parted by '|' and each entry is closed by ';'. An entry without list arguments
    // therefore ends in "|;", and no entry at all gives "", which keeps the two cases apart.
    for (const PackerEntry& p : c.packers) {
      out += p.name + "|" + p.program + "|" + p.archiveFile + "|" + p.arguments + "|" + p.listArguments + ";";
    }
    return out;
  }
  if (field == "protocols") {
    std::string out;
    for (const ProtocolEntry& p : c.protocols) out += p.name + "|" + p.program + "|" + p.arguments + ";";
    return out;
  }
  // A misspelt field name must fail by itself. The returned "" alone would let a case that expects
  // an empty text pass without testing anything.
  ADD_FAILURE() << "no field " << field;
  return "";
}

// Reads a file as if nothing had been set before. The reset alone is not enough, since it keeps
// the text file, the caller file and the message count; the default SiteConfig clears those first.
// The reset then clears the log settings as well. Without both steps a case that expects a
// default, such as "TxtFile" alone, could see the value of the case before it.
void ReadFresh(const std::string& path) {
  SetSiteConfig(SiteConfig{});
  ResetSiteConfig();
  ReadSiteConfig(path);
}

// The text is the content of a whole file, so one case can hold several lines. The field must be a
// name that FieldOf knows.
struct ConfigCase {
  const char* what;
  std::string text;
  const char* field;
  std::string expected;
};

// Each case is written to a file, read from a fresh state and checked by one field only. A side
// effect on another field goes unnoticed unless a case of its own names that field.
TEST(SiteConfig, EachLineSetsItsField) {
  // Two of these do not fit into the sign-out message: 60 characters, one blank and 19 of the
  // second word make 80, and no room is left for the closing blank.
  const std::string longWord(60, 'w');
  const std::string longName(72, 'n');
  // Where a line should have no effect, the expected text is the default, such as RckMsgs.txt or
  // 999. The count 70000 must stop at 65535; wrapping in 16 bits would give 4464 instead. In the
  // last case "SignOutMsg " and 69 x fill 80 characters, so the 14 of "MaxAreaScan 12" behind them
  // are read as a line with its own keyword; the 6 blanks bring the whole to 100.
  const ConfigCase cases[] = {
      {"keywords are case-blind", "txtfile short.txt\n", "textFileName", "short.txt"},
      {"a ';' after the keyword is skipped", "TxtFile ;note\n", "textFileName", "note"},
      {"the rest of the line is ignored", "TxtFile a.txt b.txt\n", "textFileName", "a.txt"},
      {"tabs, CR LF and blank lines", "\t \r\n\r\nTxtFile\tt.txt\r\n", "textFileName", "t.txt"},
      {"a ';' keyword is a comment", "; TxtFile x.txt\n", "textFileName", "RckMsgs.txt"},
      {"an unknown keyword is a comment", "Remark TxtFile x.txt\n", "textFileName", "RckMsgs.txt"},
      {"a keyword without value changes nothing", "TxtFile\n", "textFileName", "RckMsgs.txt"},
      {"a last line without a line end", "CfgFile x.usr\nTxtFile last.txt", "textFileName", "last.txt"},
      {"a Ctrl-Z ends the text", "TxtFile a.txt\n\x1aTxtFile b.txt\n", "textFileName", "a.txt"},
      {"a long file name is held whole", "TxtFile " + longName + "\n", "textFileName", longName},
      {"CfgFile", "CfgFile other.usr\n", "callerFileName", "other.usr"},
      {"LogFile with a name", "LogFile /var/log/max.log\n", "logFileName", "/var/log/max.log"},
      {"LogFile alone switches logging on", "LogFile\n", "logEnabled", "2"},
      {"LogFile alone leaves the name empty", "LogFile\n", "logFileName", ""},
      {"NewHelpFile", "NewHelpFile new.hlp\n", "newHelpFileName", "new.hlp"},
      {"MessageHeader", "MessageHeader head.txt\n", "messageHeaderFileName", "head.txt"},
      {"MaximumMessages", "MaximumMessages 250\n", "maximumMessages", "250"},
      {"MaximumMessages past 32767 is held", "MaximumMessages 50000\n", "maximumMessages", "50000"},
      {"MaximumMessages past what a call takes", "MaximumMessages 70000\n", "maximumMessages", "65535"},
      {"SignOutMsg joins words at '_'", "SignOutMsg Thanks_for_calling!\n", "signOutMessage",
       "[Thanks for calling! ]"},
      {"SignOutMsg stops at a blank", "SignOutMsg Thanks for calling\n", "signOutMessage", "[Thanks ]"},
      {"a second SignOutMsg adds to the first", "SignOutMsg a__b\nSignOutMsg c\n", "signOutMessage",
       "[a b c ]"},
      {"SignOutMsg never passes 80", "SignOutMsg " + longWord + "\nSignOutMsg " + longWord + "\n",
       "signOutMessage", "[" + longWord + " " + longWord.substr(0, 19) + "]"},
      {"Packer with three tokens adds nothing", "Packer Zip zip x.zip\n", "packers", ""},
      {"Packer with four tokens has no list", "Packer Zip zip MAIL.ZIP -9_%s\n", "packers",
       "Zip|zip|MAIL.ZIP|-9 %s|;"},
      {"Packer takes five tokens, ';' splits, '_' is a blank",
       "Packer Zip_Archive;zip;MAIL.ZIP -9_%s -l_%s extra\n", "packers",
       "Zip Archive|zip|MAIL.ZIP|-9 %s|-l %s;"},
      {"a packer name is cut to 29", "Packer " + std::string(33, 'N') + " p a x\n", "packers",
       std::string(29, 'N') + "|p|a|x|;"},
      {"packer arguments are cut to 39",
       "Packer N p a " + std::string(42, 'A') + " " + std::string(20, 'L') + "\n", "packers",
       "N|p|a|" + std::string(39, 'A') + "|" + std::string(20, 'L') + ";"},
      {"Packer lines keep their order", "Packer A a a a\nPacker B b b b\n", "packers", "A|a|a|a|;B|b|b|b|;"},
      {"Protos with five tokens takes three", "Protos Zmodem sz -b_%p_%a x y\n", "protocols",
       "Zmodem|sz|-b %p %a;"},
      {"Protos with two tokens adds nothing", "Protos Zmodem sz\n", "protocols", ""},
      {"MaxAreaScan above 999 is 9999", "MaxAreaScan 5000\n", "maxAreaScan", "9999"},
      {"MaxAreaScan 0 keeps 999", "MaxAreaScan 0\n", "maxAreaScan", "999"},
      {"MaxAreaScan below 1000 is taken", "MaxAreaScan 250\n", "maxAreaScan", "250"},
      {"TransferIdle in seconds", "TransferIdle 45\n", "transferIdleSeconds", "45"},
      {"TransferIdle below 10 keeps 180", "TransferIdle 5\n", "transferIdleSeconds", "180"},
      {"TransferIdle past an hour keeps 180", "TransferIdle 4000\n", "transferIdleSeconds", "180"},
      {"SkipAreas passes zeros over", "SkipAreas 3,0,7\n", "skipAreas", "3,7"},
      {"SkipAreas ends at a blank", "SkipAreas 3, 7\n", "skipAreas", "3"},
      {"SkipAreas of zeros keeps the list", "SkipAreas 5,9\nSkipAreas 0,x\n", "skipAreas", "5,9"},
      {"a later SkipAreas replaces the list", "SkipAreas 5,9\nSkipAreas 4\n", "skipAreas", "4"},
      {"Telnet Yes", "Telnet yes\n", "telnet", "yes"},
      {"Telnet No", "Telnet Yes\nTelnet NO\n", "telnet", "no"},
      {"an unknown Telnet value leaves it off", "Telnet maybe\n", "telnet", "no"},
      {"no CallTimeLimit, no limit of the site's own", "\n", "callTimeLimit", "0"},
      {"CallTimeLimit", "CallTimeLimit 45\n", "callTimeLimit", "45"},
      {"CallTimeLimit with its words, case-blind", "CallTimeLimit 45 local SYSOP\n", "callTimeLimit",
       "45 sysop local"},
      {"CallTimeLimit 0 with a word holds the sysop to the host's minutes", "CallTimeLimit 0 Sysop\n",
       "callTimeLimit", "0 sysop"},
      {"a negative CallTimeLimit is none", "CallTimeLimit -5 Local\n", "callTimeLimit", "0 local"},
      {"a comment after CallTimeLimit names nothing", "CallTimeLimit 30 ; Sysop exempt\n", "callTimeLimit",
       "30"},
      {"AnsiDetect is off by default", "\n", "ansiDetect", "no"},
      {"AnsiDetect Yes", "ansidetect YES\n", "ansiDetect", "yes"},
      {"AnsiDetect No after Yes", "AnsiDetect Yes\nAnsiDetect No\n", "ansiDetect", "no"},
      {"Utf8 is off by default", "\n", "utf8", "no"},
      {"Utf8 Yes", "Utf8 yes\n", "utf8", "yes"},
      {"Utf8 Caller", "UTF8 Caller\n", "utf8", "caller"},
      {"an unknown Utf8 value keeps code page 437", "Utf8 Yes\nUtf8 always\n", "utf8", "no"},
      {"QwkId is held in upper case", "QwkId harbour1\n", "qwkId", "HARBOUR1"},
      {"QwkId of nine characters is refused", "QwkId HARBOUR12\n", "qwkId", ""},
      {"a refused QwkId is kept for the sysop", "QwkId HARBOUR12\n", "qwkIdRefused", "HARBOUR12"},
      {"QwkId with a dot is refused", "QwkId HAR.BOR\n", "qwkId", ""},
      {"a refused QwkId switches an earlier one off", "QwkId GOOD\nQwkId B-A-D\n", "qwkId", ""},
      {"without QwkId there is no format", "QwkBoard Some Board\n", "qwkId", ""},
      {"the board name defaults to the id", "QwkId Harbour\n", "qwkBoardName", "HARBOUR"},
      {"QwkBoard takes the rest of the line", "QwkBoard  The Quiet Harbour \r\nQwkId QH\n", "qwkBoardName",
       "The Quiet Harbour"},
      {"QwkBoard alone keeps the default", "QwkBoard\nQwkId QH\n", "qwkBoardName", "QH"},
      {"QwkPlace has a default", "QwkId QH\n", "qwkPlace", "Unknown"},
      {"QwkPlace", "QwkPlace Port Ellen, Islay\n", "qwkPlace", "Port Ellen, Islay"},
      {"QwkPhone", "QwkPhone +44 1496 000000\n", "qwkPhone", "+44 1496 000000"},
      {"QwkPhone has a default", "\n", "qwkPhone", "000-000-0000"},
      {"QwkSysop", "QwkSysop Mara Quell\n", "qwkSysopName", "Mara Quell"},
      {"QwkSysop is cut to 36", "QwkSysop " + std::string(40, 's') + "\n", "qwkSysopName",
       std::string(36, 's')},
      {"QwkBoard is cut to 60", "QwkBoard " + std::string(65, 'b') + "\n", "qwkBoardName",
       std::string(60, 'b')},
      {"a line of 100 characters is two lines",
       "SignOutMsg " + std::string(69, 'x') + "MaxAreaScan 12" + std::string(6, ' ') + "\n", "maxAreaScan",
       "12"},
  };
  TempDir dir;
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one path, so each write has to replace the text of the case before it.
    WriteWholeFile(dir / "Ruckpak.cfg", c.text);
    ReadFresh(dir / "Ruckpak.cfg");
    EXPECT_EQ(FieldOf(c.field), c.expected);
  }
}

// Every line the door reads otherwise than it is written is noted with its
// line number and what to write; the door still reads it as it always did
// (the table above). Lines read as written give no note.
TEST(SiteConfig, LinesReadOtherwiseThanWrittenAreNoted) {
  struct NoteCase {
    const char* what;
    std::string text;
    int line;  // 0: no note at all
    ConfigNoteKind kind;
    // A part of the note is enough, since it is searched for within the whole text. The rest of
    // the wording can change without touching the case.
    std::string says;
  };
  // The kind depends on the value and not only on the keyword: "Telnet On" is an error, because it
  // is read as No, while "Telnet Off" is read as No too and is only a warning.
  const ConfigNoteKind W = ConfigNoteKind::Warning, E = ConfigNoteKind::Error;
  const NoteCase cases[] = {
      {"a sound line", "MaximumMessages 50000\nTelnet yes ; the host's telnet port\n", 0, W, ""},
      {"comments and keywords switched off", "; a comment\n;Telnet Yes\n\n  \t\n", 0, W, ""},
      {"an unknown keyword", "LogFile x.log\nMaxMessages 50\n", 2, W,
       "'MaxMessages' is no keyword of the door: the line is ignored. Did you mean MaximumMessages?"},
      {"an unknown word with no keyword like it", "Remark TxtFile x.txt\n", 1, W,
       "'Remark' is no keyword of the door"},
      {"Telnet On", "Telnet On\n", 1, E, "Telnet 'On' is neither Yes nor No: the door reads it as No"},
      {"Telnet yess", "Telnet yess\n", 1, E, "Write Telnet Yes or Telnet No"},
      {"Telnet Off", "Telnet Off\n", 1, W, "Telnet 'Off' is neither Yes nor No"},
      {"AnsiDetect true", "AnsiDetect true\n", 1, W, "AnsiDetect 'true' is neither Yes nor No"},
      {"Utf8 Maybe", "Utf8 Maybe\n", 1, W, "Utf8 'Maybe' is none of No, Yes and Caller"},
      {"a count no call reaches", "MaximumMessages 70000\n", 1, W, "it is read as 65535"},
      {"no message at all", "MaximumMessages 0\n", 1, W, "no message is ever captured"},
      {"a negative count", "MaximumMessages -1\n", 1, W, "the door reads it as 65535 messages"},
      {"a number with letters", "MaximumMessages 50k\n", 1, W,
       "'50k' is no whole number: the door reads it as 50"},
      {"a value in two words", "TxtFile my text.txt\n", 1, W, "TxtFile is read as 'my' alone"},
      {"no value", "CfgFile\n", 1, W, "CfgFile has no value: the line is ignored"},
      {"a blank after a comma", "SkipAreas 3, 7\n", 1, W, "Put no blank after a ','"},
      {"no area number", "SkipAreas 3,x\n", 1, W, "SkipAreas: 'x' is no area number"},
      {"MaxAreaScan 0", "MaxAreaScan 0\n", 1, W, "is read as 0 and ignored"},
      {"a word CallTimeLimit does not know", "CallTimeLimit 30 sysops\n", 1, W,
       "'sysops' is neither Sysop nor Local"},
      {"a negative CallTimeLimit", "CallTimeLimit -5\n", 1, W, "the door reads it as 0"},
      {"a size of 0", "MaxRepSize 0\n", 1, W,
       "MaxRepSize 0 is below 1: it is ignored and 512 kilobytes hold"},
      {"a size past 1 GB", "MaxRepUnpacked 9999999\n", 1, W, "is more than 1 GB"},
      {"a transfer limit of seconds no transfer lives by", "TransferIdle 2\n", 1, W,
       "TransferIdle '2' is no number of seconds from 10 to 3600: it is ignored and a transfer ends after "
       "180 "
       "seconds"},
      {"a text cut", "QwkSysop " + std::string(40, 's') + "\n", 1, W, "it is cut to 36"},
      {"a long line", "; " + std::string(90, 'x') + "\n", 1, W, "it is 92 characters long"},
      {"the line after a long one", "; " + std::string(90, 'x') + "\nBogus 1\n", 2, W, "'Bogus'"},
      {"CR alone ends a line", "; one\r; two\rBogus 1\r", 3, W, "'Bogus'"},
      {"a short Packer line", "Packer Tar tar _-rf_%a_%f\n", 1, E,
       "a Packer line needs NAME PROGRAM ARCHIVE ARGUMENTS [LISTING]; this one has 3 words"},
      {"a Receive line without its Protos", "Receive Zmodem rz _<&%p_>&%p\n", 1, E,
       "no Protos line of that name stands above it"},
      {"a keyword given twice", "Telnet Yes\nLogFile x.log\nTelnet No\n", 1, W,
       "Telnet is given again on line 3, which holds: this line is not in effect"},
      {"table lines add up", "Packer A a a a\nPacker B b b b\nSignOutMsg a\nSignOutMsg b\n", 0, W, ""},
  };
  TempDir dir;
  for (const NoteCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWholeFile(dir / "Ruckpak.cfg", c.text);
    ReadFresh(dir / "Ruckpak.cfg");
    const std::vector<ConfigNote>& notes = SiteConfigNotes();
    if (c.line == 0) {
      // The streamed text is evaluated only when the check fails, that is when there is a note, so
      // front() is not called on an empty list.
      EXPECT_TRUE(notes.empty()) << notes.front().text;
      continue;
    }
    // The note is the file's last: only the long line before it may have one too.
    ASSERT_EQ(notes.size(), c.line == 2 && c.text[0] == ';' ? 2u : 1u) << notes.back().text;
    // The size check before this has found one or two notes, so back() is valid. That check leaves
    // the whole test when it fails, so the cases after it do not run.
    EXPECT_EQ(notes.back().line, c.line);
    EXPECT_EQ(notes.back().kind, c.kind);
    EXPECT_NE(notes.back().text.find(c.says), std::string::npos) << notes.back().text;
  }
  // The early read of the line keywords notes nothing: the whole read does.
  WriteWholeFile(dir / "Ruckpak.cfg", "Telnet On\nBogus 1\n");
  ReadFresh(dir / "Ruckpak.cfg");
  // One note is for the value On and one for the unknown keyword Bogus. This is the count the
  // early read must leave as it is.
  EXPECT_EQ(SiteConfigNotes().size(), 2u);
  ReadLineKeywords(dir / "Ruckpak.cfg");
  // Three notes would mean that the early read had noted "Telnet On" again, and none that it had
  // emptied the list.
  EXPECT_EQ(SiteConfigNotes().size(), 2u);
}

// Every keyword the manual page documents is one the reader knows, so none
// of them is ever called unknown.
TEST(SiteConfig, EveryDocumentedKeywordIsKnown) {
  const std::string manual = ReadWholeFile(std::string(RUCKPAK_SOURCE_DIR) + "/docs/ruckpak.1");
  // The result is checked only after the next search. If the heading is not found, from + 1 wraps
  // to 0 and that search simply starts at the top of the text.
  const size_t from = manual.find(".SH CONFIGURATION");
  const size_t to = manual.find("\n.SH ", from + 1);
  ASSERT_NE(from, std::string::npos);
  std::string config;
  // Collects the first word of each .BI line in the section. If no section follows, both the end
  // and a failed search are npos, and npos < npos is false, so the loop still stops.
  for (size_t at = manual.find("\n.BI ", from); at < to; at = manual.find("\n.BI ", at + 1)) {
    // The pattern "\n.BI " is 5 characters long, so the keyword starts right behind it and runs to
    // the next blank.
    const size_t start = at + 5;
    // Each keyword gets the value 1 whether or not that suits it. "Telnet 1" may well earn a note,
    // but not the one looked for below.
    config += manual.substr(start, manual.find(' ', start) - start) + " 1\n";
  }
  // Guards against a test that passes without testing: if the manual's markup changed and the loop
  // found nothing, an empty file would give no notes at all.
  ASSERT_GE(config.size(), 100u) << config;
  TempDir dir;
  WriteWholeFile(dir / "Ruckpak.cfg", config);
  ReadFresh(dir / "Ruckpak.cfg");
  for (const ConfigNote& note : SiteConfigNotes()) {
    // Only the wording for an unknown keyword counts as a failure; notes about the value 1 or
    // about too few words are let through.
    EXPECT_EQ(note.text.find("is no keyword"), std::string::npos) << note.text;
  }
}

// Pins down which values outlive a reset: the two file names and the message count stay, while the
// log settings, the skipped areas and the packers go. ReadFresh depends on this split.
TEST(SiteConfig, ResetKeepsTheCommandLineValues) {
  SetSiteConfig(SiteConfig{});
  EditSiteConfig([&](SiteConfig& site) {
    site.textFileName = "given.txt";
    site.callerFileName = "given.usr";
    // The value differs from the default of 400, so a reset that put the default back would be
    // noticed.
    site.maximumMessages = 123;
  });
  SetLogSettings(2, "max.log");
  // These lists are filled only so that the reset has something to empty; without them the last
  // two checks would hold before it as well.
  EditSiteConfig([&](SiteConfig& site) {
    site.skipAreas = {4};
    site.packers.resize(2);
  });
  ResetSiteConfig();
  EXPECT_EQ(Site().textFileName, "given.txt");
  EXPECT_EQ(Site().callerFileName, "given.usr");
  EXPECT_EQ(Site().maximumMessages, 123);
  EXPECT_EQ(Logging().enabled, 0);
  EXPECT_EQ(Logging().fileName, "");
  EXPECT_TRUE(Site().skipAreas.empty());
  EXPECT_TRUE(Site().packers.empty());
}

TEST(SiteConfig, FoundInTheProgramsDirectory) {
  TempDir dir;
  // Both directories must exist before a file is written into them, and "start" stays empty for
  // the first read.
  std::filesystem::create_directory(dir / "prog");
  std::filesystem::create_directory(dir / "start");
  WriteWholeFile(dir / "prog/Site.cfg", "TxtFile fromprog.txt\n");
  EditRunOptions([&](RunOptions& options) { options.programDirectory = dir / "prog/"; });
  // The path asked for does not exist yet. The file is found by its name, Site.cfg, in the
  // program's directory, although the directory given was another one.
  ReadFresh(dir / "start/Site.cfg");
  EXPECT_EQ(Site().textFileName, "fromprog.txt");

  // The one in the given place wins.
  WriteWholeFile(dir / "start/Site.cfg", "TxtFile fromstart.txt\n");
  // Now both files exist and differ in their TxtFile value, so the field tells which of them was
  // read.
  ReadFresh(dir / "start/Site.cfg");
  EXPECT_EQ(Site().textFileName, "fromstart.txt");
}

TEST(SiteConfig, MissingEverywhereIsFatalCodeThree) {
  TempDir dir;
  // The run options are shared by the tests, so the directory is set here again. It has no
  // Missing.cfg, and "none" is not created, so both places of the search come up empty.
  EditRunOptions([&](RunOptions& options) { options.programDirectory = dir / ""; });
  // The read is expected to end the process and not to return, so it is handed over as a function
  // and judged by its exit status.
  EXPECT_EQ(ExitStatusOf(dir.path, [&] { ReadSiteConfig(dir / "none/Missing.cfg"); }), 3);
}

// Before the banner only the line's keywords are read, and a missing file
// is left for the full read to report.
TEST(SiteConfig, TheLineKeywordsAloneBeforeTheBanner) {
  TempDir dir;
  // This "prog" directory is not created, so the search there cannot supply a file for the first
  // read.
  EditRunOptions([&](RunOptions& options) { options.programDirectory = dir / "prog/"; });
  SetSiteConfig(SiteConfig{});
  // The call has to return here, where the full read would end the process with status 3, and it
  // leaves Telnet at its default.
  ReadLineKeywords(dir / "Missing.cfg");
  EXPECT_FALSE(Site().telnet);
  WriteWholeFile(dir / "Site.cfg",
                 "TxtFile early.txt\nTelnet Yes\nMaximumMessages 5\nAnsiDetect Yes\nUtf8 Yes\n");
  ReadLineKeywords(dir / "Site.cfg");
  EXPECT_TRUE(Site().telnet);
  EXPECT_TRUE(Site().ansiDetect);
  // Of the five keywords in the file only Telnet and AnsiDetect are taken early. Utf8 keeps its
  // default until the full read, just as the text file name and the message count do.
  EXPECT_EQ(Site().utf8, Utf8Mode::No);
  EXPECT_EQ(Site().textFileName, "RckMsgs.txt");
  // 400 is the default; a 5 here would mean that the early read had taken the whole file.
  EXPECT_EQ(Site().maximumMessages, 400);
}

TEST(SiteConfig, TaskNumberInTheLogName) {
  struct Case {
    std::string name;
    int task;
    std::string expected;
  };
  // The number takes two digits at the end of the name, before the extension, and the name keeps
  // to 8 characters: LOGFILE has 7, is cut to LOGFIL and becomes LOGFIL07, while MAX has room and
  // becomes MAX01. The dot in "log.d" belongs to a directory and must not be taken for the start
  // of an extension. Task 0 and an empty name change nothing.
  const Case cases[] = {
      {"C:\\MAX\\MAX.LOG", 1, "C:\\MAX\\MAX01.LOG"},
      {"LOGFILE.LOG", 7, "LOGFIL07.LOG"},
      {"/var/log.d/ruckpak", 12, "/var/log.d/ruckpa12"},
      {"max.log", 0, "max.log"},
      {"", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The number is put into the stored name itself, so the name is set anew for each case;
    // otherwise it would still carry the number of the case before.
    SetLogSettings(2, c.name);
    PutTaskNumberInLogName(c.task);
    EXPECT_EQ(Logging().fileName, c.expected);
  }
}

}  // namespace
