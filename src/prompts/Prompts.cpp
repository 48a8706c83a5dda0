// The prompts for a packer, a transfer protocol and the mail format, shared by the
// configuration dialog and by packing and sending (when the caller's choice
// is "always ask").
#include "prompts/Prompts.h"

#include <string>
#include <vector>

#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "capture/PendingArchive.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "platform/Text.h"

namespace {

constexpr size_t kAnswerLength = 80;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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
    if (Door().CallerGone) return -1;
    DoorPuts("\r\n");
    PromptTimeLeft();
    DoorPuts("--> ");
    std::string line;
    DoorGetLine(line, kAnswerLength);
    if (Door().CallerGone) return -1;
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

void ChooseProtocol(bool offerAlwaysAsk) {
  const size_t count = Site().protocols.size();
  // With nothing to choose from, "always ask" is the only value that fits.
  if (count == 0) {
    SetCallerProtocolIndex(0);
    return;
  }
  DoorPuts("\r\n\r\nEnter default protocol to use\r\n");
  DoorPuts("-----------------------------\r\n");
  ListProtocols();
  if (offerAlwaysAsk) DoorPuts("[0] Always ask\r\n");
  const long value = AskChoice(count, true);
  if (value < 0) return;
  SetCallerProtocolIndex(static_cast<uint8_t>(value));
}

void ChoosePacker(bool offerAlwaysAsk) {
  const size_t count = Site().packers.size();
  if (count == 0) {
    SetCallerPackerIndex(0);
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
  if (index != CurrentCaller().packerIndex && ArchivePending()) DiscardArchive();
  SetCallerPackerIndex(index);
}

void ListProtocols() { ListNamedEntries(Site().protocols); }

void ListPackers() { ListNamedEntries(Site().packers); }

void ChooseMailFormat() {
  // Without a packer that makes ZIP archives there is no packet to take.
  const PackerEntry* qwkPacker = QwkPackerEntry();
  if (!qwkPacker) {
    if (CurrentCaller().mailFormat != kMailFormatText && ArchivePending()) DiscardArchive();
    SetCallerMailFormat(kMailFormatText);
    return;
  }
  const bool blueWave = BlueWaveOffered();
  DoorPuts("\r\n\r\nEnter mail format you wish to receive\r\n");
  DoorPuts("-------------------------------------\r\n");
  DoorPuts(PadRight("[1]Text file", 32));
  DoorPuts(Format("[2]QWK packet (%s.QWK)\r\n", Site().qwkId.c_str()));
  if (blueWave) DoorPuts(Format("[3]Blue Wave packet (%s.SU0-SA9)\r\n", Site().qwkId.c_str()));
  const long value = AskChoice(blueWave ? 3 : 2, false);
  if (value < 0) return;
  const uint8_t format = value == 3 ? kMailFormatBlueWave : value == 2 ? kMailFormatQwk : kMailFormatText;
  // The pending archive was made in the other format.
  if (format != CurrentCaller().mailFormat && ArchivePending()) DiscardArchive();
  SetCallerMailFormat(format);
  // A packet is packed with the ZIP packer whatever was chosen above, so
  // that is the choice kept and shown.
  if (format != kMailFormatText && CurrentCaller().packerIndex != QwkPackerIndex()) {
    SetCallerPackerIndex(QwkPackerIndex());
    DoorPuts(Format("\r\n%s packets are packed with %s.\r\n", format == kMailFormatQwk ? "QWK" : "Blue Wave",
                    qwkPacker->name.c_str()));
  }
}

std::string MailFormatName() {
  if (CurrentCaller().mailFormat == kMailFormatQwk) return "QWK packet (" + Site().qwkId + ".QWK)";
  if (CurrentCaller().mailFormat == kMailFormatBlueWave && BlueWaveOffered())
    return "Blue Wave packet (" + Site().qwkId + ".SU0-SA9)";
  return "Text file";
}
