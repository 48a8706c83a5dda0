// ruckpak --check: the set-up as a call would meet it, step by step in the
// order of the start-up, with what to fix for everything that would stop a
// call or fail a caller. Nothing is written and no program is started: files
// are opened for reading (the log for appending, which writes nothing) and
// programs are only looked for.
#include "driver/SetupCheck.h"

#include <cstdint>
#include <string>
#include <vector>

#include "archive/Archive.h"
#include "base/Log.h"
#include "capture/Capture.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "driver/Driver.h"
#include "msgbase/MessageBase.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Find.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "rep/Reply.h"

namespace {

// Divides the size of the caller file in CheckCallerFile. A file of 1000 bytes holds 2 whole
// records (824 bytes) and leaves 176 over, which brings the warning about a cut-off end.
constexpr size_t kCallerRecordSize = 412;

SetupFinding Make(FindingKind kind, const std::string& text) { return SetupFinding{kind, text}; }

// Keeps the two counters in step with the list. The closing line and the exit status are taken
// from report.errors, not from a walk over the findings, so a finding pushed onto the list without
// this function would be printed but not counted.
void Add(SetupReport& report, FindingKind kind, const std::string& text) {
  report.findings.push_back(Make(kind, text));
  if (kind == FindingKind::Error) ++report.errors;
  if (kind == FindingKind::Warning) ++report.warnings;
}

// The template checks return bare findings that know nothing of the line they came from. This puts
// the line's label, such as "Packer 2 (Zip): ", before each text and passes it through the
// counting Add above.
void Add(SetupReport& report, const std::vector<SetupFinding>& findings, const std::string& prefix) {
  for (const SetupFinding& f : findings) Add(report, f.kind, prefix + f.text);
}

// A template as the sysop writes it in the configuration: blanks as '_'.
std::string AsWritten(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == ' ') c = '_';
  }
  return out;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The current directory is asked for at each call, so the same relative name comes out differently
// before and after CheckSetUp enters the system directory. Call it while the door's working
// directory is the one the name is meant for.
std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return CurrentDirectory() + "/" + path;
}

