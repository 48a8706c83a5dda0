// Forming the stored message of a reply: the FTS-0001 header, the text made
// safe to store, and what an echo area's message carries for the tosser.
#include <cstring>

#include "platform/Text.h"
#include "rep/Reply.h"

namespace {

// Turns a reply's parts into the bytes of a stored message. CleanReplyText filters the caller's
// text, EchoReplyBody wraps the result in the identity lines of an echo area, and
// EncodeStoredReply puts a fixed header before the final text. Around these, the address functions
// convert between text and numbers, and the control and outcome functions classify a reply and
// word its result. Nothing here keeps state between calls.
constexpr size_t kHeaderSize = 190;
constexpr size_t kNameWidth = 36;
constexpr size_t kSubjectWidth = 72;
constexpr size_t kDateWidth = 20;
constexpr size_t kOriginLineMost = 79;

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The limit is tested after each digit, so n cannot overflow however long the run: 65535 passes,
// 65536 fails at its last digit. On failure neither rest nor value has changed.
bool ReadNumber(std::string_view& rest, uint16_t& value) {
  size_t digits = 0;
  unsigned long n = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
    n = n * 10 + static_cast<unsigned long>(rest[digits] - '0');
    if (n > 0xFFFF) return false;
    ++digits;
  }
  if (digits == 0) return false;
  value = static_cast<uint16_t>(n);
  rest.remove_prefix(digits);
  return true;
}

bool Take(std::string_view& rest, char c) {
  if (rest.empty() || rest[0] != c) return false;
  rest.remove_prefix(1);
  return true;
}

}  // namespace

bool ParseNetAddress(std::string_view text, NetAddress& address) {
  NetAddress a;
  std::string_view rest = text;
  if (!ReadNumber(rest, a.zone) || !Take(rest, ':') || !ReadNumber(rest, a.net) || !Take(rest, '/') ||
      !ReadNumber(rest, a.node)) {
    return false;
  }
  // A dot commits the text to a point, so "2:250/10." fails while "2:250/10" leaves the point 0.
  if (Take(rest, '.') && !ReadNumber(rest, a.point)) return false;
  if (!rest.empty() || a.zone == 0) return false;
  address = a;
  return true;
}

std::string NetAddressText(const NetAddress& address) {
  std::string text = Format("%u:%u/%u", static_cast<unsigned>(address.zone),
                            static_cast<unsigned>(address.net), static_cast<unsigned>(address.node));
  if (address.point != 0) text += Format(".%u", static_cast<unsigned>(address.point));
  return text;
}

std::string FtsDateText(const LocalTime& time) {
  // A month outside 1 to 12 is shown as Jan rather than indexing outside the table.
  const int month = time.month >= 1 && time.month <= 12 ? time.month - 1 : 0;
  return Format("%02d %s %02d  %02d:%02d:%02d", time.day, kMonths[month], time.year % 100, time.hour,
                time.minute, time.second);
}

std::vector<uint8_t> EncodeStoredReply(const StoredReply& reply) {
  std::vector<uint8_t> bytes(kHeaderSize, 0);
  uint8_t* h = bytes.data();
  PutFieldText(h, kNameWidth, reply.from);
  PutFieldText(h + 36, kNameWidth, reply.to);
  PutFieldText(h + 72, kSubjectWidth, reply.subject);
  PutFieldText(h + 144, kDateWidth, reply.date);
  // Only node and net go into the header. Zone and point are stored only if the text carries them,
  // as the lines from EchoReplyBody do.
  PutLe16(h + 168, reply.origin.node);
  PutLe16(h + 172, reply.origin.net);
  PutLe16(h + 184, reply.replyTo);
  PutLe16(h + 186, reply.attribute);
  // The insert may move the buffer and leave h dangling, so every header field has to be set
  // before it.
  bytes.insert(bytes.end(), reply.text.begin(), reply.text.end());
  bytes.push_back(0);
  return bytes;
}

