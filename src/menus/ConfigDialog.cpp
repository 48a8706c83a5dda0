// The configuration dialog: the caller's message areas, default packer and
// default protocol, the listing of the current choices, and the check that
// the sysop has not changed the areas the caller may read.
#include "base/Fatal.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "capture/PendingArchive.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "menus/Menus.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "prompts/Prompts.h"

namespace {

constexpr size_t kAnswerLength = 80;
constexpr int kLinesPerPage = 20;
constexpr int kCellsPerLine = 3;
// The selected-area set holds areas 0 to 1023.
constexpr unsigned long kHighestSelectableArea = 1023;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Words of an area answer: separated by spaces and commas.
std::vector<std::string> AreaWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (c == ' ' || c == ',') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// The caller's answer in this run, kept over a re-read of the record.
uint8_t gCharsetChosenInRun = kCharsetNotChosen;

// One key: the line that shows a box is the caller's character set. The
// second line is UTF-8 sent as it is; a terminal in code page 437 shows it
// as three characters per box piece.
void AskCharset() {
  DoorUseUtf8(false);
  DoorPuts("\r\nWhich line shows a small box?\r\n");
  DoorPuts("  1) \xDA\xC4\xC4\xBF  PC characters (code page 437)\r\n");
  DoorPuts("  2) \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x90  UTF-8\r\n");
  DoorPuts("Your choice [1]: ");
  const uint8_t key = DoorAnswerKey();
  if (Door().CallerGone) return;
  const bool utf8 = key == '2';
  DoorPutc(utf8 ? '2' : '1');
  DoorNewLine();
  gCharsetChosenInRun = utf8 ? kCharsetUtf8 : kCharsetCp437;
}

}  // namespace

void ChooseCharset(bool again) {
  if (Site().utf8 != Utf8Mode::Caller) {
    DoorUseUtf8(Site().utf8 == Utf8Mode::Yes);
    return;
  }
  if (gCharsetChosenInRun == kCharsetNotChosen && (again || CurrentCaller().charset == kCharsetNotChosen)) {
    AskCharset();
  }
  if (gCharsetChosenInRun != kCharsetNotChosen) SetCallerCharset(gCharsetChosenInRun);
  DoorUseUtf8(CurrentCaller().charset == kCharsetUtf8);
}

void ConfigurationDialog() {
  RereadCallerRecord();
  ChooseCharset(true);
  if (RunConfigFlags() & AreasChanged) {
    DoorPuts("\r\n\r\nSysop has changed available message areas. You are required to enter\r\n");
    DoorPuts("configuration again.\r\n");
    ClearCallerAreas(true);
  }
  DoorPuts("\r\nRUCKPAK User configuration");
  DoorPuts("\r\n--------------------------\r\n");
  ChooseAreas();
  DoorPuts("\r\nHang on, I'm scanning the message areas you selected.....\r\n");
  DoorShowNow();
  SetAvailableAreaCount(LoadAreaTable());
  ChoosePacker(true);
  ChooseProtocol(true);
  if (!Site().qwkId.empty()) ChooseMailFormat();
  // A caller who left part-way has not configured: the flags stay, so the
  // dialog comes again at the next call.
  if (Door().CallerGone) return;
  ClearRunConfigFlags(NeedsConfig | AreasChanged);
  ClearCallerFlags(NeedsConfig | AreasChanged);
}

void CheckAvailableAreas(uint16_t count) {
  if (CurrentCaller().availableAreaCount == 0) {
    SetAvailableAreaCount(count);
  } else if (CurrentCaller().availableAreaCount != count) {
    AddRunConfigFlags(AreasChanged);
    ConfigurationDialog();
  }
}

void ShowConfiguration() {
  DoorPuts("\r\nYour current Ruckpak configuration\r\n");
  DoorPuts("-------------------------------------------------------\r\n");
  DoorPuts("Message areas selected:\r\n");
  ShowSelectedAreas(false);
  const ProtocolEntry* protocol =
      CurrentCaller().protocolIndex != 0 ? ProtocolEntryFor(CurrentCaller().protocolIndex) : nullptr;
  if (protocol) {
    DoorPuts(Format("\r\nDefault protocol: %s\r\n", protocol->name.c_str()));
  } else {
    DoorPuts("\r\nDefault protocol: NONE, always ask.\r\n");
  }
  const PackerEntry* packer = PackerEntryFor(CurrentCaller().packerIndex);
  if (packer) {
    DoorPuts(Format("Default packer: %s\r\n", packer->name.c_str()));
  } else {
    DoorPuts("Default packer: NONE, always ask.\r\n");
  }
  if (!Site().qwkId.empty()) DoorPuts(Format("Mail format: %s\r\n", MailFormatName().c_str()));
  DoorPuts("-------------------------------------------------------\r\n");
}

void ChooseAreas() {
  ListAvailableAreas(false);
  DoorPuts("\r\nEnter message area numbers, seperated by space or ','\r\n");
  DoorPuts("Press ENTER key without numbers, if you don't want to change areas\r\n\r\n");
  PromptTimeLeft();
  DoorPuts("--> ");
  std::string line;
  DoorGetLine(line, kAnswerLength);
  DoorPuts("\r\n");
  bool cleared = false;
  for (const std::string& word : AreaWords(line)) {
    if (word == ";") break;
    if (!IsDigit(word[0])) continue;
    const unsigned long number = LeadingDigits(word, 65535);
    // A number with no place in the set must not cost the caller the old
    // selection or a pending archive.
    if (number > kHighestSelectableArea) continue;
    if (!cleared) {
      if (ArchivePending()) DiscardArchive();
      ClearCallerAreas(false);
      cleared = true;
    }
    SelectArea(static_cast<unsigned>(number));
  }
}

uint16_t ListAvailableAreas(bool excludeSelected) {
  uint16_t listed = 0;
  const uint32_t length = AreaRecordLength();
  uint32_t offset = 0;
  AreaRecord record;
  bool atEnd = length == 0 || !ReadAreaRecordAt(offset, record);
  const auto maxAreaScan = static_cast<uint16_t>(Site().maxAreaScan);
  for (;;) {
    int lines = 0;
    int column = 0;
    std::string line;
    while (!atEnd && lines < kLinesPerPage) {
      const bool shown = IsAreaReadable(record, true);
      if (shown && !(excludeSelected && AreaPosition(record.number) != 0)) {
        ++listed;
        line += PadRight(Format("[%s] %s", record.name.c_str(), CutTo(record.description, 20).c_str()), 26);
        if (++column == kCellsPerLine) {
          line += "\r\n";
          DoorPuts(line);
          line.clear();
          column = 0;
          ++lines;
        }
      }
      do {
        offset += length;
        atEnd = !ReadAreaRecordAt(offset, record);
      } while (!atEnd && record.number > maxAreaScan);
    }
    if (column > 0) DoorPuts(line + "\r\n");
    if (atEnd) return listed;
    DoorPuts("\r\nMore areas? [y,N] ");
    const uint8_t key = DoorAnswerKey();
    if (key != 'y' && key != 'Y') return listed;
    DoorPuts("\r\n\r\n");
  }
}

void SelectArea(unsigned number) {
  if (number > kHighestSelectableArea) return;
  if (IsSkippedArea(static_cast<uint16_t>(number))) return;
  SelectCallerArea(number, true);
}