// Cuts the normalised path at its last '/': "logs/door.log" gives "logs", and a bare "door.log"
// gives "." so that the result can be tested as a directory. "/door.log" needs its own case, for
// cutting at position 0 would leave an empty string instead of "/".
std::string DirectoryOf(const std::string& path) {
  const std::string p = NormalisePath(path);
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

// The placeholders of a packing template the way the packer's command is
// built from it: after each run of '%' signs, the letter that follows.
struct Placeholder {
  char letter = '\0';
  std::string rest;  // what follows the letter up to the next '%'
};

// " -q %a %f" gives two entries: 'a' with the rest " ", and 'f' with an empty rest. Letters are
// lowered, so %A and %a are the same. A run such as "%%a" counts as one placeholder.
std::vector<Placeholder> Placeholders(const std::string& text) {
  std::vector<Placeholder> out;
  size_t at = text.find('%');
  while (at != std::string::npos) {
    while (at < text.size() && text[at] == '%') ++at;
    // A '%' at the very end has no letter after it: the walk stops and no entry is made for it.
    if (at >= text.size()) break;
    const size_t next = text.find('%', at);
    Placeholder p;
    p.letter = ToLowerAscii(text[at]);
    // The length leaves out the letter and the next '%'. In " %a %f" the letter 'a' is at 2 and
    // the next '%' at 4, so 4 - 2 - 1 = 1 character, the blank, is kept. Without a further '%' the
    // rest runs to the end of the text, and the loop ends because at becomes npos.
    p.rest = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    out.push_back(p);
    at = next;
  }
  return out;
}

// The Debian package that brings a program the examples use.
std::string PackageHint(const std::string& program) {
  // Names are compared exactly, so a program given with its path, such as /usr/bin/zip, gets no
  // hint. The empty result then drops out of the message without leaving a gap.
  static const struct {
    const char* program;
    const char* package;
  } kPackages[] = {{"zip", "zip"},   {"tar", "tar"},  {"arj", "arj"},  {"7z", "p7zip-full"},
                   {"7za", "p7zip"}, {"sz", "lrzsz"}, {"sb", "lrzsz"}, {"sx", "lrzsz"}};
  for (const auto& p : kPackages) {
    if (program == p.program) return Format(" (Debian package %s)", p.package);
  }
  return "";
}

// A program of a Packer or Protos line, looked for as the door looks for it
// when it runs the line: in the system directory, the working directory then,
// and along the PATH.
std::string FindLineProgram(SetupReport& report, const std::string& what, const std::string& program,
                            const std::string& consequence) {
  // Only the failure is reported here. The Ok finding is left to the caller, because CheckPackers
  // may still object to a program that was found. An empty result means that the error has already
  // been added.
  const std::string found = FindProgram(program);
  if (found.empty()) {
    Add(report, FindingKind::Error,
        Format("%s: the program %s is not found on the PATH nor in the system directory; %s. "
               "Install it%s or give its full path",
               what.c_str(), Quoted(program).c_str(), consequence.c_str(), PackageHint(program).c_str()));
  }
  return found;
}

// What a transfer template lacks to put its program on the caller's line
// (%p is the line's descriptor): "" when it has both redirections.
std::string MissingLineRedirections(const std::string& arguments) {
  // The test runs on a lowered copy, so %P is accepted as well. The descriptor must follow the
  // sign directly, as in "<&%p". The answer is in the spelling of the configuration, ready to be
  // appended: arguments that hold only "<&%p" give "_>&%p".
  std::string lower;
  for (char c : arguments) lower += ToLowerAscii(c);
  const bool fromLine = lower.find("<&%p") != std::string::npos;
  const bool toLine = lower.find(">&%p") != std::string::npos;
  if (fromLine && toLine) return "";
  return !fromLine && !toLine ? "_<&%p_>&%p" : !fromLine ? "_<&%p" : "_>&%p";
}

// What the configuration reader found on the lines it read: keywords it
// does not know, values it reads otherwise than written, words it passes
// over, lines longer than it takes.
void CheckConfigLines(SetupReport& report) {
  // The notes belong to the configuration just read, so this is called only after
  // TryReadSiteConfig has succeeded. Every kind of note other than Error is reported as a warning.
  for (const ConfigNote& note : SiteConfigNotes()) {
    Add(report, note.kind == ConfigNoteKind::Error ? FindingKind::Error : FindingKind::Warning,
        Format("configuration line %d: %s", note.line, note.text.c_str()));
  }
}

// The log as the first log line of the call would open it.
void CheckLog(SetupReport& report, const std::string& startDirectory, const std::string& systemDirectory) {
  // The three refusals are told apart in this order: logging switched off, logging on without a
  // name, and a name that cannot be used. Only the first is in order; the others are warnings and
  // not errors, since a call runs without its log.
  if (Logging().enabled == 0) {
    Add(report, FindingKind::Ok, "no LogFile line: nothing is logged");
    return;
  }
  const std::string& name = Logging().fileName;
  if (name.empty()) {
    Add(report, FindingKind::Warning,
        "the LogFile line names no file: the call says \"Error opening log file!\" and logs nothing. Give it "
        "a full path");
    return;
  }
  // The system directory has been entered by now, so a relative log name is shown as it resolves
  // there.
  const std::string shown = Absolute(name);
  // A relative name leads to two different files, one before and one after the change of
  // directory. Both directories arrive with a closing '/', which makes the comparison fair and
  // lets the start directory be joined to the name without a separator.
  if (NormalisePath(name)[0] != '/' && startDirectory != systemDirectory) {
    Add(report, FindingKind::Warning,
        Format(
            "LogFile %s is relative: the lines logged before the system directory is entered go to %s. Give "
            "it a full path",
            name.c_str(), (startDirectory + name).c_str()));
  }
  // An existing log is tried by opening it for appending and closing it at once, with nothing
  // written between. A sharing violation counts as Ok: it shows that another line has the log open
  // at this moment, not that the door lacks the right to write it.
  if (PathExists(name)) {
    File log;
    FileMode mode;
    mode.access = FileAccess::Append;
    mode.share = FileShare::DenyWrite;
    const OpenResult opened = FileOpen(log, name, mode);
    if (opened == OpenResult::Ok) {
      FileClose(log);
      Add(report, FindingKind::Ok, "log " + shown);
    } else if (opened == OpenResult::SharingViolation) {
      Add(report, FindingKind::Ok, "log " + shown + " (another line is writing it now)");
    } else {
      Add(report, FindingKind::Warning,
          Format("the log %s cannot be opened for appending: nothing is logged. Let the door's user write it",
                 shown.c_str()));
    }
    return;
  }
  // A log that does not exist yet cannot be tried without making it, which the check must not do.
  // Its directory is judged instead: it has to exist and be writable.
  const std::string directory = DirectoryOf(name);
  if (DirectoryExists(directory) && PathWritable(directory)) {
    Add(report, FindingKind::Ok, "log " + shown + " (made at the first call)");
  } else {
    Add(report, FindingKind::Warning,
        Format(
            "the log %s cannot be made: its directory %s is missing or not writable; the call says \"Error "
            "opening log file!\" and logs nothing",
            shown.c_str(), Absolute(directory).c_str()));
  }
}

// A file the door makes or rewrites in the system directory during the call.
bool CanMake(const std::string& name) {
  // Answers from the directory alone and does not make the file to find out. A bare name gives
  // ".", which is the system directory while the checks run, so the answer depends on the working
  // directory.
  const std::string directory = DirectoryOf(name);
  return DirectoryExists(directory) && PathWritable(directory);
}

// A size below 0 is taken as no file, and then only the chance to make one matters. An existing
// file must open and be writable. Being unable to use or make it is an error, since every call
// needs it; an odd length is only a warning.
void CheckCallerFile(SetupReport& report) {
  const std::string& name = Site().callerFileName;
  const int64_t size = PathFileSize(name);
  if (size >= 0) {
    File file;
    FileMode mode;
    if (FileOpen(file, name, mode) != OpenResult::Ok || !PathWritable(name)) {
      // Two different failures lead here. When the open succeeded and only the write permission is
      // lacking, the file is still open and has to be closed; when the open itself failed there is
      // nothing to close.
      if (FileIsOpen(file)) FileClose(file);
      Add(report, FindingKind::Error,
          Format("the caller file %s cannot be opened for reading and writing: every call ends with \"Error "
                 "opening/creating User config file\". Let the door's user write it",
                 Absolute(name).c_str()));
      return;
    }
    FileClose(file);
    // Whole records only, so a cut-off last record is not counted. Such a file gets both the
    // warning and the Ok line with its count, while an empty file gives 0 records and no warning.
    const int64_t records = size / static_cast<int64_t>(kCallerRecordSize);
    if (size % static_cast<int64_t>(kCallerRecordSize) != 0) {
      Add(report, FindingKind::Warning,
          Format(
              "the caller file %s is %lld bytes, not a whole number of %zu-byte records: its end is cut off "
              "or it is not a Ruckpak caller file (CfgFile, /C)",
              Absolute(name).c_str(), static_cast<long long>(size), kCallerRecordSize));
    }
    Add(report, FindingKind::Ok,
        Format("caller file %s (%lld records)", Absolute(name).c_str(), static_cast<long long>(records)));
    return;
  }
  if (CanMake(name)) {
    Add(report, FindingKind::Ok, "caller file " + Absolute(name) + " (made at the first call)");
  } else {
    Add(report, FindingKind::Error,
        Format("the caller file %s cannot be made: its directory %s is missing or not writable; every call "
               "ends with \"Error opening/creating User config file\"",
               Absolute(name).c_str(), Absolute(DirectoryOf(name)).c_str()));
  }
}

void CheckShownFiles(SetupReport& report) {
  // The names are references into the site settings, not copies. The table is therefore built
  // afresh at each call and not made static, so that it shows the settings as they stand now. The
  // last column completes the warning with what the caller or sysop will see.
  const struct {
    const char* keyword;
    const std::string& name;
    const char* consequence;
  } kFiles[] = {
      {"NewHelpFile", Site().newHelpFileName, "a new caller is shown no help"},
      {"MenuHelpFile", Site().menuHelpFileName, "'?' at the main menu shows the door's own help"},
      {"SysopHelpFile", Site().sysopHelpFileName, "'?' at the sysop menu shows the door's own help"},
      {"MessageHeader", Site().messageHeaderFileName, "the captured text has no header"}};
  for (const auto& f : kFiles) {
    // An empty name means that no such file is set, which is allowed and passed over without a
    // finding.
    if (f.name.empty()) continue;
    File file;
    FileMode mode;
    mode.text = true;
    if (FileOpen(file, f.name, mode) == OpenResult::Ok) {
      FileClose(file);
      Add(report, FindingKind::Ok, Format("%s %s", f.keyword, Absolute(f.name).c_str()));
    } else {
      Add(report, FindingKind::Warning,
          Format("%s %s cannot be opened: %s. Write the file, or switch the line off with ';'", f.keyword,
                 Absolute(f.name).c_str(), f.consequence));
    }
  }
  // The captured text is made by the door during the call, so the file need not be there now; only
  // the place for it is tested. This one is an error while the files above give warnings, because
  // without it no capture can succeed.
  if (!CanMake(Site().textFileName)) {
    Add(report, FindingKind::Error,
        Format("the captured text file %s cannot be made: its directory %s is missing or not writable; every "
               "capture ends with \"Error creating %s\" (TxtFile)",
               Absolute(Site().textFileName).c_str(), Absolute(DirectoryOf(Site().textFileName)).c_str(),
               Site().textFileName.c_str()));
  }
}

// Where the host put the last-user files, for a hint when this line's is
// missing.
std::vector<std::string> LastUserFilesPresent() {
  // The pattern is relative, so it searches the system directory, which CheckSetUp has entered.
  // FindFirst already fills entry with the first match, hence the loop that stores before it asks
  // for the next. The handle is closed only when the search was opened.
  std::vector<std::string> names;
  FindHandle handle;
  FindEntry entry;
  if (FindFirst("Lastus*.bbs", handle, entry, false)) {
    do {
      names.push_back(entry.name);
    } while (FindNext(handle, entry));
    FindClose(handle);
  }
  return names;
}

// Returns whether a caller record was read and put to use. CheckAreas and CheckNetmail get this
// answer as callerKnown and look at HostUser() only when it is true.
bool CheckLastUser(SetupReport& report) {
  const std::string& name = ThisRun().lastUserFileName;
  HostUserRecord record;
  size_t length = 0;
  const int result = ReadHostUserRecord(name, record, length);
  if (result == kHostUserMissing) {
    std::string hint;
    const std::vector<std::string> present = LastUserFilesPresent();
    for (const std::string& other : present) {
      if (EqualsNoCase(other, name)) continue;
      if (EqualsNoCase(other, "Lastuser.bbs")) {
        hint += "; Lastuser.bbs is there: a one-line host starts the door without /T";
      } else {
        // "Lastus" is six characters long, so the rest of the name begins with the line number:
        // "Lastus12.bbs" leaves "12.bbs" and the hint says /T12. Lastuser.bbs carries no number
        // and is handled before this.
        hint += Format("; %s is there: that line starts the door with /T%lu", other.c_str(),
                       LeadingDigits(other.substr(6), 999));
      }
    }
    Add(report, FindingKind::Error,
        Format("the last-user file %s is missing: every call ends with \"Missing Lastuse file\". The host "
               "writes it before it starts the door on line %d%s",
               Absolute(name).c_str(), static_cast<int>(ThisRun().taskNumber), hint.c_str()));
    return false;
  }
  // The file exists but is shorter than the length it announces itself. ReadHostUserRecord has put
  // that length into length, and the message shows it so that the sysop can compare it with the
  // real size.
  if (result == kHostUserShort) {
    Add(report, FindingKind::Error,
        Format("the last-user file %s is shorter than the %zu-byte record its byte 161 announces: every call "
               "ends with \"Error reading LastUse file\"",
               Absolute(name).c_str(), length));
    return false;
  }
  // Must come before the return of true, since the later checks read this caller's name, privilege
  // and access through HostUser().
  UseHostUserRecord(record, length);
  // A record without a name is still usable: the warning is given, the Ok line follows, and the
  // caller counts as known.
  if (record.name.empty()) {
    Add(report, FindingKind::Warning,
        Format("the last-user file %s holds no caller name", Absolute(name).c_str()));
  }
  Add(report, FindingKind::Ok,
      Format("last-user file %s: %s, privilege %d, %u minutes left", Absolute(name).c_str(),
             record.name.c_str(), static_cast<int>(record.privilege),
             static_cast<unsigned>(record.minutesLeft)));
  return true;
}

// Only a warning, because the file serves the sysop's removal of old callers and its lack stops no
// call. The empty name is tested first and is shown as "(none)" instead of as a bare directory.
void CheckHostCallerFile(SetupReport& report) {
  const std::string name = HostUserFile();
  if (name.empty() || !PathExists(name)) {
    Add(report, FindingKind::Warning,
        Format("the host caller file %s that Max.Prm names is missing: the sysop's removal of old callers "
               "says \"Can't open User.bbs file\"",
               name.empty() ? "(none)" : Absolute(name).c_str()));
    return;
  }
  Add(report, FindingKind::Ok, "host caller file " + Absolute(name));
}

// The host's netmail area as the walk of the areas found it: the first
// record marked netmail that names a folder, where callers' netmail goes.
struct NetmailAreaSeen {
  bool found = false;
  AreaRecord record;
};
// Carries the netmail area from CheckAreas to CheckNetmail, so CheckAreas must run first. It is
// reset at the start of each walk, so that a second check in the same process does not report the
// area of the first. When the walk is never reached it stays empty and CheckNetmail takes the
// branch without an area.
NetmailAreaSeen gNetmailSeen;

// Walks the index record by record, fetches the area record each one points at, and gathers the
// counts for one closing line. A failure to open either file ends the walk with an error, since no
// call gets past it; trouble with a single area is a warning and the walk goes on.
void CheckAreas(SetupReport& report, bool callerKnown) {
  gNetmailSeen = NetmailAreaSeen{};
  const std::string areaData = HostAreaDataFile();
  const int opened = TryOpenAreaDataFile();
  if (opened == kAreaDataMissing) {
    Add(report, FindingKind::Error,
        Format(
            "the area file %s that Max.Prm names cannot be opened: every call ends with \"Missing AREA.DAT "
            "file\"",
            areaData.empty() ? "(none)" : Absolute(areaData).c_str()));
    return;
  }
  if (opened == kAreaDataUnusable) {
    Add(report, FindingKind::Error,
        Format(
            "the area file %s gives a record length of 0 at offset 4 (or is too short to): every call ends "
            "with \"Missing AREA.DAT file\"",
            Absolute(areaData).c_str()));
    return;
  }
  const std::string indexName = HostAreaIndexFile();
  File index;
  FileMode mode;
  if (FileOpen(index, indexName, mode) != OpenResult::Ok) {
    // TryOpenAreaDataFile has left the area file open for ReadAreaRecordAt, so this early return
    // has to close it, just as the normal end does.
    CloseAreaDataFile();
    Add(report, FindingKind::Error,
        Format("the area index %s that Max.Prm names cannot be opened: every call ends with \"Error opening "
               "Area index file\"",
               indexName.empty() ? "(none)" : Absolute(indexName).c_str()));
    return;
  }
  // HighestMessageNumber reads into the message buffer's presence.
  AllocateMessageTextBuffer();
  int areas = 0, readable = 0, missing = 0;
  long messages = 0;
  // The number is used only to name a bad index record in the warning. The loop ends at the first
  // read that does not deliver a whole record, which covers the end of the file as well as a
  // cut-off last record.
  for (int n = 1;; ++n) {
    uint8_t indexRecord[kAreaIndexRecordSize];
    if (FileRead(index, indexRecord, sizeof indexRecord) != static_cast<int64_t>(sizeof indexRecord)) break;
    const uint32_t offset = DecodeAreaIndexRecord(indexRecord);
    AreaRecord record;
    if (!ReadAreaRecordAt(offset, record)) {
      Add(report, FindingKind::Warning,
          Format("area index record %d points at byte %lu, beyond the whole records of %s: that area is "
                 "passed over",
                 n, static_cast<unsigned long>(offset), Absolute(areaData).c_str()));
      continue;
    }
    // A record without a folder is no usable area: it is neither counted nor reported. The tests
    // below can rely on a path that is not empty.
    if (record.path.empty()) continue;
    // Only the first fitting record is kept, and later netmail areas change nothing. Area number 0
    // is not accepted, even when it is marked as netmail.
    if (!gNetmailSeen.found && (record.attribute & kAreaNetmailAttribute) != 0 && record.number != 0) {
      gNetmailSeen.found = true;
      gNetmailSeen.record = record;
    }
    ++areas;
    // The caller is tested first, because without a record there is nobody to judge access for.
    // With MaxAreaScan 200, area 201 still counts among the areas but not among the readable ones.
    if (callerKnown && record.number <= static_cast<uint16_t>(Site().maxAreaScan) &&
        IsAreaReadable(record, true)) {
      ++readable;
    }
    // The area has already been counted when its folder is found missing, so the total includes
    // it. The continue keeps the folder from being asked for its highest message number.
    if (!DirectoryExists(record.path)) {
      ++missing;
      Add(report, FindingKind::Warning,
          Format("area %u (%s): its directory %s is missing: the area never has new messages. Mend its path "
                 "in the host's area file",
                 static_cast<unsigned>(record.number), record.name.c_str(), record.path.c_str()));
      continue;
    }
    // Only positive results are added, so a folder without messages takes nothing away. The sum is
    // one of highest numbers, not of messages: a folder with 5 messages numbered up to 90 adds 90.
    const int32_t high = HighestMessageNumber(record.path);
    if (high > 0) messages += high;
  }
  FileClose(index);
  CloseAreaDataFile();
  std::string readers;
  if (callerKnown) readers = Format(", %d readable by %s", readable, HostUser().name.c_str());
  Add(report, FindingKind::Ok,
      Format("area file %s and index %s: %d areas%s; their highest message numbers add up to %ld",
             Absolute(areaData).c_str(), Absolute(indexName).c_str(), areas, readers.c_str(), messages));
  // No areas at all and areas this caller cannot read need different advice. The second test asks
  // for callerKnown because readable also stays 0 when nobody's access was examined.
  if (areas == 0) {
    Add(report, FindingKind::Warning, "the host has no usable message area: there is nothing to capture");
  } else if (callerKnown && readable == 0) {
    Add(report, FindingKind::Warning,
        Format("%s can read none of the %d areas (privilege, keys, MaxAreaScan, SkipAreas)",
               HostUser().name.c_str(), areas));
  }
}

// Each Packer line is put through all its tests even when one fails, so that a sysop sees
// everything wrong with it in one run: the program, the pack arguments, the listing arguments and
// the archive pattern.
void CheckPackers(SetupReport& report) {
  if (Site().packers.empty()) {
    Add(report, FindingKind::Error,
        "there is no Packer line: every caller is told \"Sorry, no packing method is set up on this "
        "system.\". "
        "Add one (see the example Ruckpak.cfg)");
    return;
  }
  for (size_t i = 0; i < Site().packers.size(); ++i) {
    const PackerEntry& p = Site().packers[i];
    const std::string what = Format("Packer %zu (%s)", i + 1, p.name.c_str());
    const std::string found =
        FindLineProgram(report, what, p.program, "a caller who picks it ends the call with exit code 2");
    // The ending is tested on the canonical path and not on the path found, so that a link with
    // another name, such as lha, does not hide an lhasa behind it. The length is checked first, as
    // size() - 6 on a shorter string would wrap around.
    const std::string real = found.empty() ? "" : CanonicalPath(found);
    if (real.size() >= 6 && real.compare(real.size() - 6, 6, "/lhasa") == 0) {
      Add(report, FindingKind::Error,
          what +
              Format(": %s is lhasa, which only lists and extracts: every caller who picks it is told that "
                     "the packing failed. Install an LHA archiver that can add files, or switch the line off "
                     "with ';'",
                     found.c_str()));
    } else if (!found.empty()) {
      Add(report, FindingKind::Ok, what + ": " + found);
    }
    Add(report, CheckPackTemplate(p.arguments), what + ": ");
    Add(report, CheckListTemplate(p.listArguments), what + ": ");
    // The folder is cut off at the last slash, backslash or colon, so DOS paths work too.
    // "C:\OUT\.ZIP" leaves ".ZIP" and gets the warning with 00.ZIP and 01.ZIP as examples, while
    // "MAIL.ZIP" passes.
    std::string stem = p.archiveFile;
    const size_t cut = stem.find_last_of("/\\:");
    if (cut != std::string::npos) stem = stem.substr(cut + 1);
    if (stem.empty() || stem[0] == '.') {
      Add(report, FindingKind::Warning,
          what +
              Format(
                  ": the archive pattern %s has no name before its extension: the archives are named 00%s, "
                  "01%s and so on. Write it as MAIL.ZIP",
                  Quoted(p.archiveFile).c_str(), stem.c_str(), stem.c_str()));
    }
  }
}

// A system without protocols gets one error and nothing more. Otherwise each line is tested for
// its program and then for its arguments, and the arguments are judged even when the program was
// not found.
void CheckProtocols(SetupReport& report) {
  if (Site().protocols.empty()) {
    Add(report, FindingKind::Error,
        "there is no Protos line: every remote caller is told \"Sorry, no transfer method is set up on this "
        "system.\". Add one (see the example Ruckpak.cfg)");
    return;
  }
  for (size_t i = 0; i < Site().protocols.size(); ++i) {
    const ProtocolEntry& p = Site().protocols[i];
    const std::string what = Format("Protos %zu (%s)", i + 1, p.name.c_str());
    const std::string found =
        FindLineProgram(report, what, p.program, "a caller who picks it ends the call with exit code 2");
    if (!found.empty()) Add(report, FindingKind::Ok, what + ": " + found);
    Add(report, CheckTransferTemplate(p.arguments), what + ": ");
  }
  // Added once, after the lines it explains. The text goes in directly and not through Format, so
  // its %p is written with a single '%'.
  Add(report, FindingKind::Ok,
      "in the transfer templates %p is the descriptor the program finds the caller's line on: the /H number "
      "up to 9, else 3 (sh takes one digit after <& and >&)");
}

// QWK packets and the reply packets that come back: the id, the programs
// that receive and unpack a reply packet, and what echomail replies need.
void CheckQwk(SetupReport& report) {
  // A refused id is told apart from one that was never given: the first is an error, the second
  // means that the sysop does not want QWK and ends the check without a finding. Both return here,
  // since everything below depends on a valid id.
  if (!Site().qwkIdRefused.empty()) {
    Add(report, FindingKind::Error,
        Format("QwkId %s is not 1 to 8 letters or digits: no caller is offered QWK packets or reply uploads. "
               "Give the board's short name, such as HARBOUR",
               Quoted(Site().qwkIdRefused).c_str()));
    return;
  }
  if (Site().qwkId.empty()) return;
  const std::string& id = Site().qwkId;
  Add(report, FindingKind::Ok,
      Format("QWK packets are %s.QWK and reply packets %s.REP", id.c_str(), id.c_str()));
  // Every file of a Blue Wave packet is named by the id, and readers open
  // none whose name is that short.
  if (BlueWaveOffered()) {
    Add(report, FindingKind::Ok,
        Format("Blue Wave packets are %s.SU0 to %s.SA9 and reply packets %s.NEW", id.c_str(), id.c_str(),
               id.c_str()));
  } else {
    Add(report, FindingKind::Warning,
        Format("QwkId %s has one character: Blue Wave readers open no packet of so short an id, so no caller "
               "is offered Blue Wave packets. Give an id of 2 to 8 letters or digits",
               id.c_str()));
  }
  // A QWK packet is a ZIP archive; no caller is offered one without a packer
  // that makes it.
  if (const PackerEntry* zip = QwkPackerEntry()) {
    const std::string what =
        Format("Packer %u (%s)", static_cast<unsigned>(QwkPackerIndex()), zip->name.c_str());
    // Only a warning when the test fails: the packer is there and its packets are still judged one
    // by one, so a program not known as a ZIP maker may yet deliver one.
    if (PackerMakesZip(*zip)) {
      Add(report, FindingKind::Ok, "QWK packets are packed with " + what);
    } else {
      Add(report, FindingKind::Warning,
          Format("QWK packets are packed with %s, which runs %s: a packet it makes in any form but a ZIP "
                 "archive is refused and the caller gets none. Name a Packer line that runs zip",
                 what.c_str(), Quoted(zip->program).c_str()));
    }
  } else if (!Site().qwkPackerName.empty()) {
    Add(report, FindingKind::Error,
        Format(
            "QwkPacker %s names no Packer line: no caller is offered QWK packets. Name the Zip packer line",
            Quoted(Site().qwkPackerName).c_str()));
  } else {
    Add(report, FindingKind::Error,
        "QwkId is set but no Packer line makes a ZIP archive: no caller is offered QWK packets. Add "
        "Packer Zip zip MAIL.ZIP _-q_-j_%a_%f");
  }
  // Counts the lines that name a program, whether or not it is found or its arguments are right.
  // The two warnings after the loops are thus given only when no such line exists at all, and a
  // faulty line gets its own error instead.
  int receivers = 0, unpackers = 0;
  for (size_t i = 0; i < Site().protocols.size(); ++i) {
    const ProtocolEntry& p = Site().protocols[i];
    if (p.receiveProgram.empty()) continue;
    ++receivers;
    const std::string what = Format("Receive for Protos %zu (%s)", i + 1, p.name.c_str());
    const std::string found = FindLineProgram(report, what, p.receiveProgram,
                                              "a caller who uploads replies is told it cannot be found");
    if (!found.empty()) Add(report, FindingKind::Ok, what + ": " + found);
    // Only whether something is missing matters here. The message names both redirections, even
    // when one of them is already there.
    if (!MissingLineRedirections(p.receiveArguments).empty()) {
      Add(report, FindingKind::Error,
          what + Format(": the receive arguments %s do not put the program on the caller's line. Add "
                        "_<&%%p_>&%%p",
                        Quoted(AsWritten(p.receiveArguments)).c_str()));
    }
  }
  for (size_t i = 0; i < Site().packers.size(); ++i) {
    const PackerEntry& p = Site().packers[i];
    if (p.extractProgram.empty()) continue;
    ++unpackers;
    const std::string what = Format("Extract for Packer %zu (%s)", i + 1, p.name.c_str());
    const std::string found =
        FindLineProgram(report, what, p.extractProgram, "reply packets are not unpacked with it");
    if (!found.empty()) Add(report, FindingKind::Ok, what + ": " + found);
    std::string lower;
    for (char c : p.extractArguments) lower += ToLowerAscii(c);
    // Both placeholders must be present, but their order and what stands around them are not
    // tested. That is looser than CheckPackTemplate, which looks at the first two placeholders and
    // at the text after them.
    if (lower.find("%a") == std::string::npos || lower.find("%f") == std::string::npos) {
      Add(report, FindingKind::Error,
          what + Format(": the extract arguments %s must name the packet (%%a) and the file to take out "
                        "of it (%%f). Write them as _OPTIONS_%%a_%%f",
                        Quoted(AsWritten(p.extractArguments)).c_str()));
    }
    // unzip asks before it replaces a file; it reads /dev/null and gives up.
    const std::string base = p.extractProgram.substr(p.extractProgram.find_last_of('/') + 1);
    // With -o unzip replaces existing files and with -n it keeps them, in both cases without
    // asking, so either option is enough to drop the warning. The arguments were lowered above, so
    // the options are found in capitals as well.
    if (EqualsNoCase(base, "unzip") && lower.find("-o") == std::string::npos &&
        lower.find("-n") == std::string::npos) {
      Add(report, FindingKind::Warning,
          what + Format(": the extract arguments %s let unzip ask before it replaces a file, and nobody "
                        "answers it. Add _-o (the upload folder is the door's own)",
                        Quoted(AsWritten(p.extractArguments)).c_str()));
    }
  }
  if (receivers == 0) {
    Add(report, FindingKind::Warning,
        "no Receive line: a caller who picks [P] to post replies is told that the protocol cannot receive "
        "files. Add one after its Protos line (see the example Ruckpak.cfg)");
  }
  if (unpackers == 0) {
    Add(report, FindingKind::Warning,
        "no Extract line: every reply packet is refused as damaged, for nothing can unpack it. Add one after "
        "the Zip Packer line (see the example Ruckpak.cfg)");
  }
  // Receives the parsed address only because the parser needs a place for it; what counts here is
  // whether parsing succeeds. A missing address is a warning, one that is set but cannot be parsed
  // is an error.
  NetAddress address;
  if (Site().netAddress.empty()) {
    Add(report, FindingKind::Warning,
        "no NetAddress line: replies into echomail areas are refused. Give the board's address, such as "
        "NetAddress 2:250/10");
  } else if (!ParseNetAddress(Site().netAddress, address)) {
    Add(report, FindingKind::Error,
        Format("NetAddress %s is no zone:net/node[.point] address: replies into echomail areas are refused",
               Quoted(Site().netAddress).c_str()));
  }
  // Posting runs in the start directory, as this check does.
  if (!Site().echoTossLog.empty()) {
    const std::string folder = DirectoryOf(Site().echoTossLog);
    if (!DirectoryExists(folder)) {
      Add(report, FindingKind::Error,
          Format("the directory of the echo toss log %s is missing: echomail replies are posted but their "
                 "area is never named to the host's scanner",
                 Absolute(Site().echoTossLog).c_str()));
    }
  }
}

// Who may send netmail, and whether it can be posted at all: a sysop who
// set NetmailPrivilege on a host without a netmail area would otherwise
// learn of it from a caller.
void CheckNetmail(SetupReport& report, bool callerKnown) {
  // Netmail replies come back in reply packets, so without a QwkId there is nothing to say about
  // them. Relies on CheckAreas having filled gNetmailSeen.
  if (Site().qwkId.empty()) return;
  // A value of 0 or more is the privilege a sender needs. A negative one means that
  // NetmailPrivilege does not decide, and the area's own privilege and keys do.
  const int32_t least = Site().netmailPrivilege;
  if (!gNetmailSeen.found) {
    // The missing area is worth a warning only when the sysop has set a privilege and so expects
    // netmail to work. Otherwise the same fact is reported as Ok.
    if (least >= 0) {
      Add(report, FindingKind::Warning,
          Format(
              "NetmailPrivilege %d, but no area of the area file is marked netmail: every netmail reply is "
              "refused. Mark the host's netmail area in its area file",
              static_cast<int>(least)));
    } else {
      Add(report, FindingKind::Ok, "no netmail area: callers' netmail replies are refused");
    }
    return;
  }
  const AreaRecord& record = gNetmailSeen.record;
  const std::string what =
      Format("netmail area %u (%s)", static_cast<unsigned>(record.number), record.name.c_str());
  if (!DirectoryExists(record.path)) {
    Add(report, FindingKind::Error,
        what +
            Format(": its directory %s is missing: netmail replies cannot be posted", record.path.c_str()));
    return;
  }
  // No return follows this error, so the address and the rule for senders are still reported. A
  // missing folder ends the check instead.
  if (!PathWritable(ResolveDirectoryPath(record.path))) {
    Add(report, FindingKind::Error,
        what + Format(": its directory %s is not writable: netmail replies cannot be posted. Let the door's "
                      "user write it",
                      record.path.c_str()));
  }
  NetAddress address;
  if (!ParseNetAddress(Site().netAddress, address)) {
    Add(report, FindingKind::Warning,
        what +
            ": without a valid NetAddress every netmail reply is refused (its MSGID and INTL lines need the "
            "board's address)");
  }
  // The wording follows the same choice as the test of the caller below. Change one and the other
  // has to follow, or the report names a rule that is not the one applied.
  const std::string rule =
      least >= 0 ? Format("callers of privilege %d and above (NetmailPrivilege)", static_cast<int>(least))
                 : Format("callers who may use the area (privilege %d%s)", static_cast<int>(record.privilege),
                          record.lockBits != 0 ? " and its keys" : "");
  std::string caller;
  if (callerKnown) {
    // With NetmailPrivilege 50 a caller of privilege 60 may and one of 30 may not, whatever the
    // area itself demands. Only when the setting is negative is the area's own access asked for.
    const bool may = least >= 0 ? HostUser().privilege >= least : IsAreaReadable(record, false);
    caller = Format("; %s %s", HostUser().name.c_str(), may ? "may" : "may not");
  }
  Add(report, FindingKind::Ok,
      what + " in " + record.path + ": netmail replies from " + rule + caller.c_str());
}

// No marker is the normal state and gives no finding. A marker is a warning and not an error,
// because the file alone cannot tell a copy that is running from one that was killed. The search
// handle is closed only after a search that was opened.
void CheckMarkers(SetupReport& report) {
  FindHandle handle;
  FindEntry entry;
  if (!FindFirst("RkpkAct.*", handle, entry, false)) return;
  do {
    Add(report, FindingKind::Warning,
        Format(
            "the activity marker %s stands: that line is running now, or a copy there was killed. While it "
            "stands the sysop's delete, remove and force functions refuse; remove it when no copy runs on "
            "that line",
            Absolute(entry.name).c_str()));
  } while (FindNext(handle, entry));
  FindClose(handle);
}

}  // namespace

