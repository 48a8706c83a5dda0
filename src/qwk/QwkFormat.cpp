// The pure encoders of a QWK packet, after the published QWK layout and
// its QWKE extension: nothing here touches a file.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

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

// Two digits, as "%02u" writes a value below 100.
void PutTwoDigits(char* out, unsigned value) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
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

}  // namespace

namespace {

// A header field cut to its width and space-padded, as OneLine cleans it.
void PutField(uint8_t* field, size_t width, std::string_view text) {
  const size_t n = std::min(width, text.size());
  for (size_t k = 0; k < n; ++k) {
    const auto b = static_cast<uint8_t>(text[k]);
    field[k] = b < 0x20 || b == 0x7F || b == kQwkLineEnd ? ' ' : b;
  }
  std::memset(field + n, ' ', width - n);
}

// A number in decimal at the start of a space-padded field.
void PutNumber(uint8_t* field, size_t width, unsigned value) {
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  PutPadded(field, width, std::string_view(digits, static_cast<size_t>(end - digits)));
}

// One QWKE line: the label, the field as OneLine cleans it, the line end.
char* PutLongLine(char* out, std::string_view label, std::string_view text) {
  std::memcpy(out, label.data(), label.size());
  out += label.size();
  for (const char c : text) {
    const auto b = static_cast<uint8_t>(c);
    *out++ = b < 0x20 || b == 0x7F || b == kQwkLineEnd ? ' ' : c;
  }
  *out++ = static_cast<char>(kQwkLineEnd);
  return out;
}

}  // namespace

void EncodeQwkHeaderInto(uint8_t* h, const QwkHeaderFields& f, uint32_t blockCount, uint16_t logicalNumber) {
  // New mail: unread, private or public.
  h[0] = f.isPrivate ? '+' : ' ';
  PutNumber(&h[1], 7, f.number);
  PutPadded(&h[8], 8, f.date);
  PutPadded(&h[16], 5, f.time);
  PutField(&h[21], kQwkFieldWidth, f.to);
  PutField(&h[46], kQwkFieldWidth, f.from);
  PutField(&h[71], kQwkFieldWidth, f.subject);
  // Password (96, 12 bytes) stays blank; so does the reply number when
  // there is none.
  std::memset(&h[96], ' ', 12);
  if (f.replyTo != 0) {
    PutNumber(&h[108], 8, f.replyTo);
  } else {
    std::memset(&h[108], ' ', 8);
  }
  PutNumber(&h[116], 6, blockCount);
  h[122] = kQwkActive;
  PutLe16(&h[123], f.conference);
  PutLe16(&h[125], logicalNumber);
  h[127] = ' ';
}

std::array<uint8_t, kQwkBlockSize> EncodeQwkHeader(const QwkMessage& message, uint32_t blockCount,
                                                   uint16_t logicalNumber) {
  std::array<uint8_t, kQwkBlockSize> h;
  EncodeQwkHeaderInto(h.data(), QwkHeaderFieldsOf(message), blockCount, logicalNumber);
  return h;
}

QwkHeaderFields QwkHeaderFieldsOf(const QwkMessage& message) {
  QwkHeaderFields f;
  f.conference = message.conference;
  f.number = message.number;
  f.isPrivate = message.isPrivate;
  f.date = message.date;
  f.time = message.time;
  f.to = message.to;
  f.from = message.from;
  f.subject = message.subject;
  f.replyTo = message.replyTo;
  return f;
}

size_t QwkLongFieldsRoom(std::string_view to, std::string_view from, std::string_view subject) {
  return to.size() + from.size() + subject.size() + 32;
}

