// A reader of QWK packets for the tests, written from the format's own
// description (128-byte records, the header's fields, 0xE3 line ends, MSBIN
// index numbers, QWKE long fields) and sharing nothing with the door's
// writer, so a fault in the writer cannot hide behind the same fault here.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct ReadQwkMessage {
  char status = 0;
  std::string numberField;  // 7 characters as stored
  std::string date, time;
  std::string toField, fromField, subjectField;  // 25 characters each, trailing blanks removed
  std::string replyField;                        // 8 characters as stored
  long blockCount = 0;
  uint8_t active = 0;
  unsigned conference = 0;
  unsigned logicalNumber = 0;
  uint32_t headerRecord = 0;  // record number of the header, from 1
  // The text: lines split at 0xE3, trailing blanks of the last block gone.
  std::vector<std::string> lines;
  // The QWKE long forms, when the text begins with them, and the lines
  // after the blank line that ends them.
  std::string longTo, longFrom, longSubject;
  std::vector<std::string> body;
  std::string To() const { return longTo.empty() ? toField : longTo; }
  std::string From() const { return longFrom.empty() ? fromField : longFrom; }
  std::string Subject() const { return longSubject.empty() ? subjectField : longSubject; }
};

struct ReadQwkIndexRecord {
  uint32_t record = 0;
  uint8_t conference = 0;
};

inline std::string QwkReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string QwkTrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The integer value of an MSBIN single as the format's description gives it:
// n = ((x & 0x00FFFFFF) | 0x00800000) >> (24 - ((x >> 24) & 0x7F)).
inline uint32_t QwkMsbinToInteger(const unsigned char* b) {
  const uint32_t x = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  if ((x >> 24) == 0) return 0;
  const int shift = 24 - static_cast<int>((x >> 24) & 0x7F);
  const uint32_t mantissa = (x & 0x00FFFFFF) | 0x00800000;
  return shift >= 0 ? mantissa >> shift : mantissa << -shift;
}

// MESSAGES.DAT. `error` says what is wrong with the file, if anything.
inline std::vector<ReadQwkMessage> ReadQwkMessages(const std::string& bytes, std::string& error) {
  std::vector<ReadQwkMessage> out;
  if (bytes.size() % 128 != 0) {
    error = "MESSAGES.DAT is not whole 128-byte records";
    return out;
  }
  size_t record = 1;  // the producer's notice
  const size_t records = bytes.size() / 128;
  while (record < records) {
    const char* h = bytes.data() + record * 128;
    ReadQwkMessage m;
    m.headerRecord = static_cast<uint32_t>(record + 1);
    m.status = h[0];
    m.numberField = std::string(h + 1, 7);
    m.date = std::string(h + 8, 8);
    m.time = std::string(h + 16, 5);
    m.toField = QwkTrimRight(std::string(h + 21, 25));
    m.fromField = QwkTrimRight(std::string(h + 46, 25));
    m.subjectField = QwkTrimRight(std::string(h + 71, 25));
    m.replyField = std::string(h + 108, 8);
    m.blockCount = std::stol(std::string(h + 116, 6));
    m.active = static_cast<uint8_t>(h[122]);
    m.conference = static_cast<uint8_t>(h[123]) | (static_cast<uint8_t>(h[124]) << 8);
    m.logicalNumber = static_cast<uint8_t>(h[125]) | (static_cast<uint8_t>(h[126]) << 8);
    if (m.blockCount < 1 || record + static_cast<size_t>(m.blockCount) > records) {
      error = "a block count runs past the end of MESSAGES.DAT";
      return out;
    }
    std::string text = bytes.substr((record + 1) * 128, static_cast<size_t>(m.blockCount - 1) * 128);
    text = QwkTrimRight(text);
    std::string line;
    for (char c : text) {
      if (static_cast<unsigned char>(c) == 0xE3) {
        m.lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    if (!line.empty()) m.lines.push_back(line);
    size_t k = 0;
    bool longForms = false;
    for (; k < m.lines.size(); ++k) {
      const std::string& l = m.lines[k];
      if (l.rfind("To: ", 0) == 0) {
        m.longTo = l.substr(4);
      } else if (l.rfind("From: ", 0) == 0) {
        m.longFrom = l.substr(6);
      } else if (l.rfind("Subject: ", 0) == 0) {
        m.longSubject = l.substr(9);
      } else {
        break;
      }
      longForms = true;
    }
    if (longForms) {
      if (k < m.lines.size() && m.lines[k].empty()) {
        ++k;
      } else {
        error = "the QWKE lines are not followed by a blank line";
      }
    }
    if (!longForms) k = 0;
    m.body.assign(m.lines.begin() + static_cast<long>(k), m.lines.end());
    out.push_back(m);
    record += static_cast<size_t>(m.blockCount);
  }
  return out;
}

inline std::vector<ReadQwkIndexRecord> ReadQwkIndex(const std::string& bytes) {
  std::vector<ReadQwkIndexRecord> out;
  for (size_t at = 0; at + 5 <= bytes.size(); at += 5) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    out.push_back({QwkMsbinToInteger(b), b[4]});
  }
  return out;
}

// CONTROL.DAT as its lines; `crlf` says whether every line ended CR LF.
inline std::vector<std::string> ReadQwkControlLines(const std::string& text, bool& crlf) {
  std::vector<std::string> lines;
  crlf = true;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      crlf = false;
      lines.push_back(text.substr(at));
      break;
    }
    std::string line = text.substr(at, end - at);
    if (line.empty() || line.back() != '\r') {
      crlf = false;
    } else {
      line.pop_back();
    }
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

struct ReadQwkControl {
  std::string boardName, place, phone, sysopName, serialAndId, dateTime, callerName;
  long messageCount = -1;
  std::map<unsigned, std::string> conferences;  // number -> name
  bool wellFormed = false;
};

inline ReadQwkControl ReadQwkControlFile(const std::string& text) {
  ReadQwkControl c;
  bool crlf = false;
  std::vector<std::string> l = ReadQwkControlLines(text, crlf);
  if (l.size() < 11 || !crlf) return c;
  c.boardName = l[0];
  c.place = l[1];
  c.phone = l[2];
  c.sysopName = l[3];
  c.serialAndId = l[4];
  c.dateTime = l[5];
  c.callerName = l[6];
  c.messageCount = std::stol(l[9]);
  const long conferences = std::stol(l[10]) + 1;
  if (l.size() < 11 + 2 * static_cast<size_t>(conferences)) return c;
  for (long k = 0; k < conferences; ++k) {
    c.conferences[static_cast<unsigned>(std::stoul(l[11 + 2 * k]))] = l[12 + 2 * k];
  }
  c.wellFormed = true;
  return c;
}