// Judges the text alone: no program is looked for and no report is touched, so the findings carry
// no line name until CheckPackers adds it. The rules are tested one after another and one template
// can break several of them.
std::vector<SetupFinding> CheckPackTemplate(const std::string& arguments) {
  std::vector<SetupFinding> out;
  const std::string written = Quoted(AsWritten(arguments));
  const std::vector<Placeholder> holders = Placeholders(arguments);
  int archives = 0, files = 0;
  // Only the first two placeholders count, and any letter but 'a' stands for the file. "%a %x" is
  // therefore complete, with a warning for %x further down, while "%a %a %f" counts two archives
  // and no file and gets two errors: no file named, and more than two placeholders.
  for (size_t k = 0; k < holders.size() && k < 2; ++k) (holders[k].letter == 'a' ? archives : files)++;
  if (archives == 0) {
    out.push_back(
        Make(FindingKind::Error,
             Format("the pack arguments %s name no archive: the packer is not told where to pack. Write "
                    "them as _OPTIONS_%%a_%%f",
                    written.c_str())));
  }
  if (files == 0) {
    out.push_back(
        Make(FindingKind::Error,
             Format("the pack arguments %s name no file: the packer is not told what to pack. Write "
                    "them as _OPTIONS_%%a_%%f",
                    written.c_str())));
  }
  for (size_t k = 0; k < holders.size() && k < 2; ++k) {
    if (holders[k].letter != 'a' && holders[k].letter != 'f') {
      out.push_back(
          Make(FindingKind::Warning, Format("in the pack arguments %s, %%%c is taken as %%f (the file)",
                                            written.c_str(), holders[k].letter)));
    }
  }
  // These are two forms of one loss, so at most one of them is reported. With " %a %f -q" there
  // are two placeholders, and the rest of the second, " -q", is what would be dropped.
  if (holders.size() > 2) {
    out.push_back(
        Make(FindingKind::Error,
             Format("the pack arguments %s have more than two placeholders: everything after the second "
                    "is dropped. Write them as _OPTIONS_%%a_%%f",
                    written.c_str())));
  } else if (holders.size() == 2 && !holders[1].rest.empty()) {
    out.push_back(
        Make(FindingKind::Error,
             Format("in the pack arguments %s the text %s after the second placeholder is dropped. Put "
                    "options before the placeholders: _OPTIONS_%%a_%%f",
                    written.c_str(), Quoted(AsWritten(holders[1].rest)).c_str())));
  }
  // In memory the template begins with a blank, which the sysop writes as '_'. It is what parts
  // the program from its options: zip followed by "-q %a %f" would become "zip-q %a %f".
  if (arguments.empty() || arguments[0] != ' ') {
    out.push_back(Make(FindingKind::Error,
                       Format("the pack arguments %s do not begin with '_': the options run into the program "
                              "name. Write them as _OPTIONS_%%a_%%f",
                              written.c_str())));
  }
  return out;
}

