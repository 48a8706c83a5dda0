// The records of a Blue Wave packet and of its reply packet, byte by byte.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "bluewave/BlueWave.h"
#include "platform/Text.h"

namespace {

// The little-endian numbers of the records, read where a record's bytes
// are held as text.
uint16_t Le16(std::string_view bytes, size_t at) {
  // No bounds check is made here: the caller must know that at + 2 bytes are there. The decoders
  // below ensure it by testing for a whole record before they read its numbers.
  return GetLe16(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

// As Le16, but four bytes must be there. A date read this way is cast to int32_t by the decoders,
// as the record holds it signed.
uint32_t Le32(std::string_view bytes, size_t at) {
  return GetLe32(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

// A C string in a fixed field of `size` bytes: at most size - 1 bytes of
// text, the rest NUL (the field is zeroed before).
void PutField(uint8_t* out, size_t size, std::string_view text) {
  // At least one byte of the field is left untouched as the ending NUL, so a 6-byte field takes
  // five characters. A size of 0 would wrap around in size - 1 and must not be passed.
  const size_t n = std::min(text.size(), size - 1);
  for (size_t i = 0; i < n; ++i) {
    // A NUL inside the text would end it early for every reader.
    out[i] = text[i] == '\0' ? ' ' : static_cast<uint8_t>(text[i]);
  }
}

// A field read up to its first NUL or its end, whichever comes first.
std::string Field(std::string_view bytes, size_t at, size_t size) {
  // substr shortens a field that runs past the end, but throws when `at` itself lies beyond it, so
  // the size checks of the callers must come first.
  std::string_view field = bytes.substr(at, size);
  const size_t nul = field.find('\0');
  // With no NUL found, nul is npos and the whole field is taken: a field filled to its last byte
  // is still read in full.
  return std::string(field.substr(0, nul));
}

// A carriage return is cut at the end only. ParseBwOlc splits at '\n', so this is what takes the
// '\r' off a line that ended in CR LF.
std::string Trimmed(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  size_t end = text.size();
  while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
  return std::string(text.substr(start, end - start));
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for a negative char, which a letter above 127 is
    // where char is signed.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool StartsNoCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && SameNoCase(text.substr(0, start.size()), start);
}

// Three answers: 1 for yes, 0 for no, and -1 for any other word or an empty value, so that a
// setting not understood differs from one switched off.
int Flag(const std::string& value) {
  if (SameNoCase(value, "YES") || SameNoCase(value, "ON") || SameNoCase(value, "TRUE")) return 1;
  if (SameNoCase(value, "NO") || SameNoCase(value, "OFF") || SameNoCase(value, "FALSE")) return 0;
  return -1;
}

// net_dest's "REPLY: <msgid>" names the message answered; anything else
// there (an Internet address) is not a thread.
std::string ReplyMsgidOf(const std::string& netDest) {
  if (!StartsNoCase(netDest, "REPLY:")) return "";
  // 6 is the length of "REPLY:"; the blank after it goes with the trimming, so "REPLY: abc 123"
  // gives "abc 123".
  return Trimmed(std::string_view(netDest).substr(6));
}

const char* const kDayNames[7] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

}  // namespace

// The header comes first, then one fixed-size record per area in the order given. The buffer
// starts zeroed, which PutField needs for its ending NULs and which leaves the bytes between the
// fields at zero.
std::vector<uint8_t> EncodeBwInf(const BwInfo& info, const std::vector<BwArea>& areas) {
  std::vector<uint8_t> out(kBwInfHeaderSize + areas.size() * kBwInfAreaSize, 0);
  uint8_t* h = out.data();
  h[0] = 3;
  // Five slots of 13 bytes from offset 1, the last at 53; names after the fifth are left out.
  for (size_t i = 0; i < info.readerFiles.size() && i < 5; ++i)
    PutField(h + 1 + i * 13, 13, info.readerFiles[i]);
  PutField(h + 76, 43, info.loginName);
  PutField(h + 119, 43, info.aliasName);
  PutLe16(h + 184, info.zone);
  PutLe16(h + 186, info.net);
  PutLe16(h + 188, info.node);
  PutLe16(h + 190, info.point);
  PutField(h + 192, 41, info.sysopName);
  PutLe16(h + 233, info.controlFlags);
  PutField(h + 235, 65, info.systemName);
  PutLe16(h + 307, info.userFlags);
  PutLe16(h + 969, info.netmailFlags);
  // The packet states its own record sizes, taken from the constants that also size the buffer, so
  // the two cannot drift apart.
  PutLe16(h + 976, static_cast<uint16_t>(kBwInfHeaderSize));
  PutLe16(h + 978, static_cast<uint16_t>(kBwInfAreaSize));
  PutLe16(h + 980, static_cast<uint16_t>(kBwMixSize));
  PutLe16(h + 982, static_cast<uint16_t>(kBwFtiSize));
  h[984] = 1;  // the replies come in a UPL
  h[985] = static_cast<uint8_t>(kBwNameLength);
  h[986] = static_cast<uint8_t>(kBwSubjectLength);
  PutField(h + 987, 9, info.packetId);
  PutLe16(h + 1000, static_cast<uint16_t>(info.maxPacketSize));
  for (size_t k = 0; k < areas.size(); ++k) {
    uint8_t* a = h + kBwInfHeaderSize + k * kBwInfAreaSize;
    PutField(a, 6, areas[k].number);
    PutField(a + 6, 21, areas[k].echoTag);
    PutField(a + 27, 50, areas[k].title);
    PutLe16(a + 77, areas[k].flags);
    a[79] = areas[k].networkType;
  }
  return out;
}

// ftiOffset is a byte position in the FTI file, not a record number: BwBeginArea makes it from the
// count of messages times kBwFtiSize.
std::array<uint8_t, kBwMixSize> EncodeBwMix(const BwMixRecord& record) {
  std::array<uint8_t, kBwMixSize> out{};
  PutField(out.data(), 6, record.areaNumber);
  PutLe16(out.data() + 6, record.totalMessages);
  PutLe16(out.data() + 8, record.personalMessages);
  PutLe32(out.data() + 10, record.ftiOffset);
  return out;
}

// textOffset and textLength must be final by now. BwEndMessage sets them from the DAT position
// just before it calls this.
std::array<uint8_t, kBwFtiSize> EncodeBwFti(const BwFtiRecord& record) {
  std::array<uint8_t, kBwFtiSize> out{};
  uint8_t* r = out.data();
  PutField(r, 36, record.from);
  PutField(r + 36, 36, record.to);
  PutField(r + 72, 72, record.subject);
  PutField(r + 144, 20, record.date);
  PutLe16(r + 164, record.number);
  PutLe16(r + 166, record.replyTo);
  PutLe16(r + 168, record.replyAt);
  PutLe32(r + 170, record.textOffset);
  PutLe32(r + 174, record.textLength);
  PutLe16(r + 178, record.flags);
  PutLe16(r + 180, record.originZone);
  PutLe16(r + 182, record.originNet);
  PutLe16(r + 184, record.originNode);
  return out;
}

// Every message gets the leading space, even one with an empty body, and ends at its first NUL.
// BwAppendText does the same for text that comes in pieces, so a change to either belongs in both.
void AppendBwText(std::string& out, std::string_view body) {
  out.push_back(' ');
  const size_t nul = body.find('\0');
  if (nul != std::string_view::npos) body = body.substr(0, nul);
  bool lineStart = true;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // Only the exact upper-case word at a line's start is marked. Near the end substr returns
    // fewer than 8 characters, which simply compare unequal.
    if (lineStart && c == 'S' && body.substr(i, 8) == "SEEN-BY:") out.push_back('\x01');
    out.push_back(c);
    lineStart = c == '\r' || c == '\n' || c == '\x8d';
  }
}

// The digit counts packets within one day: after 3 comes 4, after 9 comes 0 again. Another day, or
// a last digit out of range, starts at 0.
int BwPacketDigit(int32_t dayNumber, int32_t lastDayNumber, int lastDigit) {
  if (lastDayNumber != dayNumber || lastDigit < 0 || lastDigit > 9) return 0;
  return (lastDigit + 1) % 10;
}

// For id "HOST", day 3 and digit 2 the name is "HOST.WE2". A day out of range becomes SU and a
// digit out of range 0, so the table is never read outside its seven entries.
std::string BwPacketName(const std::string& packetId, int dayOfWeek, int digit) {
  const int day = dayOfWeek >= 0 && dayOfWeek < 7 ? dayOfWeek : 0;
  return packetId + "." + kDayNames[day] + static_cast<char>('0' + (digit >= 0 && digit <= 9 ? digit : 0));
}

// Drops characters a tag cannot hold, cuts the rest to length, and adds a number only if the
// result is in use. The tag returned is also entered in `taken`, so one set must serve all areas
// of a packet, and the order of the calls decides which namesake keeps the bare tag.
std::string BwUniqueEchoTag(const std::string& wanted, uint16_t areaNumber, BwTagSet& taken) {
  std::string tag;
  for (char c : wanted) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    if (plain && tag.size() < kBwEchoTagLength) tag.push_back(c);
  }
  // A name without a single usable character, such as "***" for area 12, becomes "AREA12".
  if (tag.empty()) tag = "AREA" + std::to_string(areaNumber);
  // Tags are compared without regard to case, so the set holds them folded;
  // a look-up costs the same however many areas there are.
  auto folded = [](const std::string& t) {
    std::string f = t;
    for (char& c : f) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return f;
  };
  if (taken.count(folded(tag)) != 0) {
    // The area's number keeps a cut tag apart from its namesakes, and stays
    // the same from packet to packet.
    const std::string base = tag;
    std::string suffix(1, '_');
    suffix += std::to_string(areaNumber);
    // The base gives way to the suffix, never the other way round, so the number survives the
    // length limit: a second "FIDO" with area number 12 becomes "FIDO_12".
    tag = base.substr(0, kBwEchoTagLength - suffix.size()) + suffix;
    // Even the numbered tag may be in use, as another area can bear that very name; then
    // "FIDO_12_2", "FIDO_12_3" and so on are tried.
    for (int n = 2; taken.count(folded(tag)) != 0; ++n) {
      std::string more = suffix;
      more += '_';
      more += std::to_string(n);
      tag = base.substr(0, kBwEchoTagLength - more.size()) + more;
    }
  }
  taken.insert(folded(tag));
  return tag;
}

bool DecodeBwUpl(std::string_view bytes, BwUplHeader& header, std::vector<BwReply>& replies,
                 std::string& why) {
  // Cleared before any check, so a failed decode leaves no replies of an earlier file behind.
  replies.clear();
  if (bytes.size() < kBwUplHeaderSize) {
    why = "its header is cut short";
    return false;
  }
  header.readerName = Field(bytes, 32, 80);
  header.headerLength = Le16(bytes, 112);
  header.recordLength = Le16(bytes, 114);
  header.loginName = Field(bytes, 116, 44);
  header.aliasName = Field(bytes, 160, 44);
  header.readerTear = Field(bytes, 204, 16);
  // A length of zero counts as not stated and takes the known size. This must precede the checks
  // below, and a zero record length would keep the loop from moving on.
  if (header.recordLength == 0) header.recordLength = kBwUplRecordSize;
  if (header.headerLength == 0) header.headerLength = kBwUplHeaderSize;
  // Longer records are accepted: the fields are read at their fixed offsets and the loop steps by
  // the stated length, passing over whatever follows them.
  if (header.recordLength < kBwUplRecordSize) {
    why = "its records are shorter than a reply record";
    return false;
  }
  if (header.headerLength > bytes.size()) {
    why = "its header is longer than the file";
    return false;
  }
  // A last piece shorter than a record is ignored. A file with a header alone gives no replies and
  // still succeeds.
  for (size_t at = header.headerLength; at + header.recordLength <= bytes.size(); at += header.recordLength) {
    BwReply r;
    r.from = Field(bytes, at, 36);
    r.to = Field(bytes, at + 36, 36);
    r.subject = Field(bytes, at + 72, 72);
    r.destZone = Le16(bytes, at + 144);
    r.destNet = Le16(bytes, at + 146);
    r.destNode = Le16(bytes, at + 148);
    r.destPoint = Le16(bytes, at + 150);
    r.attributes = Le16(bytes, at + 152);
    r.netmailAttributes = Le16(bytes, at + 154);
    r.unixDate = static_cast<int32_t>(Le32(bytes, at + 156));
    r.replyTo = Le32(bytes, at + 160);
    r.fileName = Field(bytes, at + 164, 13);
    r.echoTag = Field(bytes, at + 177, 21);
    r.networkType = static_cast<uint8_t>(bytes[at + 219]);
    r.replyMsgid = ReplyMsgidOf(Field(bytes, at + 220, 100));
    replies.push_back(std::move(r));
  }
  return true;
}

// Unlike the UPL, this header states no lengths that are used, so the records are stepped through
// by constants.
bool DecodeBwUpi(std::string_view bytes, std::vector<BwReply>& replies, std::string& why) {
  replies.clear();
  if (bytes.size() < kBwUpiHeaderSize) {
    why = "its header is cut short";
    return false;
  }
  for (size_t at = kBwUpiHeaderSize; at + kBwUpiRecordSize <= bytes.size(); at += kBwUpiRecordSize) {
    BwReply r;
    r.from = Field(bytes, at, 36);
    r.to = Field(bytes, at + 36, 36);
    r.subject = Field(bytes, at + 72, 72);
    r.unixDate = static_cast<int32_t>(Le32(bytes, at + 144));
    r.fileName = Field(bytes, at + 148, 13);
    r.echoTag = Field(bytes, at + 161, 21);
    const auto flags = static_cast<uint8_t>(bytes[at + 182]);
    // The private bit is translated to the UPL's attribute, so that replies of either kind are
    // tested alike.
    if (flags & 0x40) r.attributes |= kBwUplPrivate;
    replies.push_back(std::move(r));
  }
  return true;
}

// There is no header to check, so this does not fail: an empty or too short file gives no replies.
bool DecodeBwNet(std::string_view bytes, std::vector<BwReply>& replies, std::string& /*why*/) {
  replies.clear();
  for (size_t at = 0; at + kBwNetRecordSize <= bytes.size(); at += kBwNetRecordSize) {
    BwReply r;
    r.from = Field(bytes, at, 36);
    r.to = Field(bytes, at + 36, 36);
    r.subject = Field(bytes, at + 72, 72);
    r.destNode = Le16(bytes, at + 166);
    r.destNet = Le16(bytes, at + 174);
    r.replyTo = Le16(bytes, at + 184);
    // Every record of this file is netmail, so the attribute is set outright; the record's own
    // bits only add private.
    r.attributes = kBwUplNetmail;
    if (Le16(bytes, at + 186) & 0x0001) r.attributes |= kBwUplPrivate;
    r.fileName = Field(bytes, at + 190, 13);
    r.echoTag = Field(bytes, at + 203, 21);
    r.destZone = Le16(bytes, at + 224);
    r.destPoint = Le16(bytes, at + 226);
    r.unixDate = static_cast<int32_t>(Le32(bytes, at + 228));
    replies.push_back(std::move(r));
  }
  return true;
}

std::string BwReplyText(std::string_view bytes) {
  const size_t nul = bytes.find('\0');
  if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    // Lines of the result end in '\r' alone: CR LF loses its second half, and dropping 0x8d joins
    // the text on both sides of it.
    if (c == '\n' || c == '\x8d') continue;
    text.push_back(c);
  }
  // The reader's own ending: blanks after the last line, empty lines.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.pop_back();
  // One ending is put back after the trimming: "Hi\r\n\r\n" becomes "Hi\r". A reply of blanks only
  // stays empty.
  if (!text.empty()) text.push_back('\r');
  return text;
}

BwOfflineConfig ParseBwOlc(std::string_view text) {
  BwOfflineConfig config;
  std::string section;
  bool global = false;
  size_t position = 0;
  while (position < text.size()) {
    size_t end = text.find('\n', position);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = Trimmed(text.substr(position, end - position));
    // Without a last newline, end is the text's size, and this step past it ends the loop.
    position = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // In "[GEN]" the bracket closes at 4, so three characters are taken from position 1. With no
      // closing bracket the rest of the line is the name.
      section = Trimmed(
          std::string_view(line).substr(1, close == std::string::npos ? std::string::npos : close - 1));
      global = StartsNoCase(section, "Global Mail Host");
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = Trimmed(std::string_view(line).substr(0, equals));
    const std::string value = Trimmed(std::string_view(line).substr(equals + 1));
    if (global) {
      // Here only a clear yes counts; the two settings below keep the -1 of a value not
      // understood.
      if (SameNoCase(key, "AreaChanges")) config.areaChanges = Flag(value) == 1;
      if (SameNoCase(key, "SkipUserMsgs")) config.notMyMail = Flag(value);
      if (SameNoCase(key, "NumericExtensions")) config.numericExtension = Flag(value);
    } else if (!section.empty() && SameNoCase(key, "Scan")) {
      if (SameNoCase(value, "All")) {
        config.areas.emplace_back(section, BwScan::All);
      } else if (SameNoCase(value, "PersOnly")) {
        config.areas.emplace_back(section, BwScan::Personal);
      } else if (SameNoCase(value, "Pers+All") || SameNoCase(value, "PersAll")) {
        config.areas.emplace_back(section, BwScan::PersonalAndAll);
      } else {
        // A scan word not known adds no area; the section's name is kept apart, so the caller can
        // tell it from an area not mentioned.
        config.unknownScans.push_back(section);
      }
    }
  }
  return config;
}

bool ParseBwPdq(std::string_view bytes, BwOfflineConfig& config, std::string& why) {
  constexpr size_t kPdqHeader = 678;
  if (bytes.size() < kPdqHeader) {
    why = "its header is cut short";
    return false;
  }
  // Replaced only once the header is known to be whole: on failure the caller's config stays as it
  // was.
  config = BwOfflineConfig{};
  const uint16_t flags = Le16(bytes, 676);
  config.areaChanges = (flags & 0x0004) != 0;
  config.notMyMail = (flags & 0x0010) != 0 ? 1 : 0;
  // The rest of the file is a row of 21-byte tags. They carry no scan mode, so each area named is
  // taken with All, and blank slots are skipped.
  for (size_t at = kPdqHeader; at + 21 <= bytes.size(); at += 21) {
    std::string tag = Field(bytes, at, 21);
    if (!tag.empty()) config.areas.emplace_back(tag, BwScan::All);
  }
  return true;
}

bool IsPlainBwFileName(const std::string& name) {
  // 12 is eight characters, a dot and three more. The parts are checked below, as "ABCDEFGHIJ.K"
  // fits the total but not the stem.
  if (name.empty() || name.size() > 12) return false;
  const size_t dot = name.find('.');
  const size_t stem = dot == std::string::npos ? name.size() : dot;
  // A stem of 0 means the name starts with its dot, which also refuses "." and "..".
  if (stem == 0 || stem > 8) return false;
  if (dot != std::string::npos && (name.size() - dot - 1 > 3 || name.find('.', dot + 1) != std::string::npos))
    return false;
  for (char c : name) {
    // Only listed characters pass. Slash, backslash and colon are not among them, so an accepted
    // name has no folder or drive in it.
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
                       c == '$' || c == '~' || c == '!' || c == '#';
    if (!plain) return false;
  }
  return true;
}
