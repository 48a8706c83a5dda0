// Offline configuration: the area changes a reader sends, as control
// messages to the door's control name (ADD, DROP, RESET) or as the lines of
// TODOOR.EXT, carried out on the caller's selection, scans and pointers.
#include <string>
#include <string_view>
#include <vector>

#include "base/Log.h"
#include "base/Run.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "capture/PendingArchive.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "platform/Text.h"
#include "rep/Reply.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const AreaEntry* TableEntry(uint16_t number) {
  for (const AreaEntry& entry : AreaTable()) {
    if (entry.number == number) return &entry;
  }
  return nullptr;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// A number of at most five digits that fits 16 bits; false otherwise.
bool AreaNumber(std::string_view word, uint16_t& number) {
  if (word.empty() || word.size() > 5 || !IsDigit(word[0])) return false;
  for (char c : word) {
    if (!IsDigit(c)) return false;
  }
  const unsigned long value = LeadingDigits(word, 0x10000);
  if (value > 0xFFFF) return false;
  number = static_cast<uint16_t>(value);
  return true;
}

// A count of messages: any run of digits, saturating.
bool Count(std::string_view word, uint32_t& count) {
  if (word.empty()) return false;
  for (char c : word) {
    if (!IsDigit(c)) return false;
  }
  count = static_cast<uint32_t>(LeadingDigits(word, 0xFFFFFFFFul));
  return true;
}

const char* ScanText(uint8_t scan) {
  return scan == kScanPersonal         ? " (only your messages)"
         : scan == kScanPersonalAndAll ? " (your messages and those to all)"
                                       : "";
}

}  // namespace

std::vector<ToDoorCommand> ParseToDoor(std::string_view text) {
  std::vector<ToDoorCommand> commands;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    const std::vector<std::string_view> words = Words(text.substr(at, end - at));
    at = end + 1;
    if (words.size() < 2) continue;
    ToDoorCommand command;
    if (!AreaNumber(words[1], command.area)) continue;
    if (EqualsNoCase(words[0], "AREA") && words.size() >= 3) {
      // The flags are case-sensitive letters; unknown ones are ignored.
      const std::string_view flags = words[2];
      if (flags.find('D') != std::string_view::npos) {
        command.action = ToDoorAction::Drop;
      } else if (flags.find('p') != std::string_view::npos) {
        command.action = ToDoorAction::Subscribe;
        command.scan = kScanPersonal;
      } else if (flags.find('g') != std::string_view::npos) {
        command.action = ToDoorAction::Subscribe;
        command.scan = kScanPersonalAndAll;
      } else if (flags.find('a') != std::string_view::npos) {
        command.action = ToDoorAction::Subscribe;
        command.scan = kScanAll;
      } else {
        continue;
      }
    } else if (EqualsNoCase(words[0], "RESET")) {
      command.action = ToDoorAction::Reset;
      command.counted = words.size() >= 3 && Count(words[2], command.count);
      if (words.size() >= 3 && !command.counted) continue;
    } else {
      continue;
    }
    commands.push_back(command);
  }
  return commands;
}

ReplyOutcome OfflineAddArea(uint16_t number, uint8_t scan) {
  if (!TableEntry(number)) {
    const std::optional<AreaEntry> entry = LoadAreaEntry(number);
    if (!entry || number > 1023) return ReplyOutcome::NotReadable;
    InsertAreaEntry(*entry);
    SelectCallerArea(number, true);
    // The new area holds messages that a pending archive lacks.
    if (ArchivePending() && entry->startMessage < entry->highMessage) DiscardArchive();
  }
  // A narrower scan leaves out messages a pending archive holds, a wider one
  // adds some: the archive no longer is what the caller asked for.
  if (CallerScanMode(number) != scan && ArchivePending()) DiscardArchive();
  SetCallerScanMode(number, scan);
  return ReplyOutcome::Added;
}

ReplyOutcome OfflineDropArea(uint16_t number) {
  SelectCallerArea(number, false);
  const std::vector<AreaEntry>& table = AreaTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].number != number) continue;
    RemoveAreaEntry(static_cast<uint16_t>(i + 1));
    if (ArchivePending()) DiscardArchive();
    break;
  }
  return ReplyOutcome::Dropped;
}

ReplyOutcome OfflineResetArea(uint16_t number, bool counted, uint32_t count, uint16_t& start) {
  const AreaEntry* entry = TableEntry(number);
  if (!entry) return ReplyOutcome::NotSelected;
  // Back to the start is message 1, the host's own, never captured; a count
  // larger than the area is its start too.
  const uint16_t high = entry->highMessage;
  start = !counted || count >= high ? 1 : static_cast<uint16_t>(high - count);
  if (start > high) start = high;
  // A pending archive was made from the old pointer.
  if (ArchivePending()) DiscardArchive();
  ChangeStartMessage(number, start, ThisRun().updateLastreadPointers);
  return ReplyOutcome::Reset;
}

std::string OfflineChangeText(const ToDoorCommand& command, ReplyOutcome outcome, uint16_t start) {
  std::string text = ReplyOutcomeText(outcome);
  if (outcome == ReplyOutcome::Added) text += ScanText(command.scan);
  if (outcome == ReplyOutcome::Reset) text += Format(" to #%u", static_cast<unsigned>(start));
  return Format("Area %u: %s", static_cast<unsigned>(command.area), text.c_str());
}

unsigned CarryOutToDoor(std::string_view text) {
  unsigned changes = 0;
  bool reset = false;
  for (const ToDoorCommand& command : ParseToDoor(text)) {
    AreaRecord record;
    uint32_t offset = 0;
    ReplyOutcome outcome = ReplyOutcome::NoSuchArea;
    uint16_t start = 0;
    if (FindAreaRecord(command.area, record, offset)) {
      outcome = ReplyOutcome::NotReadable;
      if (record.number <= static_cast<uint16_t>(Site().maxAreaScan) && IsAreaReadable(record, true)) {
        switch (command.action) {
          case ToDoorAction::Drop:
            outcome = OfflineDropArea(command.area);
            break;
          case ToDoorAction::Subscribe:
            outcome = OfflineAddArea(command.area, command.scan);
            break;
          case ToDoorAction::Reset:
            outcome = OfflineResetArea(command.area, command.counted, command.count, start);
            reset = reset || outcome == ReplyOutcome::Reset;
            break;
        }
      }
    }
    const std::string line = OfflineChangeText(command, outcome, start);
    DoorPuts(line + "\r\n");
    LogLine("Offline configuration: " + line, '#');
    ++changes;
  }
  // The pointers are the host's: they are written now, as [R] writes them.
  if (reset) UpdateLastread();
  return changes;
}