// Faults here are warnings where CheckPackTemplate has errors, since only the listing shown to the
// caller suffers and the archive is still made.
std::vector<SetupFinding> CheckListTemplate(const std::string& listArguments) {
  std::vector<SetupFinding> out;
  // Listing arguments may be left out, so an empty text is in order and gives no finding. From
  // here on there is a first character to test.
  if (listArguments.empty()) return out;
  const std::string written = Quoted(AsWritten(listArguments));
  const std::vector<Placeholder> holders = Placeholders(listArguments);
  // The archive has to be the first placeholder; an %a in second place is not enough. Without any
  // placeholder the first test ends the condition before holders[0] is read.
  if (holders.empty() || holders[0].letter != 'a') {
    out.push_back(Make(FindingKind::Warning,
                       Format("the listing arguments %s name no archive (%%a first): the caller is shown no "
                              "listing of it. Write them as _OPTIONS_%%a",
                              written.c_str())));
  }
  if (listArguments[0] != ' ') {
    out.push_back(
        Make(FindingKind::Warning,
             Format("the listing arguments %s do not begin with '_': the options run into the program "
                    "name. Write them as _OPTIONS_%%a",
                    written.c_str())));
  }
  return out;
}

// Does not use Placeholders, because here each '%' is looked at by itself and runs are not drawn
// together. In "%%a" the first '%' is followed by another and gets a warning, and the second one
// makes the %a that names the archive.
std::vector<SetupFinding> CheckTransferTemplate(const std::string& arguments) {
  std::vector<SetupFinding> out;
  const std::string written = Quoted(AsWritten(arguments));
  bool archive = false;
  for (size_t at = arguments.find('%'); at != std::string::npos; at = arguments.find('%', at + 1)) {
    // A '%' at the end of the text has no letter. It becomes '\0', which matches no placeholder
    // and so leads to the warning, with nothing shown after the sign.
    const char letter = at + 1 < arguments.size() ? ToLowerAscii(arguments[at + 1]) : '\0';
    if (letter == 'a') archive = true;
    if (letter != 'a' && letter != 'b' && letter != 'p') {
      // The letter is shown as it was written, not lowered. The temporary string behind c_str()
      // lives until the end of the whole expression, so the pointer is still valid while Format
      // uses it.
      out.push_back(
          Make(FindingKind::Warning,
               Format("in the transfer arguments %s, %%%s is no placeholder (%%a, %%b, %%p) and goes "
                      "to the program as written",
                      written.c_str(), letter == '\0' ? "" : std::string(1, arguments[at + 1]).c_str())));
    }
  }
  if (!archive) {
    out.push_back(
        Make(FindingKind::Error,
             Format("the transfer arguments %s name no archive: the program is not told what to send. "
                    "Add %%a",
                    written.c_str())));
  }
  // Both directions are needed, for the program talks with the caller over its standard input and
  // output. The message names only the part that is missing, so the sysop can append it as it
  // stands.
  const std::string missing = MissingLineRedirections(arguments);
  if (!missing.empty()) {
    out.push_back(
        Make(FindingKind::Error,
             Format("the transfer arguments %s do not put the program on the caller's line: it would "
                    "read /dev/null and write to the console. Add %s (sz of lrzsz speaks on its "
                    "standard input and output)",
                    written.c_str(), missing.c_str())));
  }
  return out;
}

