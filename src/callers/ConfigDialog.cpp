// The configuration dialog: the caller's message areas, default packer and
// default protocol, and the listing of the current choices.
#include "archive/Archive.h"
#include "callers/CallerFile.h"
#include "callers/Menus.h"
#include "capture/Capture.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "platform/Files.h"
#include "platform/Text.h"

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

// Re-reads this caller's stored record, so that [C] starts from what the file
// holds. The file is closed again before anything is shown.
void RereadCallerRecord() {
  // A caller new in this run has only the empty record that claimed the slot
  // in the file: what was chosen in this run is in memory alone.
  if (gCallerIndex < 0 || gCallerNewInRun) return;
  File file;
  FileMode mode;
  mode.access = FileAccess::ReadWrite;
  mode.create = true;
  mode.share = FileShare::DenyNone;
  if (FileOpenRetry(file, gSiteConfig.callerFileName, mode, kCallerFileRetryMs) != OpenResult::Ok) return;
  CallerConfigRecord stored;
  const bool whole = ReadCallerRecordAt(file, gCallerIndex, stored);
  FileClose(file);
  if (whole && EqualsNoCase(CallerName(stored), CallerName(gCurrentCaller))) gCurrentCaller = stored;
}

// The answer to a numbered prompt, or -1 when it is not acceptable: its first
// character a digit not above '0' + count, its first word's value not above count.
long AcceptedChoice(const std::string& line, size_t count) {
  if (line.empty() || !IsDigit(line[0])) return -1;
  if (static_cast<unsigned char>(line[0]) > '0' + count) return -1;
  const unsigned long value = LeadingDigits(FirstWord(line, " \n"), 65535);
  if (value > count) return -1;
  return static_cast<long>(value);
}

// Repeats the prompt until an acceptable answer; -1 when the caller has gone.
long AskChoice(size_t count, bool zeroAllowed) {
  for (;;) {
    if (gDoor.CallerGone) return -1;
    DoorPuts("\r\n");
    PromptTimeLeft();
    DoorPuts("--> ");
    std::string line;
    DoorGetLine(line, kAnswerLength);
    if (gDoor.CallerGone) return -1;
    const long value = AcceptedChoice(line, count);
    if (value > 0 || (value == 0 && zeroAllowed)) return value;
  }
}

template <typename Entry>
void ListNamedEntries(const std::vector<Entry>& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    DoorPuts(PadRight(Format("[%d]%s", static_cast<int>(i + 1), list[i].name.c_str()), 32));
    if (i % 2 == 1) DoorPuts("\r\n");
  }
  if (list.size() % 2 == 1) DoorPuts("\r\n");
}

}  // namespace

void ConfigurationDialog() {
  RereadCallerRecord();
  if (gRunConfigFlags & AreasChanged) {
    DoorPuts("\r\n\r\nSysop has changed available message areas. You are required to enter\r\n");
    DoorPuts("configuration again.\r\n");
    gCurrentCaller.selectedAreas.fill(0);
    gCurrentCaller.secondAreaSet.fill(0);
  }
  DoorPuts("\r\nRUCKPAK User configuration");
  DoorPuts("\r\n--------------------------\r\n");
  ChooseAreas();
  DoorPuts("\r\nHang on, I'm scanning the message areas you selected.....\r\n");
  gCurrentCaller.availableAreaCount = LoadAreaTable();
  ChoosePacker(true);
  ChooseProtocol(true);
  // A caller who left part-way has not configured: the flags stay, so the
  // dialog comes again at the next call.
  if (gDoor.CallerGone) return;
  const auto cleared = static_cast<uint16_t>(~(NeedsConfig | AreasChanged));
  gRunConfigFlags &= cleared;
  gCurrentCaller.flags &= cleared;
}

void ShowConfiguration() {
  DoorPuts("\r\nYour current Ruckpak configuration\r\n");
  DoorPuts("-------------------------------------------------------\r\n");
  DoorPuts("Message areas selected:\r\n");
  ShowSelectedAreas(false);
  const ProtocolEntry* protocol = gCurrentCaller.protocolIndex != 0 ? ProtocolEntryFor() : nullptr;
  if (protocol) {
    DoorPuts(Format("\r\nDefault protocol: %s\r\n", protocol->name.c_str()));
  } else {
    DoorPuts("\r\nDefault protocol: NONE, always ask.\r\n");
  }
  const PackerEntry* packer = PackerEntryFor();
  if (packer) {
    DoorPuts(Format("Default packer: %s\r\n", packer->name.c_str()));
  } else {
    DoorPuts("Default packer: NONE, always ask.\r\n");
  }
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
      if (gArchivePending) DiscardArchive();
      gCurrentCaller.selectedAreas.fill(0);
      cleared = true;
    }
    SelectArea(static_cast<unsigned>(number));
  }
}

uint16_t ListAvailableAreas(bool excludeSelected) {
  uint16_t listed = 0;
  const uint32_t length = gAreaRecordLength;
  uint32_t offset = 0;
  AreaRecord record;
  bool atEnd = length == 0 || !ReadAreaRecordAt(offset, record);
  const auto maxAreaScan = static_cast<uint16_t>(gSiteConfig.maxAreaScan);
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
    const uint8_t key = DoorWaitKey();
    if (key != 'y' && key != 'Y') return listed;
    DoorPuts("\r\n\r\n");
  }
}

void ChooseProtocol(bool offerAlwaysAsk) {
  const size_t count = gSiteConfig.protocols.size();
  // With nothing to choose from, "always ask" is the only value that fits.
  if (count == 0) {
    gCurrentCaller.protocolIndex = 0;
    return;
  }
  DoorPuts("\r\n\r\nEnter default protocol to use\r\n");
  DoorPuts("-----------------------------\r\n");
  ListProtocols();
  if (offerAlwaysAsk) DoorPuts("[0] Always ask\r\n");
  const long value = AskChoice(count, true);
  if (value < 0) return;
  gCurrentCaller.protocolIndex = static_cast<uint8_t>(value);
}

void ChoosePacker(bool offerAlwaysAsk) {
  const size_t count = gSiteConfig.packers.size();
  if (count == 0) {
    gCurrentCaller.packerIndex = 0;
    return;
  }
  DoorPuts("\r\n\r\nEnter packing method you wish to use\r\n");
  DoorPuts("------------------------------------\r\n");
  ListPackers();
  if (offerAlwaysAsk) DoorPuts("[0] Always ask\r\n");
  // Without "always ask" a 0 would leave no packer to use.
  const long value = AskChoice(count, offerAlwaysAsk);
  if (value < 0) return;
  const auto index = static_cast<uint8_t>(value);
  // The pending archive was made with the other packer.
  if (index != gCurrentCaller.packerIndex && gArchivePending) DiscardArchive();
  gCurrentCaller.packerIndex = index;
}

void ListProtocols() { ListNamedEntries(gSiteConfig.protocols); }

void ListPackers() { ListNamedEntries(gSiteConfig.packers); }

void SelectArea(unsigned number) {
  if (number > kHighestSelectableArea) return;
  if (IsSkippedArea(static_cast<uint16_t>(number))) return;
  SetAreaSelected(gCurrentCaller, number, true);
}
