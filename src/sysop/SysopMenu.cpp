// The sysop menu: maintenance of every caller's record in the caller file,
// which other lines may be using at the same time.
#include <vector>

#include "base/Fatal.h"
#include "base/Log.h"
#include "base/Run.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "config/ActivityMarker.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "sysop/Sysop.h"

namespace {

constexpr size_t kAnswerLength = 80;
constexpr uint8_t kEscape = 0x1B;
constexpr int kCallersPerPage = 20;
constexpr int kCellsPerLine = 3;
constexpr int kLinesPerPause = 24;
constexpr int kAreaWords = 64;

const char kSomeoneElse[] = "\r\nSorry, but someone else is using Ruckpak currently. Try later!\r\n";
const char kOpenFailed[] = "\r\nError opening config file! Try later.\r\n";
const char kNoSuchUser[] = "Sorry but that user name does not exist.\r\n";

void NewLineWhenRemote() {
  if (ThisRun().callMode == Remote) DoorPuts("\r\n");
}

std::string ReadAnswer() {
  std::string line;
  DoorGetLine(line, kAnswerLength);
  return line;
}

bool AnsweredYes(const std::string& line) {
  const std::string word = FirstWord(line, " \t\r\n");
  return !word.empty() && (word[0] == 'y' || word[0] == 'Y');
}

// A typed caller name: spaces belong to it, only TAB, CR and LF separate.
std::string AskCallerName() {
  DoorPuts("Enter user's name ---> ");
  const std::string line = ReadAnswer();
  NewLineWhenRemote();
  return FirstWord(line, "\t\r\n");
}

OpenResult OpenCallerFile(File& file, bool create, FileShare share) {
  FileMode mode;
  mode.access = FileAccess::ReadWrite;
  mode.create = create;
  mode.share = share;
  return FileOpenRetry(file, Site().callerFileName, mode, kCallerFileRetryMs);
}

// The text of a list entry's name up to its first space.
std::string FirstPart(const std::string& name) { return name.substr(0, name.find(' ')); }

// Word n (from 0) of a C date text such as "Thu Jan 03 11:16:02 1991\n".
std::string NthWord(const std::string& text, int n) {
  size_t at = 0;
  for (int i = 0;; ++i) {
    at = text.find_first_not_of(" \n", at);
    if (at == std::string::npos) return std::string();
    const size_t end = text.find_first_of(" \n", at);
    if (i == n) return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (end == std::string::npos) return std::string();
    at = end;
  }
}

std::string CallerListRow(const CallerConfigRecord& record) {
  const std::string name = CallerName(record);
  std::string row = PadRight(name, 37);
  // A name holds at most 35 characters before its NUL; the mark never
  // covers one that fills the field.
  if (!Site().qwkId.empty() && record.mailFormat == kMailFormatQwk)
    row[name.size() <= 35 ? 35 : 36] = 'Q';
  else if (record.mailFormat == kMailFormatBlueWave && BlueWaveOffered())
    row[name.size() <= 35 ? 35 : 36] = 'B';
  const std::string date = CDateText(record.lastCallTime);
  const std::string month = NthWord(date, 1);
  const std::string day = NthWord(date, 2);
  unsigned calls = record.callCount;
  if (calls < record.downloadCount) calls = record.downloadCount;
  if (calls == 0) calls = 1;
  row += Format("%s %s    %5u  %5u    ", month.c_str(), day.c_str(), calls,
                static_cast<unsigned>(record.downloadCount));
  const std::vector<PackerEntry>& packers = Site().packers;
  if (record.packerIndex == 0 || record.packerIndex > packers.size()) {
    row += "None  ";
  } else {
    row += PadRight(FirstPart(packers[record.packerIndex - 1u].name), 6);
  }
  row += "  ";
  const std::vector<ProtocolEntry>& protocols = Site().protocols;
  if (record.protocolIndex == 0 || record.protocolIndex > protocols.size()) {
    row += "None  ";
  } else {
    row += FirstPart(protocols[record.protocolIndex - 1u].name);
  }
  return CutTo(row, 79) + "\r\n";
}

// Freeing keeps every other field as the file holds it.
void FreeSlot(CallerConfigRecord& record) {
  FreeCallerSlot(record);
  record.inUse = 0;
  record.name.fill(0);
}

// '?' or "help" at the sysop menu: the sysop's own text when one is
// configured and can be shown, otherwise what each choice does.
void ShowSysopHelp() {
  if (ShowTextFile(Site().sysopHelpFileName) >= 0) return;
  DoorPuts("\r\nWhat each choice does\r\n");
  DoorPuts("----------------------------\r\n");
  DoorPuts("[D]  delete one user's Ruckpak record: type the name or its first\r\n");
  DoorPuts("     letters, see the record, and answer y to delete it\r\n");
  DoorPuts("[F]  make every user choose areas, packer and protocol again at the\r\n");
  DoorPuts("     next call (once per session)\r\n");
  DoorPuts("[L]  list every user: last call, calls, downloads, packer, protocol\r\n");
  DoorPuts("[K]  delete the records of users the BBS no longer knows\r\n");
  DoorPuts("[E]  show the message areas one user has selected\r\n");
  DoorPuts("[Q]  back to the main menu\r\n");
  DoorPuts("[D], [F] and [K] are refused while Ruckpak runs on another line.\r\n");
}

}  // namespace