// The order matters. The configuration gives the names, the host parameters give the system
// directory, and the checks after that resolve relative names inside it. Bad host parameters or a
// directory that cannot be entered end the check early, because nothing later could be judged. A
// missing configuration is an error but does not stop the run.
void CheckSetUp(SetupReport& report) {
  std::string start = CurrentDirectory();
  // The closing '/' lets CheckLog join a relative name directly and compare this path with the
  // system directory, which gets the same ending. A root directory already has it and is left
  // alone.
  if (start.empty() || start.back() != '/') start += '/';
  SetStartDirectory(start);
  Add(report, FindingKind::Ok,
      Format("line %d, started in %s", static_cast<int>(ThisRun().taskNumber), start.c_str()));

  // Comes before the reading, so that the findings below rest on this configuration and not on
  // settings from an earlier one.
  ResetSiteConfig();
  std::string found, second;
  if (TryReadSiteConfig(ThisRun().configFileName, found, second)) {
    Add(report, FindingKind::Ok, "configuration " + Absolute(found));
    CheckConfigLines(report);
  } else {
    Add(report, FindingKind::Error,
        Format(
            "the configuration %s is neither in the start directory %s nor beside the program as %s: every "
            "call ends with \"Error opening '%s' config file!\". Copy the example Ruckpak.cfg to one of "
            "them, "
            "or name it as the last argument (with -- before a path that begins with /)",
            Quoted(ThisRun().configFileName).c_str(), start.c_str(), second.c_str(), second.c_str()));
  }
  // Comes after the reading, which supplies the name, and before CheckLog, which must look at the
  // name this line will really use. Task number 0 leaves the name as it was written.
  if (ThisRun().taskNumber != 0 && !Logging().fileName.empty()) {
    PutTaskNumberInLogName(ThisRun().taskNumber);
  }

  // The name is resolved from the start directory, so the file must be loaded before the system
  // directory is entered. -1 means that it could not be opened and kBadHostParameters that its
  // content was refused; each has its own message because the remedy differs.
  const std::string& parameters = ThisRun().hostParameterFileName;
  const int read = LoadHostParameters(parameters);
  if (read == -1) {
    Add(report, FindingKind::Error,
        Format(
            "the host parameter file %s cannot be opened: every call ends with \"Error opening PRM file!\". "
            "Start the door in the directory that holds it, or name it with /P",
            Absolute(parameters).c_str()));
    return;
  }
  if (read == kBadHostParameters) {
    Add(report, FindingKind::Error,
        Format("%s is not a host parameter file (it must begin with 'M' and version 9 and hold 807 bytes and "
               "more): every call ends with \"Bad PARM file\". Name the host's Max.Prm with /P",
               Absolute(parameters).c_str()));
    return;
  }
  Add(report, FindingKind::Ok, "host parameter file " + Absolute(parameters));

  const std::string system = HostSystemDirectory();
  // The empty name is tested first, so no change of directory is tried with it. When the change
  // succeeds, every relative name from here to the end of the checks means a file in the system
  // directory.
  if (system.empty() || ChangeToDirectory(system) != 0) {
    Add(report, FindingKind::Error,
        Format(
            "the system directory %s that Max.Prm names cannot be entered: every call ends with exit code 2 "
            "and nothing shown. Mend the host's parameter file, or make the directory",
            system.empty() ? "(none)" : Quoted(system).c_str()));
    return;
  }
  // Read back from the system and not taken from the host's own spelling, so that it has the same
  // form as the start directory when CheckLog compares the two.
  std::string systemDirectory = CurrentDirectory();
  if (systemDirectory.empty() || systemDirectory.back() != '/') systemDirectory += '/';
  // The names the call forms for this line.
  FormTaskFileNames();
  if (!PathWritable(".")) {
    Add(report, FindingKind::Error,
        Format(
            "the system directory %s is not writable: the door keeps its caller file, the captured files and "
            "the archive there. Let the door's user write it",
            systemDirectory.c_str()));
  } else {
    Add(report, FindingKind::Ok, "system directory " + systemDirectory);
  }

  CheckLog(report, start, systemDirectory);
  // Has to run before CheckAreas and CheckNetmail, which tell what this caller may read and send.
  // CheckAreas in turn has to run before CheckNetmail, which uses the area it found.
  const bool callerKnown = CheckLastUser(report);
  CheckCallerFile(report);
  CheckShownFiles(report);
  CheckHostCallerFile(report);
  CheckAreas(report, callerKnown);
  CheckPackers(report);
  CheckProtocols(report);
  CheckQwk(report);
  CheckNetmail(report, callerKnown);
  CheckMarkers(report);
  // Puts the working directory back, so that relative names of the process mean the same files as
  // before the check.
  ChangeToDirectory(start);
}

