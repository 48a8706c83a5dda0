// Forming the stored message of a reply: the FTS-0001 header, the text made
// safe to store, and what an echo area's message carries for the tosser.
#include <algorithm>
#include <cstring>

#include "msgbase/MessageBase.h"
#include "platform/Text.h"
#include "rep/Reply.h"

namespace {

// The limit takes in the fixed start of the Origin line and the address in brackets, but not the
// CR that ends it.
constexpr size_t kOriginLineMost = 79;

}  // namespace

// The layout is fixed width: two digits for day and year, two blanks before the time, 19
// characters in all. With its NUL that is the 20 bytes FTS-0001 gives the date field. The century
// is lost, so 1991 and 2091 both read 91.
std::string FtsDateText(const LocalTime& time) {
  return Format("%02d %s %02d  %02d:%02d:%02d", time.day, MonthAbbreviation(time.month), time.year % 100,
                time.hour, time.minute, time.second);
}

// Only net and node go into the header. Zone and point travel in the INTL, FMPT and TOPT lines
// that ComposeReplyBody puts into the text of a netmail. The text is copied as it stands and a NUL
// put after it, so a NUL inside it would end the message early; CleanReplyText has to have removed
// those from the caller's part.
std::vector<uint8_t> EncodeStoredReply(const StoredReply& reply) {
  StoredHeader header;
  header.from = reply.from;
  header.to = reply.to;
  header.subject = reply.subject;
  header.date = reply.date;
  header.destinationNode = reply.destination.node;
  header.originNode = reply.origin.node;
  header.originNet = reply.origin.net;
  header.destinationNet = reply.destination.net;
  header.replyTo = reply.replyTo;
  header.attributes = reply.attribute;
  std::vector<uint8_t> bytes(kStoredMessageHeaderSize, 0);
  EncodeStoredHeader(header, bytes.data());
  bytes.insert(bytes.end(), reply.text.begin(), reply.text.end());
  bytes.push_back(0);
  return bytes;
}

// The time is built in a local and copied to `out` only after the last check, so a false return
// leaves the caller's value as it was.
bool ReplyWrittenTime(std::string_view date, std::string_view time, const LocalTime& latest, LocalTime& out) {
  // "MM-DD-YY" and "HH:MM", every digit where the layout puts one.
  if (date.size() != 8 || time.size() != 5 || date[2] != '-' || date[5] != '-' || time[2] != ':')
    return false;
  int d[5] = {};
  const std::string_view pieces[5] = {date.substr(0, 2), date.substr(3, 2), date.substr(6, 2),
                                      time.substr(0, 2), time.substr(3, 2)};
  for (int k = 0; k < 5; ++k) {
    // The length test above gives every piece two characters, so both indexes exist. Signs and
    // blanks fail here, which is why no number below can be negative.
    if (pieces[k][0] < '0' || pieces[k][0] > '9' || pieces[k][1] < '0' || pieces[k][1] > '9') return false;
    d[k] = (pieces[k][0] - '0') * 10 + (pieces[k][1] - '0');
  }
  LocalTime t;
  t.month = d[0], t.day = d[1], t.hour = d[3], t.minute = d[4];
  // Two digits: the years of this format's life, 1980 to 2079.
  t.year = d[2] >= 80 ? 1900 + d[2] : 2000 + d[2];
  // February has 29 here so that a leap day passes the table; the year decides below. 02-29-00 is
  // taken as 2000 and passes, 02-29-99 is 1999 and is refused.
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it is used as an index; month 00 would otherwise read in front of
  // the table.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > kDays[t.month - 1] || t.hour > 23 || t.minute > 59)
    return false;
  const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
  if (t.month == 2 && t.day == 29 && !leap) return false;
  // Each factor is larger than the highest value of the field added after it (13 for months, 32
  // for days), so a later time has a larger key. The key serves for comparing only and is no count
  // of seconds.
  const auto key = [](const LocalTime& v) {
    return ((((static_cast<int64_t>(v.year) * 13 + v.month) * 32 + v.day) * 24 + v.hour) * 60 + v.minute) *
               60 +
           v.second;
  };
  // A time equal to `latest` is still accepted.
  if (key(t) > key(latest)) return false;
  out = t;
  return true;
}