void SysopMenu() {
  for (;;) {
    if (Door().CallerGone) break;
    DoorPuts("\r\n\r\nSysop menu. Select a choice.\r\n");
    DoorPuts("----------------------------\r\n");
    DoorPuts("[D]elete a user          [F]orce reconfig\r\n");
    DoorPuts("[L]ist users             [K]ill old users\r\n");
    DoorPuts("[E]xamine user msgareas  [Q]uit\r\n");
    DoorPuts("[?] Help on these choices\r\n");
    DoorPuts("\r\n");
    PromptTimeLeft();
    DoorPuts("Choice --> ");
    const std::string line = ReadAnswer();
    NewLineWhenRemote();
    const std::string word = FirstWord(line, " \t\r\n");
    if (word.empty()) continue;
    if (word == "?" || EqualsNoCase(word, "help")) {
      ShowSysopHelp();
      continue;
    }
    const char choice = ToUpperAscii(word[0]);
    if (choice == 'Q') break;
    switch (choice) {
      case 'D':
        DeleteCaller();
        break;
      case 'E':
        ExamineCallerAreas();
        break;
      case 'F':
        if (gSysop.reconfigDone) {
          DoorPuts("\r\nYou have already reset all the users during this session.\r\n");
        } else if (OtherTaskActive()) {
          // A caller on another line would save a copy without the flag at
          // the end of the call.
          DoorPuts(kSomeoneElse);
        } else {
          DoorPuts("This will force all users to re-do their configuration.\r\n");
          DoorPuts("Are you sure you want this? (y,N) ---> ");
          const std::string answer = ReadAnswer();
          NewLineWhenRemote();
          if (AnsweredYes(answer)) gSysop.reconfigDone = ForceReconfigAll();
        }
        break;
      case 'L':
        ListCallers();
        break;
      case 'K': {
        DoorPuts("\r\nThis will delete all Ruckpak users who are no longer active on your bbs\r\n");
        DoorPuts("Are you sure you want this? (y,N) ---> ");
        const std::string answer = ReadAnswer();
        DoorPuts("\r\n");
        if (AnsweredYes(answer)) KillInactiveCallers();
        break;
      }
      default:
        break;
    }
  }
  DoorPuts("\r\n\r\n");
}

bool ForceReconfigAll() {
  gSysop.activeCallerCount = 0;
  File file;
  if (OpenCallerFile(file, true, FileShare::DenyWrite) != OpenResult::Ok) {
    DoorPuts(kOpenFailed);
    return false;
  }
  LogLine("Sysop is reseting all current users", '#');
  CallerConfigRecord record;
  for (int index = 0; ReadCallerRecordAt(file, index, record); ++index) {
    if (record.name[0] == 0) continue;
    ++gSysop.activeCallerCount;
    record.flags |= NeedsConfig;
    // The sysop's own record is written at the end of this run.
    AddCallerFlags(NeedsConfig);
    WriteCallerRecordAt(file, index, record);
  }
  FileClose(file);
  return true;
}

namespace {

const char kListHeading[] =
    "User Name                            Lasttime  Calls  Success  Packer  Protocol\r\n";

// The name a typed answer stands for: the record of that name (any letter
// case), or else the one record whose name begins with it. Several that
// begin with it are shown, so the sysop can type more of the one meant.
// Empty when there is none to delete.
std::string NameToDelete(const std::string& typed) {
  File file;
  if (OpenCallerFile(file, true, FileShare::DenyNone) != OpenResult::Ok) {
    FatalErrorAbout(3, "Error opening/creating User config file",
                    AboutFile("the caller file", Site().callerFileName));
  }
  std::vector<std::string> starting;
  std::string exact;
  CallerConfigRecord record;
  for (int index = 0; ReadCallerRecordAt(file, index, record); ++index) {
    if (record.inUse == 0) continue;
    const std::string name = CallerName(record);
    if (EqualsNoCase(name, typed)) {
      exact = name;
      break;
    }
    if (name.size() > typed.size() && EqualsNoCase(name.substr(0, typed.size()), typed)) {
      starting.push_back(name);
    }
  }
  FileClose(file);
  if (!exact.empty()) return exact;
  if (starting.size() == 1) return starting[0];
  if (starting.empty()) {
    DoorPuts(kNoSuchUser);
    return "";
  }
  DoorPuts(Format("%u users begin with '%s':\r\n", static_cast<unsigned>(starting.size()), typed.c_str()));
  for (size_t i = 0; i < starting.size() && i < static_cast<size_t>(kCallersPerPage); ++i)
    DoorPuts("  " + starting[i] + "\r\n");
  if (starting.size() > static_cast<size_t>(kCallersPerPage)) DoorPuts("  ...\r\n");
  DoorPuts("Type more of the name.\r\n");
  return "";
}

}  // namespace