size_t PutQwkLongFields(char* out, std::string_view to, std::string_view from, std::string_view subject) {
  char* at = out;
  if (to.size() > kQwkFieldWidth) at = PutLongLine(at, "To: ", to);
  if (from.size() > kQwkFieldWidth) at = PutLongLine(at, "From: ", from);
  if (subject.size() > kQwkFieldWidth) at = PutLongLine(at, "Subject: ", subject);
  if (at != out) *at++ = static_cast<char>(kQwkLineEnd);
  return static_cast<size_t>(at - out);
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

namespace {

unsigned TwoDigits(const char* s) { return static_cast<unsigned>((s[0] - '0') * 10 + (s[1] - '0')); }

// The usual style, "03 Jan 91  11:16:02", read at its fixed places: what
// the word-by-word reading below makes of it, without splitting it.
bool FixedStyleDate(std::string_view s, char* date, char* time) {
  if (s.size() != 19 || s[2] != ' ' || s[6] != ' ' || s[9] != ' ' || s[10] != ' ' || s[13] != ':' ||
      s[16] != ':')
    return false;
  for (const size_t at : {0, 7, 11, 14, 17}) {
    if (!AllDigits(s.substr(at, 2))) return false;
  }
  const int month = MonthNumber(s.substr(3, 3));
  if (month == 0) return false;
  const unsigned day = TwoDigits(&s[0]);
  const unsigned hour = TwoDigits(&s[11]);
  const unsigned minute = TwoDigits(&s[14]);
  if (day < 1 || day > 31 || hour > 23 || minute > 59) return false;
  PutTwoDigits(date, static_cast<unsigned>(month));
  date[2] = '-';
  PutTwoDigits(date + 3, day);
  date[5] = '-';
  PutTwoDigits(date + 6, TwoDigits(&s[7]));
  PutTwoDigits(time, hour);
  time[2] = ':';
  PutTwoDigits(time + 3, minute);
  return true;
}

}  // namespace

bool QwkDateFromStored(std::string_view stored, char* date, char* time) {
  if (FixedStyleDate(stored, date, time)) return true;
  // The text has at most 20 characters, so at most 10 words.
  std::string_view words[16];
  size_t count = 0;
  for (size_t at = 0; at < stored.size() && count < std::size(words);) {
    while (at < stored.size() && (stored[at] == ' ' || stored[at] == '\t')) ++at;
    size_t end = at;
    while (end < stored.size() && stored[end] != ' ' && stored[end] != '\t') ++end;
    if (end > at) words[count++] = stored.substr(at, end - at);
    at = end;
  }
  // The month name, with the day before it and the year after it.
  for (size_t k = 1; k + 1 < count; ++k) {
    const int month = MonthNumber(words[k]);
    if (month == 0 || !AllDigits(words[k - 1]) || !AllDigits(words[k + 1])) continue;
    const unsigned long day = LeadingDigits(words[k - 1], 99);
    const unsigned long year = LeadingDigits(words[k + 1], 9999) % 100;
    if (day < 1 || day > 31) return false;
    // The time follows the year: HH:MM or HH:MM:SS.
    if (k + 2 >= count) return false;
    const std::string_view clock = words[k + 2];
    const size_t colon = clock.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2) return false;
    const std::string_view hours = clock.substr(0, colon);
    const std::string_view minutes = clock.substr(colon + 1, 2);
    if (!AllDigits(hours) || minutes.size() != 2 || !AllDigits(minutes)) return false;
    const unsigned long hour = LeadingDigits(hours, 99);
    const unsigned long minute = LeadingDigits(minutes, 99);
    if (hour > 23 || minute > 59) return false;
    PutTwoDigits(date, static_cast<unsigned>(month));
    date[2] = '-';
    PutTwoDigits(date + 3, static_cast<unsigned>(day));
    date[5] = '-';
    PutTwoDigits(date + 6, static_cast<unsigned>(year));
    PutTwoDigits(time, static_cast<unsigned>(hour));
    time[2] = ':';
    PutTwoDigits(time + 3, static_cast<unsigned>(minute));
    return true;
  }
  return false;
}

bool QwkDateFromStored(std::string_view stored, std::string& date, std::string& time) {
  char d[kQwkDateSize];
  char t[kQwkTimeSize];
  if (!QwkDateFromStored(stored, d, t)) return false;
  date.assign(d, sizeof d);
  time.assign(t, sizeof t);
  return true;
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