// Characters are replaced one for one, so the length stays the same. Bytes from 0x80 up are kept;
// the unsigned cast is needed for that, since a signed char would make them negative and so less
// than 0x20.
std::string StorableFieldText(std::string_view text) {
  std::string safe(text);
  for (char& c : safe) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return safe;
}

namespace {

constexpr char kSoftReturn = '\x8D';

// A line that readers and tossers would take as routing, at its start or
// after a soft return (which readers take as a line end): where it begins,
// or npos.
size_t RoutingLineStart(std::string_view line) {
  // The match heeds case. 0 tells the caller to drop the whole line, and a soft return at the very
  // start followed by SEEN-BY: gives 0 as well.
  if (line.starts_with("SEEN-BY:")) return 0;
  for (size_t at = line.find(kSoftReturn); at != std::string_view::npos;
       at = line.find(kSoftReturn, at + 1)) {
    // The place returned is that of the soft return itself, so cutting there removes it too: "Hi",
    // a soft return and "SEEN-BY: 1/2" gives 2, which leaves "Hi".
    if (line.substr(at + 1).starts_with("SEEN-BY:")) return at;
  }
  return std::string_view::npos;
}

}  // namespace

// Works line by line, each kept line getting its own CR even when the input's last one had none.
// Blank lines at the end shrink to a single CR, so "Hello" with three CRs comes back with one.
// Empty text, or text whose lines are all dropped, comes back empty with no CR.
std::string CleanReplyText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  size_t at = 0;
  std::string kept;
  while (at < text.size()) {
    size_t end = text.find('\r', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // A NUL ends a stored message and a 0x01 starts a control line: neither
    // has a place in a caller's text, and either could turn the rest of a
    // line into a control line once the other is gone, so both go before
    // the line is looked at.
    kept.clear();
    bool control = false;
    bool first = true;
    for (char c : line) {
      if (c == '\0') continue;
      // The first character that is not a NUL decides, so a NUL in front of a 0x01 does not hide a
      // control line. A 0x01 further on only vanishes: "a", 0x01, "b" is kept as "ab".
      if (first) control = c == '\x01', first = false;
      if (c != '\x01') kept += c;
    }
    // Control lines and routing lines are the door's and the tosser's to
    // write; taken from a caller they would forge an identity or a route.
    if (control) continue;
    // The test runs on the filtered line, since dropping bytes may have joined the pieces of a
    // SEEN-BY:.
    const size_t routing = RoutingLineStart(kept);
    if (routing == 0) continue;
    if (routing != std::string::npos) kept.resize(routing);
    if (kept.starts_with(" * Origin:")) kept[1] = '+';
    out += kept;
    out += '\r';
  }
  while (out.size() >= 2 && out[out.size() - 1] == '\r' && out[out.size() - 2] == '\r') out.pop_back();
  return out;
}

// CRs at the end are passed over first, so blank lines after a tear line do not hide it. "---"
// alone or followed by a blank counts; "----" does not.
bool EndsWithTearLine(std::string_view cleanText) {
  std::string_view text = cleanText;
  while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  const size_t start = text.rfind('\r');
  const std::string_view last = start == std::string_view::npos ? text : text.substr(start + 1);
  return last == "---" || last.starts_with("--- ");
}