void DeleteCaller() {
  if (OtherTaskActive()) {
    DoorPuts(kSomeoneElse);
    return;
  }
  const std::string typed = AskCallerName();
  if (typed.empty()) return;
  if (EqualsNoCase(typed, HostUser().name)) {
    DoorPuts("Whoah there pardner! You can't delete yourself!\r\n");
    return;
  }
  // A caller who logged on at another line while the name was typed would
  // save over the slot at the end of the call.
  if (OtherTaskActive()) {
    DoorPuts(kSomeoneElse);
    return;
  }
  const std::string name = NameToDelete(typed);
  if (name.empty()) return;
  if (EqualsNoCase(name, HostUser().name)) {
    DoorPuts("Whoah there pardner! You can't delete yourself!\r\n");
    return;
  }
  {
    // The record as it stands, for the sysop to see what goes.
    File file;
    CallerConfigRecord record;
    if (OpenCallerFile(file, false, FileShare::DenyNone) == OpenResult::Ok) {
      const int16_t index = FindCallerRecord(file, name, record);
      FileClose(file);
      if (index >= 0) {
        DoorPuts(kListHeading);
        DoorPuts(CallerListRow(record));
      }
    }
  }
  DoorPuts(Format("Delete %s? (y,N) ---> ", name.c_str()));
  const std::string answer = ReadAnswer();
  NewLineWhenRemote();
  if (!AnsweredYes(answer)) {
    DoorPuts("Nobody is deleted.\r\n");
    return;
  }
  // Denying write, so that no line claims a slot or saves a record between
  // the last look at the other lines and the freeing: a caller who logged
  // on meanwhile would otherwise save over a slot that a new caller has
  // since taken.
  File file;
  const OpenResult opened = OpenCallerFile(file, true, FileShare::DenyWrite);
  if (opened == OpenResult::SharingViolation) {
    DoorPuts(kSomeoneElse);
    return;
  }
  if (opened != OpenResult::Ok) {
    FatalErrorAbout(3, "Error opening/creating User config file",
                    AboutFile("the caller file", Site().callerFileName));
  }
  CallerConfigRecord record;
  // Looked for again: the file may have changed while the sysop answered.
  const int16_t index = FindCallerRecord(file, name, record);
  gSysop.reconfigDone = false;
  if (index >= 0 && OtherTaskActive()) {
    FileClose(file);
    DoorPuts(kSomeoneElse);
    return;
  }
  if (index >= 0) {
    FreeSlot(record);
    WriteCallerRecordAt(file, index, record);
  }
  // Closed before the caller is told, so no other line waits on this one.
  FileClose(file);
  if (index < 0) {
    DoorPuts(kNoSuchUser);
    return;
  }
  DoorPuts("User is now being deleted.\r\n");
  LogLine(Format("Sysop is deleting user: %s", name.c_str()), '#');
}

void ListCallers() {
  File file;
  if (OpenCallerFile(file, false, FileShare::DenyNone) != OpenResult::Ok) {
    DoorPuts(kOpenFailed);
    return;
  }
  // Everything shown is read first: the file is not held across the waits.
  std::vector<CallerConfigRecord> records;
  CallerConfigRecord record;
  for (int index = 0; ReadCallerRecordAt(file, index, record); ++index) records.push_back(record);
  FileClose(file);
  if (gSysop.activeCallerCount == 0) {
    for (const CallerConfigRecord& r : records) {
      if (r.name[0] != 0) ++gSysop.activeCallerCount;
    }
  }
  DoorPuts(Format("\r\nCurrently, there are %d active users for Ruckpak.\r\n",
                  static_cast<int>(gSysop.activeCallerCount)));
  size_t next = 0;
  for (;;) {
    DoorPuts("_______________________________________________________________________________\r\n");
    // Where the site offers packets, a Q (or a B) after the name marks the
    // callers who take QWK (or Blue Wave) packets.
    DoorPuts(Site().qwkId.empty()
                 ? "User Name                            Lasttime  Calls  Success  Packer  Protocol\r\n"
             : BlueWaveOffered()
                 ? "User Name (Q: QWK, B: Blue Wave)     Lasttime  Calls  Success  Packer  Protocol\r\n"
                 : "User Name (Q: QWK packet)            Lasttime  Calls  Success  Packer  Protocol\r\n");
    DoorPuts("-------------------------------------------------------------------------------\r\n");
    for (int rows = 0; rows < kCallersPerPage; ++rows) {
      while (next < records.size() && records[next].inUse == 0) ++next;
      if (next >= records.size()) break;
      DoorPuts(CallerListRow(records[next]));
      ++next;
    }
    if (next >= records.size()) break;
    DoorPuts("\r\nPress ESC to stop or any other key for more");
    const uint8_t key = DoorWaitKey();
    DoorPuts("\r\n");
    if (key == kEscape || Door().CallerGone) break;
  }
}

