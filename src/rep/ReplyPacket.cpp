// Reading a REP messages file: the board's ID in the first block, then per
// reply a 128-byte header block and its text blocks.
#include <algorithm>

#include "platform/Text.h"
#include "rep/Reply.h"

namespace {

constexpr uint8_t kQwkLineEnd = 0xE3;
constexpr uint8_t kQwkKilled = 0xE2;
constexpr size_t kHeaderFieldWidth = 25;

// A header text field: up to a NUL, trailing blanks removed.
std::string HeaderText(const uint8_t* field, size_t width) {
  std::string text = FieldText(field, width);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

std::string Trimmed(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(start, end - start + 1));
}

// The reply's text with its line ends turned into CR: 0xE3 and CR, LF or
// CR LF each end one line. The blank padding of the last block goes.
std::string TextWithCrLines(const uint8_t* data, size_t size) {
  std::string text;
  text.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    if (c == kQwkLineEnd || c == '\n') {
      text += '\r';
    } else if (c == '\r') {
      text += '\r';
      if (i + 1 < size && data[i + 1] == '\n') ++i;
    } else {
      text += static_cast<char>(c);
    }
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The QWKE long forms at the head of the text. A To or Subject line counts
// only when the header field is the start of its value, so a body that
// happens to begin with "To:" keeps that line. A From line is the reader's
// claim, checked like the header's (and never posted): whatever it says, it
// is a long-form line and the lines after it are read on.
void TakeLongFields(ReplyMessage& reply, const std::string& shortFrom) {
  size_t at = 0;
  bool took = false;
  for (;;) {
    size_t end = reply.text.find('\r', at);
    if (end == std::string::npos) break;
    std::string_view line(reply.text.data() + at, end - at);
    std::string* field = nullptr;
    std::string_view shortForm;
    size_t skip = 0;
    if (StartsWithNoCase(line, "To:")) {
      field = &reply.to, shortForm = reply.to, skip = 3;
    } else if (StartsWithNoCase(line, "From:")) {
      shortForm = shortFrom, skip = 5;
    } else if (StartsWithNoCase(line, "Subject:")) {
      field = &reply.subject, shortForm = reply.subject, skip = 8;
    } else {
      break;
    }
    std::string value = Trimmed(line.substr(skip));
    if (field) {
      if (value.empty() || !StartsWithNoCase(value, shortForm)) break;
      *field = value;
    } else if (!value.empty() && StartsWithNoCase(value, shortForm)) {
      reply.from = value;
    }
    took = true;
    at = end + 1;
  }
  if (!took) return;
  // The blank line that ends the long fields goes with them.
  if (at < reply.text.size() && reply.text[at] == '\r') ++at;
  reply.text.erase(0, at);
}

// A block that holds nothing but what readers pad a file with.
bool IsPaddingBlock(const uint8_t* block) {
  for (size_t i = 0; i < kQwkBlockSize; ++i) {
    if (block[i] != 0x1A && block[i] != ' ' && block[i] != 0) return false;
  }
  return true;
}

}  // namespace

ReplyPacketFault ParseReplyPacket(const uint8_t* data, size_t size, std::string_view qwkId,
                                  std::vector<ReplyMessage>& replies) {
  replies.clear();
  if (size < kQwkBlockSize) return ReplyPacketFault::Empty;
  if (qwkId.empty() || !EqualsNoCase(HeaderText(data, kQwkBlockSize), qwkId))
    return ReplyPacketFault::WrongId;
  // A block cut short at the end is a reader's padding: nothing of a reply
  // can be in it, since every reply is whole blocks.
  std::vector<ReplyMessage> read;
  const size_t blocks = size / kQwkBlockSize;
  size_t block = 1;
  while (block < blocks) {
    const uint8_t* header = data + block * kQwkBlockSize;
    if (IsPaddingBlock(header)) {
      // Padding runs to the end; a reply after it would be lost unseen.
      for (size_t rest = block + 1; rest < blocks; ++rest) {
        if (!IsPaddingBlock(data + rest * kQwkBlockSize)) return ReplyPacketFault::BadBlockCount;
      }
      break;
    }
    bool hadDigit = false;
    const std::string countText = Trimmed(std::string_view(reinterpret_cast<const char*>(header + 116), 6));
    const unsigned long count = LeadingDigits(countText, 0xFFFFFFFFul, &hadDigit);
    if (!hadDigit || count == 0 || count > blocks - block) return ReplyPacketFault::BadBlockCount;

    ReplyMessage reply;
    const char status = static_cast<char>(header[0]);
    reply.isPrivate = status == '*' || status == '+' || status == '~' || status == '`';
    reply.killed = header[122] == kQwkKilled;
    const std::string number = Trimmed(std::string_view(reinterpret_cast<const char*>(header + 1), 7));
    bool numberGiven = false;
    const unsigned long conference = LeadingDigits(number, 0xFFFF, &numberGiven);
    reply.conference = numberGiven ? static_cast<uint16_t>(conference) : GetLe16(header + 123);
    reply.to = HeaderText(header + 21, kHeaderFieldWidth);
    reply.from = HeaderText(header + 46, kHeaderFieldWidth);
    reply.subject = HeaderText(header + 71, kHeaderFieldWidth);
    reply.date = std::string(reinterpret_cast<const char*>(header + 8), 8);
    reply.time = std::string(reinterpret_cast<const char*>(header + 16), 5);
    const std::string replyText = Trimmed(std::string_view(reinterpret_cast<const char*>(header + 108), 8));
    reply.replyTo = static_cast<uint32_t>(LeadingDigits(replyText));
    reply.text = TextWithCrLines(header + kQwkBlockSize, (count - 1) * kQwkBlockSize);
    const std::string shortFrom = reply.from;
    TakeLongFields(reply, shortFrom);
    read.push_back(std::move(reply));
    block += count;
  }
  replies = std::move(read);
  return ReplyPacketFault::None;
}

std::string ReplyPacketFaultText(ReplyPacketFault fault) {
  switch (fault) {
    case ReplyPacketFault::None:
      return "";
    case ReplyPacketFault::Empty:
      return "The reply packet holds no messages file.";
    case ReplyPacketFault::WrongId:
      return "The reply packet was made for another board.";
    case ReplyPacketFault::BadBlockCount:
      return "The reply packet is damaged (a message runs past the end of the file).";
  }
  return "";
}