std::string CleanReplyText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\r', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // Control lines and routing lines are the door's and the tosser's to
    // write; taken from a caller they would forge an identity or a route.
    if (!line.empty() && line[0] == '\x01') continue;
    if (line.starts_with("SEEN-BY:")) continue;
    std::string kept;
    kept.reserve(line.size());
    for (char c : line) {
      if (c != '\0') kept += c;
    }
    if (kept.starts_with(" * Origin:")) kept[1] = '+';
    out += kept;
    out += '\r';
  }
  while (out.size() >= 2 && out[out.size() - 1] == '\r' && out[out.size() - 2] == '\r') out.pop_back();
  // A run of CRs at the end has shrunk to one by now. If every line was dropped, the result is
  // empty and has no CR.
  return out;
}

std::string EchoReplyBody(std::string_view cleanText, const EchoIdentity& identity, uint32_t serial) {
  const std::string address = NetAddressText(identity.address);
  std::string body = Format("\x01MSGID: %s %08x\r", address.c_str(), static_cast<unsigned>(serial));
  body += cleanText;
  // With empty text the body still ends in the CR of the MSGID line, so no blank line is added.
  if (!body.empty() && body.back() != '\r') body += '\r';
  body += "--- ";
  body += identity.tearLine;
  body += '\r';
  // The address at the end of the Origin line is what tossers read; the
  // text gives way to it.
  const std::string tail = " (" + address + ")";
  const std::string head = " * Origin: ";
  std::string origin = identity.origin;
  // For 2:250/10 the head and the tail take 11 characters each, leaving 57 for the text. The sizes
  // are unsigned, so without the comparison a long address could wrap the subtraction to a huge
  // room. The closing CR is not counted in the 79.
  const size_t room =
      kOriginLineMost > head.size() + tail.size() ? kOriginLineMost - head.size() - tail.size() : 0;
  if (origin.size() > room) origin.resize(room);
  body += head + origin + tail + '\r';
  return body;
}

ControlRequest ControlRequestOf(const ReplyMessage& reply) {
  // The name has to match the CONTROLNAME that QwkDoorIdText gives to readers. None marks an
  // ordinary reply; once the name matches, any subject but ADD or DROP gives Unknown instead.
  if (!EqualsNoCase(reply.to, kQwkControlName)) return ControlRequest::None;
  std::string subject = reply.subject;
  while (!subject.empty() && subject.back() == ' ') subject.pop_back();
  if (EqualsNoCase(subject, "ADD")) return ControlRequest::Add;
  if (EqualsNoCase(subject, "DROP")) return ControlRequest::Drop;
  return ControlRequest::Unknown;
}

std::string ReplyOutcomeText(ReplyOutcome outcome) {
  switch (outcome) {
    case ReplyOutcome::Posted:
      return "posted";
    case ReplyOutcome::Added:
      return "area added to your selection";
    case ReplyOutcome::Dropped:
      return "area dropped from your selection";
    case ReplyOutcome::NoSuchArea:
      return "refused: no such message area";
    case ReplyOutcome::NotReadable:
      return "refused: you may not use that message area";
    case ReplyOutcome::NoPrivate:
      return "refused: that area takes no private messages";
    case ReplyOutcome::NoPublic:
      return "refused: that area takes only private messages";
    case ReplyOutcome::NetmailArea:
      return "refused: netmail cannot be sent from a reply packet";
    case ReplyOutcome::NoNetAddress:
      return "refused: echomail is not set up on this system";
    case ReplyOutcome::Killed:
      return "skipped: deleted in your reader";
    case ReplyOutcome::UnknownControl:
      return "refused: only ADD and DROP are understood";
    case ReplyOutcome::WriteFailed:
      return "refused: the message could not be written";
  }
  // Reached only by a value outside the enumeration, since each outcome has its own case above.
  return "";
}