// Expects text that has been through CleanReplyText: it is added unchanged, and a 0x01 line in it
// would stand as a control line beside the ones written here.
std::string ComposeReplyBody(std::string_view cleanText, const ReplyBodyForm& form) {
  const std::string address = NetAddressText(form.address);
  std::string body;
  if (form.netmail) {
    const NetAddress& to = form.destination;
    const NetAddress& from = form.address;
    // INTL names the destination first and the origin second, both without a point, which is why
    // FMPT and TOPT follow for points other than 0.
    body +=
        Format("\x01INTL %u:%u/%u %u:%u/%u\r", static_cast<unsigned>(to.zone), static_cast<unsigned>(to.net),
               static_cast<unsigned>(to.node), static_cast<unsigned>(from.zone),
               static_cast<unsigned>(from.net), static_cast<unsigned>(from.node));
    // The 0x01 stands in a literal of its own because a hex escape takes in every hex digit after
    // it: the F of FMPT, like the C of CHRS below, would become part of the number.
    if (from.point != 0)
      body += Format(
          "\x01"
          "FMPT %u\r",
          static_cast<unsigned>(from.point));
    if (to.point != 0) body += Format("\x01TOPT %u\r", static_cast<unsigned>(to.point));
  }
  if (form.msgid) body += Format("\x01MSGID: %s %08x\r", address.c_str(), static_cast<unsigned>(form.serial));
  if (!form.replyId.empty()) body += "\x01REPLY: " + form.replyId + "\r";
  const bool eightBit = form.eightBitHeader || std::any_of(cleanText.begin(), cleanText.end(), [](char c) {
                          return static_cast<unsigned char>(c) >= 0x80;
                        });
  if (eightBit)
    body +=
        "\x01"
        "CHRS: CP437 2\r";
  if (!form.program.empty()) body += "\x01PID: " + form.program + "\r";
  body += cleanText;
  if (!form.echo) return body;
  if (!body.empty() && body.back() != '\r') body += '\r';
  // A tear line of the caller's own stays and takes the place of `form.tearLine`.
  if (!EndsWithTearLine(cleanText)) {
    body += "--- ";
    body += form.tearLine;
    body += '\r';
  }
  // The address at the end of the Origin line is what tossers read; the
  // text gives way to it.
  const std::string tail = " (" + address + ")";
  const std::string head = " * Origin: ";
  std::string origin = form.origin;
  // With the address 1:2/3 the head takes 11 characters and the tail 8, which leaves 60 for the
  // text. The comparison keeps the unsigned subtraction from wrapping to a huge room when the
  // address is very long.
  const size_t room =
      kOriginLineMost > head.size() + tail.size() ? kOriginLineMost - head.size() - tail.size() : 0;
  if (origin.size() > room) origin.resize(room);
  body += head + origin + tail + '\r';
  return body;
}