// One line per finding in the order in which they were added, which is the order of the start-up,
// and then the sum. One error and two warnings end with "1 error, 2 warnings:" and the verdict.
std::string FormatSetupReport(const SetupReport& report) {
  std::string text;
  for (const SetupFinding& f : report.findings) {
    const char* label = f.kind == FindingKind::Error     ? "error"
                        : f.kind == FindingKind::Warning ? "warning"
                                                         : "ok";
    text += Format("%s: %s\n", label, f.text.c_str());
  }
  std::string counts = Format("%d error%s, %d warning%s", report.errors, report.errors == 1 ? "" : "s",
                              report.warnings, report.warnings == 1 ? "" : "s");
  // Warnings do not change the verdict: a set-up with warnings alone is still one on which a call
  // can run.
  if (report.errors == 0) {
    text += counts + ": a call can run.\n";
  } else {
    text += counts + ": a call cannot run as it should until every error above is mended.\n";
  }
  return text;
}

// Becomes the exit status of the check, so that a script can ask for the result: 0 also when there
// are warnings, 1 as soon as there is one error, however many there are.
int SetupCheckStatus(const SetupReport& report) { return report.errors == 0 ? 0 : 1; }

// The report is printed in one piece when the checks are done, so nothing appears while they run.
int RunSetupCheck() {
  SetupReport report;
  CheckSetUp(report);
  ConsoleWriteStdout(FormatSetupReport(report));
  return SetupCheckStatus(report);
}
