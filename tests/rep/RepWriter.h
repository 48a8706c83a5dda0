// A writer of REP messages files for the tests, made from the published
// layout alone: the board's ID in the first block, then per reply a 128-byte
// header and its text in 128-byte blocks, lines ended by 0xE3.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct RepReply {
  char status = ' ';
  uint16_t conference = 1;
  bool asciiConference = true;  // the number field carries it, as well as the binary one
  std::string to = "All";
  std::string from = "Reader Name";
  std::string subject = "Hello";
  uint32_t replyTo = 0;
  std::string text = "Hello there.\n";  // '\n' ends a line
  uint8_t active = 0xE1;
  int blockCount = -1;  // -1: the true count
};

inline std::string RepField(const std::string& text, size_t width) {
  std::string out = text.substr(0, std::min(text.size(), width));
  out.resize(width, ' ');
  return out;
}

inline std::string RepMessagesFile(const std::string& id, const std::vector<RepReply>& replies) {
  std::string file = RepField(id, 128);
  for (const RepReply& r : replies) {
    std::string body;
    for (char c : r.text) body += c == '\n' ? '\xE3' : c;
    const size_t textBlocks = (body.size() + 127) / 128;
    body.resize(textBlocks * 128, ' ');
    const int count = r.blockCount >= 0 ? r.blockCount : static_cast<int>(textBlocks + 1);
    std::string h(128, ' ');
    h[0] = r.status;
    h.replace(1, 7, RepField(r.asciiConference ? std::to_string(r.conference) : "", 7));
    h.replace(8, 8, "01-02-91");
    h.replace(16, 5, "11:16");
    h.replace(21, 25, RepField(r.to, 25));
    h.replace(46, 25, RepField(r.from, 25));
    h.replace(71, 25, RepField(r.subject, 25));
    h.replace(108, 8, RepField(r.replyTo ? std::to_string(r.replyTo) : "", 8));
    h.replace(116, 6, RepField(std::to_string(count), 6));
    h[122] = static_cast<char>(r.active);
    h[123] = static_cast<char>(r.conference & 0xFF);
    h[124] = static_cast<char>(r.conference >> 8);
    h[125] = 0;
    h[126] = 0;
    file += h + body;
  }
  return file;
}