void KillInactiveCallers() {
  if (OtherTaskActive()) {
    DoorPuts(kSomeoneElse);
    return;
  }
  File file;
  if (OpenCallerFile(file, false, FileShare::DenyWrite) != OpenResult::Ok) {
    DoorPuts("\r\nCan't write to user file");
    FatalErrorAbout(3, "Error opening User config file", AboutFile("the caller file", Site().callerFileName));
  }
  File hostCallers;
  FileMode hostMode;
  hostMode.access = FileAccess::ReadWrite;
  hostMode.share = FileShare::DenyNone;
  if (FileOpen(hostCallers, HostUserFile(), hostMode) != OpenResult::Ok) {
    FileClose(file);
    DoorPuts("\r\nCan't open User.bbs file\r\n");
    NoteFileFailure("The host caller file", HostUserFile());
    return;
  }
  int deleted = 0;
  CallerConfigRecord record;
  for (int index = 0; ReadCallerRecordAt(file, index, record); ++index) {
    if (record.inUse == 0) continue;
    if (IsActiveHostCaller(CallerName(record), hostCallers)) continue;
    FreeSlot(record);
    WriteCallerRecordAt(file, index, record);
    ++deleted;
  }
  FileClose(hostCallers);
  FileClose(file);
  if (deleted > 0) {
    DoorPuts(Format("You have deleted %d users from config file.\r\n", deleted));
    LogLine(Format("A sysop has deleted %d users from config file", deleted), '#');
  } else {
    DoorPuts("No users are inactive at this time.\r\n");
  }
}

void ExamineCallerAreas() {
  const std::string name = AskCallerName();
  if (name.empty()) return;
  File file;
  if (OpenCallerFile(file, true, FileShare::DenyNone) != OpenResult::Ok) {
    FatalErrorAbout(3, "Error opening User config file", AboutFile("the caller file", Site().callerFileName));
  }
  CallerConfigRecord record;
  const int16_t index = FindCallerRecord(file, name, record);
  gSysop.reconfigDone = false;
  // The record is in hand: nothing below needs the file.
  FileClose(file);
  if (index < 0) {
    DoorPuts(kNoSuchUser);
    return;
  }
  const uint32_t length = AreaRecordLength();
  uint32_t offset = 0;
  bool started = false;
  bool atEnd = length == 0;
  std::string line;
  int column = 0;
  int lines = 0;
  for (int word = 0; word < kAreaWords; ++word) {
    const uint16_t bits = GetLe16(&record.selectedAreas[static_cast<size_t>(word) * 2]);
    for (int bit = 0; bit < 16; ++bit) {
      if (!(bits & (1u << bit))) continue;
      if (!started) {
        DoorPuts("\r\nUser message areas: \r\n");
        DoorPuts("-------------------\r\n");
        offset = 0;
        started = true;
      }
      const auto number = static_cast<uint16_t>(16 * word + bit);
      // AREA.DAT is read forward only: areas are found when it lists them in
      // ascending order.
      AreaRecord area;
      bool found = false;
      while (!atEnd && !found) {
        if (!ReadAreaRecordAt(offset, area)) {
          atEnd = true;
          break;
        }
        offset += length;
        found = area.number == number;
      }
      if (!found) continue;
      line += PadRight(Format("[%s] %s", area.name.c_str(), CutTo(area.description, 20).c_str()), 26);
      if (++column < kCellsPerLine) continue;
      DoorPuts(line + "\r\n");
      line.clear();
      column = 0;
      if (++lines % kLinesPerPause == 0) {
        DoorPuts("\r\nPress any key");
        DoorWaitKey();
        DoorPuts("\r\n");
      }
    }
  }
  if (column > 0) DoorPuts(line + "\r\n");
}
