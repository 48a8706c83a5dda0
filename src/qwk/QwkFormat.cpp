// The pure encoders of a QWK packet, after the published QWK layout and
// its QWKE extension: nothing here touches a file.
#include <algorithm>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Text.h"
#include "qwk/Qwk.h"

namespace {

// Copies text into a field of the header, cut to width and space-padded.
void PutPadded(uint8_t* field, size_t width, std::string_view text) {
  std::memset(field, ' ', width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

bool AllDigits(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// A field or a line of CONTROL.DAT as the format can carry it: a control
// character or the line end 0xE3 inside a name, a subject or an area's
// description would split the line and shift every later one, so each
// becomes a blank.
std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || b == kQwkLineEnd) c = ' ';
  }
  return out;
}

void AppendLine(std::string& out, std::string_view line) {
  out.append(line);
  out.push_back(static_cast<char>(kQwkLineEnd));
}

}  // namespace

std::array<uint8_t, kQwkBlockSize> EncodeQwkHeader(const QwkMessage& message, uint32_t blockCount,
                                                   uint16_t logicalNumber) {
  std::array<uint8_t, kQwkBlockSize> h;
  h.fill(' ');
  // New mail: unread, private or public.
  h[0] = message.isPrivate ? '+' : ' ';
  PutPadded(&h[1], 7, std::to_string(message.number));
  PutPadded(&h[8], 8, message.date);
  PutPadded(&h[16], 5, message.time);
  PutPadded(&h[21], kQwkFieldWidth, OneLine(message.to));
  PutPadded(&h[46], kQwkFieldWidth, OneLine(message.from));
  PutPadded(&h[71], kQwkFieldWidth, OneLine(message.subject));
  // Password (96, 12 bytes) stays blank; so does the reply number when
  // there is none.
  if (message.replyTo != 0) PutPadded(&h[108], 8, std::to_string(message.replyTo));
  PutPadded(&h[116], 6, std::to_string(blockCount));
  h[122] = kQwkActive;
  PutLe16(&h[123], message.conference);
  PutLe16(&h[125], logicalNumber);
  h[127] = ' ';
  return h;
}

std::string QwkMessageText(const QwkMessage& message) {
  std::string text;
  bool longForms = false;
  if (message.to.size() > kQwkFieldWidth) {
    AppendLine(text, "To: " + OneLine(message.to));
    longForms = true;
  }
  if (message.from.size() > kQwkFieldWidth) {
    AppendLine(text, "From: " + OneLine(message.from));
    longForms = true;
  }
  if (message.subject.size() > kQwkFieldWidth) {
    AppendLine(text, "Subject: " + OneLine(message.subject));
    longForms = true;
  }
  if (longForms) AppendLine(text, "");
  text.reserve(text.size() + message.body.size());
  // 0xE3 is a character of the board's code page too (pi), but in the text
  // it would end the line there: it is written as kQwkLineEndStandIn.
  for (char c : message.body) {
    const auto b = static_cast<uint8_t>(c);
    text.push_back(c == '\n' ? static_cast<char>(kQwkLineEnd) : b == kQwkLineEnd ? kQwkLineEndStandIn : c);
  }
  return text;
}

std::string EncodeQwkMessage(const QwkMessage& message, uint16_t logicalNumber) {
  std::string text = QwkMessageText(message);
  // A message without text still has one text block: readers take a block
  // count of 1 as a damaged header.
  const size_t textBlocks = std::max<size_t>(1, (text.size() + kQwkBlockSize - 1) / kQwkBlockSize);
  text.resize(textBlocks * kQwkBlockSize, ' ');
  const auto header = EncodeQwkHeader(message, static_cast<uint32_t>(1 + textBlocks), logicalNumber);
  std::string out(reinterpret_cast<const char*>(header.data()), header.size());
  out += text;
  return out;
}

