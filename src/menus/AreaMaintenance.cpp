// Area maintenance from the main menu: deleting and adding areas and moving
// an area's start pointer, without the whole configuration dialog.
#include "archive/Archive.h"
#include "base/Fatal.h"
#include "base/Log.h"
#include "base/Run.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "door/Door.h"
#include "menus/Menus.h"
#include "platform/Text.h"

namespace {

// Three menu actions change the caller's areas in place: deleting, adding and moving a start
// pointer. An answer line becomes area numbers, each number is looked up in the area table, and
// deleting or adding changes the table entry and the caller's selected set together. An archive
// already packed no longer fits the table after most of these changes, so it is discarded there.
// New start values are handed on one by one, while the lastread update waits until the caller
// leaves the loop.
constexpr size_t kAnswerLength = 80;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The area numbers of an answer: words separated by spaces and commas that
// start with a digit; other words are ignored.
std::vector<uint16_t> AreaNumbers(const std::string& line) {
  // Typing order and duplicates are kept, so callers must cope with a repeated number. For example
  // "12, x7 40" gives 12 and 40, because x7 does not start with a digit.
  std::vector<uint16_t> numbers;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == ',')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != ',') ++i;
    // Separators at the end of the line leave an empty word with start at the end, so the length
    // is tested before the character is looked at.
    if (i > start && IsDigit(line[start])) {
      numbers.push_back(
          static_cast<uint16_t>(LeadingDigits(std::string_view(line).substr(start, i - start), 65535)));
    }
  }
  return numbers;
}

void ShowCurrentAreas() {
  DoorPuts("\r\nYour currently selected message areas\r\n");
  DoorPuts("-----------------------------------------\r\n");
  ShowSelectedAreas(false);
}

std::string ReadAnswer(const char* question) {
  DoorPuts(question);
  PromptTimeLeft();
  DoorPuts("--> ");
  std::string line;
  DoorGetLine(line, kAnswerLength);
  DoorPuts("\r\n");
  return line;
}

std::string StartPointerRow(const AreaEntry& entry) {
  AreaRecord record;
  unsigned number = entry.number;
  if (ReadAreaRecordAt(entry.recordOffset, record)) {
    number = record.number;
  } else {
    // A failed read must not leave stray text in the row; the number then comes from the table
    // entry instead of the record.
    record.description.clear();
  }
  // Cutting and padding to the same 24 columns keeps the figures under their headings. Area 7 with
  // start 12, high 40 and 28 new shows [007], 0012, 0040 and 0028.
  return Format("[%03u] %s %04u    %04u   %04u\r\n", number,
                PadRight(CutTo(record.description, 24), 24).c_str(),
                static_cast<unsigned>(entry.startMessage), static_cast<unsigned>(entry.highMessage),
                static_cast<unsigned>(entry.newCount));
}

}  // namespace

void DeleteAreas() {
  ShowCurrentAreas();
  const std::string line = ReadAnswer("\r\nEnter message area(s) you wish to delete\r\n");
  for (uint16_t number : AreaNumbers(line)) {
    // Looked up afresh for each number, since a removal can shift the entries behind it. A number
    // typed twice is no longer found the second time.
    const uint16_t position = AreaPosition(number);
    // An area that is not in the table keeps its bit in the set.
    if (position == 0) continue;
    DeselectArea(number);
    RemoveAreaEntry(position);
    // The packed archive may still hold messages of the area just removed.
    if (ArchivePending()) DiscardArchive();
  }
}

void AddAreas() {
  ShowCurrentAreas();
  DoorPuts("\r\nOther message areas available\r\n");
  DoorPuts("-----------------------------------------\r\n");
  const uint16_t listed = ListAvailableAreas(true);
  // Zero really means nothing to add: the listing can stop early only at its "More areas?" prompt,
  // and that comes after 20 full lines of 3 areas.
  if (listed == 0) {
    DoorPuts("Sorry, you have no other areas you can add at this time.\r\n");
    return;
  }
  const std::string line = ReadAnswer("\r\nEnter message area(s) you wish to add\r\n");
  bool scanning = false;
  for (uint16_t number : AreaNumbers(line)) {
    // Keeps an area from entering the table twice, also when its number is repeated in one answer.
    if (AreaPosition(number) != 0) continue;
    // The notice appears once, and not at all when every number typed is already in the table.
    if (!scanning) {
      DoorPuts("\r\nHang on, I'm scanning the message areas you selected.....\r\n");
      DoorShowNow();
      scanning = true;
    }
    // SkipAreas hides the area from this caller, so it cannot be added either.
    if (IsSkippedArea(number)) continue;
    const std::optional<AreaEntry> entry = LoadAreaEntry(number);
    // An area that cannot be loaded is passed over before the table or the selected set is
    // touched.
    if (!entry) continue;
    InsertAreaEntry(*entry);
    SelectArea(number);
    // The new area holds messages that the pending archive lacks.
    if (ArchivePending() && entry->startMessage < entry->highMessage) DiscardArchive();
  }
}