namespace {

// What a reader writes where an address goes: digits first, then only
// digits and the address's separators. "@2pm" or "joe@home" is no address
// and stays what the caller wrote.
bool LooksLikeAddress(std::string_view text) {
  // A loose test of the characters only. What passes is treated as meant for an address, so a
  // failure in ParseNetAddress then gives Bad instead of None.
  return !text.empty() && text[0] >= '0' && text[0] <= '9' &&
         text.find_first_not_of("0123456789:/.") == std::string_view::npos;
}

// Removes blanks only, no tabs, and returns a view into the argument, whose characters must
// outlive it.
std::string_view TrimmedView(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

// The address field of the reply's own comes first, then the subject, then To. On None neither
// `destination` nor `person` is touched; on Bad `person` is already set.
NetmailTarget ReplyNetmailTarget(const ReplyMessage& reply, NetAddress& destination, std::string& person) {
  if (reply.netmail) {
    person = std::string(TrimmedView(reply.to));
    destination = reply.destination;
    // Zone and net 0 are no address of the network.
    return destination.zone != 0 && destination.net != 0 ? NetmailTarget::Ok : NetmailTarget::Bad;
  }
  const std::string_view subject = TrimmedView(reply.subject);
  if (subject.size() > 1 && subject[0] == '@' && LooksLikeAddress(subject.substr(1))) {
    person = std::string(TrimmedView(reply.to));
    return ParseNetAddress(subject.substr(1), destination) ? NetmailTarget::Ok : NetmailTarget::Bad;
  }
  const std::string_view to = TrimmedView(reply.to);
  // The last '@' splits the field, so a name may hold one itself: "a@b@1:2/3" gives the person
  // "a@b".
  const size_t at = to.rfind('@');
  if (at != std::string_view::npos && LooksLikeAddress(TrimmedView(to.substr(at + 1)))) {
    person = std::string(TrimmedView(to.substr(0, at)));
    return ParseNetAddress(TrimmedView(to.substr(at + 1)), destination) ? NetmailTarget::Ok
                                                                        : NetmailTarget::Bad;
  }
  return NetmailTarget::None;
}

// None means only that the reply is not addressed to the control name. A wrong subject gives
// Unknown, so a mistyped command is told apart from ordinary mail. `count` and `counted` are
// written for Reset alone, and either may be null.
ControlRequest ControlRequestOf(const ReplyMessage& reply, uint32_t* count, bool* counted) {
  if (!EqualsNoCase(reply.to, kQwkControlName)) return ControlRequest::None;
  std::string subject = reply.subject;
  while (!subject.empty() && subject.back() == ' ') subject.pop_back();
  if (EqualsNoCase(subject, "ADD")) return ControlRequest::Add;
  if (EqualsNoCase(subject, "DROP")) return ControlRequest::Drop;
  if (subject.size() >= 5 && EqualsNoCase(std::string_view(subject).substr(0, 5), "RESET")) {
    std::string_view rest = std::string_view(subject).substr(5);
    // The number needs a blank before it: "RESET10" is Unknown, "RESET 10" is a reset with count
    // 10.
    if (!rest.empty() && rest[0] != ' ') return ControlRequest::Unknown;
    while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
    bool digits = !rest.empty();
    for (char c : rest) digits = digits && c >= '0' && c <= '9';
    if (!rest.empty() && !digits) return ControlRequest::Unknown;
    // Tells a bare RESET from "RESET 0", since both give the count 0.
    if (counted) *counted = !rest.empty();
    if (count) *count = rest.empty() ? 0 : static_cast<uint32_t>(LeadingDigits(rest, 0xFFFFFFFFul));
    return ControlRequest::Reset;
  }
  return ControlRequest::Unknown;
}

// Texts for a refusal begin with "refused:", those for a reply passed over with "skipped:", and
// those for something done have no prefix. The switch has no default, so a compiler can warn of an
// outcome added without a text.
std::string ReplyOutcomeText(ReplyOutcome outcome) {
  switch (outcome) {
    case ReplyOutcome::Posted:
      return "posted";
    case ReplyOutcome::Added:
      return "area added to your selection";
    case ReplyOutcome::Dropped:
      return "area dropped from your selection";
    case ReplyOutcome::Reset:
      return "lastread pointer set back";
    case ReplyOutcome::NotSelected:
      return "refused: that area is not in your selection";
    case ReplyOutcome::NoSuchArea:
      return "refused: no such message area";
    case ReplyOutcome::NotReadable:
      return "refused: you may not use that message area";
    case ReplyOutcome::NoPrivate:
      return "refused: that area takes no private messages";
    case ReplyOutcome::NoPublic:
      return "refused: that area takes only private messages";
    case ReplyOutcome::NetmailArea:
      return "refused: netmail needs an address: reply to a netmail message to you, or write the subject as "
             "@zone:net/node";
    case ReplyOutcome::NoNetAddress:
      return "refused: this system has no network address for echomail and netmail";
    case ReplyOutcome::Killed:
      return "skipped: deleted in your reader";
    case ReplyOutcome::UnknownControl:
      return "refused: only ADD, DROP and RESET are understood";
    case ReplyOutcome::WriteFailed:
      return "refused: the message could not be written";
    case ReplyOutcome::PrivateEcho:
      return "refused: echomail goes to every system of the echo, so it cannot be private";
    case ReplyOutcome::AlreadyPosted:
      return "skipped: already posted";
    case ReplyOutcome::TooMany:
      return "refused: more replies than this system takes in one packet";
    case ReplyOutcome::BadNetAddress:
      return "refused: the netmail address is not zone:net/node or zone:net/node.point";
    case ReplyOutcome::NoNetmailArea:
      return "refused: this system has no netmail area";
    case ReplyOutcome::NetmailRefused:
      return "refused: you may not send netmail on this system";
  }
  return "";
}