std::array<uint8_t, 4> EncodeMsbin(uint32_t value) {
  std::array<uint8_t, 4> m{0, 0, 0, 0};
  if (value == 0) return m;
  int bits = 32;
  while (!(value & (1u << (bits - 1)))) --bits;
  // The mantissa holds 24 significant bits with the leading 1 implied; the
  // sign bit (bit 7 of byte 2) stays clear.
  const uint32_t mantissa = bits <= 24 ? value << (24 - bits) : value >> (bits - 24);
  m[0] = static_cast<uint8_t>(mantissa);
  m[1] = static_cast<uint8_t>(mantissa >> 8);
  m[2] = static_cast<uint8_t>((mantissa >> 16) & 0x7F);
  m[3] = static_cast<uint8_t>(128 + bits);
  return m;
}

std::string QwkProducerBlock() {
  std::string block = "Produced by Ruckpak 1.00, offline mail door";
  block.resize(kQwkBlockSize, ' ');
  return block;
}

bool QwkDateFromStored(std::string_view stored, std::string& date, std::string& time) {
  const std::vector<std::string_view> words = Words(stored);
  // The month name, with the day before it and the year after it.
  for (size_t k = 1; k + 1 < words.size(); ++k) {
    const int month = MonthNumber(words[k]);
    if (month == 0 || !AllDigits(words[k - 1]) || !AllDigits(words[k + 1])) continue;
    const unsigned long day = LeadingDigits(words[k - 1], 99);
    const unsigned long year = LeadingDigits(words[k + 1], 9999) % 100;
    if (day < 1 || day > 31) return false;
    // The time follows the year: HH:MM or HH:MM:SS.
    if (k + 2 >= words.size()) return false;
    const std::string_view clock = words[k + 2];
    const size_t colon = clock.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2) return false;
    const std::string_view hours = clock.substr(0, colon);
    const std::string_view minutes = clock.substr(colon + 1, 2);
    if (!AllDigits(hours) || minutes.size() != 2 || !AllDigits(minutes)) return false;
    const unsigned long hour = LeadingDigits(hours, 99);
    const unsigned long minute = LeadingDigits(minutes, 99);
    if (hour > 23 || minute > 59) return false;
    date = Format("%02d-%02lu-%02lu", month, day, year);
    time = Format("%02lu:%02lu", hour, minute);
    return true;
  }
  return false;
}

std::string QwkIndexName(uint16_t conference) {
  return Format("%03u.NDX", static_cast<unsigned>(conference));
}

std::string QwkControlText(const QwkControl& c) {
  std::string out;
  auto line = [&out](std::string_view text) {
    out.append(OneLine(text));
    out += "\r\n";
  };
  line(c.boardName);
  line(c.place);
  line(c.phone);
  line(c.sysopName);
  line("00000," + c.boardId);
  line(Format("%02d-%02d-%04d,%02d:%02d:%02d", c.month, c.day, c.year, c.hour, c.minute, c.second));
  std::string upper;
  for (char ch : c.callerName) upper += ToUpperAscii(ch);
  line(upper);
  line("");
  line("0");
  line(std::to_string(c.messageCount));
  line(std::to_string(static_cast<long>(c.conferences.size()) - 1));
  for (const QwkConference& conference : c.conferences) {
    line(std::to_string(conference.number));
    line(conference.name);
  }
  // The bulletins the packet holds, by their names in it ("" for none).
  line(c.welcomeFile);
  line(c.newsFile);
  line(c.goodbyeFile);
  return out;
}

std::string QwkDoorIdText() {
  return "DOOR = Ruckpak\r\n"
         "VERSION = 1.00\r\n"
         "SYSTEM = Ruckpak 1.00\r\n"
         "CONTROLNAME = RUCKPAK\r\n"
         "CONTROLTYPE = ADD\r\n"
         "CONTROLTYPE = DROP\r\n"
         "CONTROLTYPE = RESET\r\n"
         "MIXEDCASE = YES\r\n";
}

std::string QwkToReaderText(const std::vector<QwkConference>& conferences) {
  std::string out;
  for (const QwkConference& c : conferences) {
    out += Format("AREA %u ", static_cast<unsigned>(c.number));
    if (c.subscribed) out += c.scan;
    out += c.privacy;
    out += c.kind;
    if (c.readOnly) out += 'R';
    out += "\r\n";
  }
  return out;
}