void ChangeStartPointers() {
  bool changed = false;
  for (;;) {
    if (AreaTable().empty()) {
      DoorPuts("\r\nYou have no currently selected message areas\r\n");
      return;
    }
    // Leaves by break and not by return, so that start pointers changed before the caller went
    // still reach UpdateLastread below.
    if (Door().CallerGone) break;
    DoorPuts("\r\n---------------------------------------------------");
    DoorPuts("\r\nCurrently selected            Start    High   New  ");
    DoorPuts("\r\nMessage Areas                   Msg     Msg   Msgs ");
    DoorPuts("\r\n---------------------------------------------------\r\n");
    for (const AreaEntry& entry : AreaTable()) DoorPuts(StartPointerRow(entry));
    DoorPuts("---------------------------------------------------\r\n");
    DoorPuts("\r\nEnter message area # you wish to change start msg #\r\n");
    DoorPuts("Or type Q or press ENTER to exit back to main menu\r\n\r\n");
    PromptTimeLeft();
    DoorPuts("Message area to change --> ");
    std::string line;
    DoorGetLine(line, kAnswerLength);
    const std::string word = FirstWord(line, " \t\r\n");
    if (word.empty() || word[0] == 'Q' || word[0] == 'q') break;
    if (!IsDigit(word[0])) continue;
    const AreaEntry* entry = FindAreaEntry(static_cast<uint16_t>(LeadingDigits(word, 65535)));
    if (!entry) continue;
    DoorPuts("\r\n                              Start    High   New  ");
    DoorPuts("\r\nMessage Area                    Msg     Msg   Msgs \r\n");
    DoorPuts("---------------------------------------------------\r\n");
    DoorPuts(StartPointerRow(*entry));
    DoorPuts("\r\n");
    PromptTimeLeft();
    DoorPuts("Start message # --> ");
    DoorGetLine(line, kAnswerLength);
    if (ThisRun().callMode == Remote) DoorPuts("\r\n");
    const std::string answer = FirstWord(line, " \t\r\n");
    if (answer.empty() || !IsDigit(answer[0])) continue;
    auto start = static_cast<uint16_t>(LeadingDigits(answer, 65535));
    // Typing the present value changes nothing and so does not cost the caller a pending archive.
    if (start == entry->startMessage) continue;
    // Out of range is clamped, never refused.
    if (start < 1) start = 1;
    // With a high message of 40, an answer of 0 becomes 1 and 99 becomes 40. The upper limit is
    // applied last, so an area whose high message is 0 gets start 0.
    if (start > entry->highMessage) start = entry->highMessage;
    // Read once before the change, because both the last argument and the discard depend on it:
    // with an archive pending, false is passed whatever the run's setting says.
    const bool pending = ArchivePending();
    ChangeStartMessage(entry->number, start, !pending && ThisRun().updateLastreadPointers);
    changed = true;
    if (pending) DiscardArchive();
  }
  if (changed) UpdateLastread();
}

void DeselectArea(unsigned number) { SelectCallerArea(number, false); }

// Positions count from 1 so that 0 can mean "not in the table"; the entry at index 2 gives 3.
// RemoveAreaEntry is handed this position.
uint16_t AreaPosition(uint16_t number) {
  for (size_t i = 0; i < AreaTable().size(); ++i) {
    if (AreaTable()[i].number == number) return static_cast<uint16_t>(i + 1);
  }
  return 0;
}

// The result points into the area table itself, so it must not be kept across an insertion or
// removal. Null means the area is not in the table.
const AreaEntry* FindAreaEntry(uint16_t number) {
  for (const AreaEntry& entry : AreaTable()) {
    if (entry.number == number) return &entry;
  }
  return nullptr;
}
