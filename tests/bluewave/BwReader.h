// A reader of Blue Wave mail packets for the tests, written from the
// published layout alone (offsets and sizes as a reader sees them) and
// sharing nothing with the door's writer: the INF header and its area
// records, the MIX records, each FTI record with its text from ID.DAT.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bwread {

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline unsigned U16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b.at(at)) | (static_cast<uint8_t>(b.at(at + 1)) << 8);
}

inline unsigned long U32(const std::string& b, size_t at) {
  unsigned long v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b.at(at + static_cast<size_t>(i)));
  return v;
}

// A C string field: the text before the NUL; `padded` tells whether a NUL
// ends it and every byte after it is NUL too.
inline std::string Str(const std::string& b, size_t at, size_t size, bool* padded = nullptr) {
  std::string field = b.substr(at, size);
  size_t nul = field.find('\0');
  if (padded) *padded = nul != std::string::npos && field.find_first_not_of('\0', nul) == std::string::npos;
  return field.substr(0, nul);
}

struct Area {
  std::string number, tag, title;
  unsigned flags = 0, networkType = 0;
  bool padded = true;  // every string field NUL-ended and NUL-filled
};

struct Inf {
  unsigned version = 0;
  std::vector<std::string> readerFiles;
  std::string login, alias, sysop, system, packetId;
  unsigned zone = 0, net = 0, node = 0, point = 0;
  unsigned controlFlags = 0, userFlags = 0, netmailFlags = 0;
  unsigned headerLength = 0, areaLength = 0, mixLength = 0, ftiLength = 0;
  unsigned usesUpl = 0, fromToLength = 0, subjectLength = 0;
  int maxPacketSize = 0;
  bool reservedZero = true;  // the reserved bytes at 1002 are all 0
  std::vector<Area> areas;
};

struct Mix {
  std::string area;
  unsigned total = 0, personal = 0;
  unsigned long ftiOffset = 0;
};

struct Message {
  std::string from, to, subject, date;
  unsigned number = 0, replyTo = 0, replyAt = 0, flags = 0;
  unsigned originZone = 0, originNet = 0, originNode = 0;
  unsigned long textOffset = 0, textLength = 0;
  bool leadingSpace = false;
  std::string text;  // the DAT bytes after the leading space
  bool padded = true;
};

struct Packet {
  Inf inf;
  std::vector<Mix> mix;
  std::vector<Message> messages;  // in ID.FTI's order
  size_t datSize = 0;
  std::string why;  // what could not be read; empty when all could
};

// The packet `id` in `folder` (with its trailing '/'), every file by its
// upper-case name.
inline Packet ReadPacket(const std::string& folder, const std::string& id) {
  Packet p;
  const std::string inf = Slurp(folder + id + ".INF");
  const std::string mix = Slurp(folder + id + ".MIX");
  const std::string fti = Slurp(folder + id + ".FTI");
  const std::string dat = Slurp(folder + id + ".DAT");
  p.datSize = dat.size();
  if (inf.size() < 1230) {
    p.why = "INF shorter than its header";
    return p;
  }
  Inf& h = p.inf;
  h.version = static_cast<uint8_t>(inf[0]);
  for (size_t k = 0; k < 5; ++k) {
    const std::string name = Str(inf, 1 + 13 * k, 13);
    if (!name.empty()) h.readerFiles.push_back(name);
  }
  h.login = Str(inf, 76, 43);
  h.alias = Str(inf, 119, 43);
  h.zone = U16(inf, 184);
  h.net = U16(inf, 186);
  h.node = U16(inf, 188);
  h.point = U16(inf, 190);
  h.sysop = Str(inf, 192, 41);
  h.controlFlags = U16(inf, 233);
  h.system = Str(inf, 235, 65);
  h.userFlags = U16(inf, 307);
  h.netmailFlags = U16(inf, 969);
  h.headerLength = U16(inf, 976);
  h.areaLength = U16(inf, 978);
  h.mixLength = U16(inf, 980);
  h.ftiLength = U16(inf, 982);
  h.usesUpl = static_cast<uint8_t>(inf[984]);
  h.fromToLength = static_cast<uint8_t>(inf[985]);
  h.subjectLength = static_cast<uint8_t>(inf[986]);
  h.packetId = Str(inf, 987, 9);
  h.maxPacketSize = static_cast<int16_t>(U16(inf, 1000));
  h.reservedZero = inf.substr(1002, 228).find_first_not_of('\0') == std::string::npos;
  // Readers seek by the lengths the header gives.
  const size_t headerLength = h.headerLength < 1230 ? 1230 : h.headerLength;
  const size_t areaLength = h.areaLength < 80 ? 80 : h.areaLength;
  const size_t mixLength = h.mixLength < 14 ? 14 : h.mixLength;
  const size_t ftiLength = h.ftiLength < 186 ? 186 : h.ftiLength;
  if ((inf.size() - headerLength) % areaLength != 0) p.why = "INF areas not whole";
  for (size_t at = headerLength; at + areaLength <= inf.size(); at += areaLength) {
    Area a;
    bool padded = false;
    a.number = Str(inf, at, 6, &padded);
    a.padded = a.padded && padded;
    a.tag = Str(inf, at + 6, 21, &padded);
    a.padded = a.padded && padded;
    a.title = Str(inf, at + 27, 50, &padded);
    a.padded = a.padded && padded;
    a.flags = U16(inf, at + 77);
    a.networkType = static_cast<uint8_t>(inf[at + 79]);
    h.areas.push_back(a);
  }
  if (mix.size() % mixLength != 0) p.why = "MIX records not whole";
  for (size_t at = 0; at + mixLength <= mix.size(); at += mixLength) {
    Mix m;
    m.area = Str(mix, at, 6);
    m.total = U16(mix, at + 6);
    m.personal = U16(mix, at + 8);
    m.ftiOffset = U32(mix, at + 10);
    p.mix.push_back(m);
  }
  if (fti.size() % ftiLength != 0) p.why = "FTI records not whole";
  for (size_t at = 0; at + ftiLength <= fti.size(); at += ftiLength) {
    Message m;
    bool padded = false;
    m.from = Str(fti, at, 36, &padded);
    m.padded = m.padded && padded;
    m.to = Str(fti, at + 36, 36, &padded);
    m.padded = m.padded && padded;
    m.subject = Str(fti, at + 72, 72, &padded);
    m.padded = m.padded && padded;
    m.date = Str(fti, at + 144, 20, &padded);
    m.padded = m.padded && padded;
    m.number = U16(fti, at + 164);
    m.replyTo = U16(fti, at + 166);
    m.replyAt = U16(fti, at + 168);
    m.textOffset = U32(fti, at + 170);
    m.textLength = U32(fti, at + 174);
    m.flags = U16(fti, at + 178);
    m.originZone = U16(fti, at + 180);
    m.originNet = U16(fti, at + 182);
    m.originNode = U16(fti, at + 184);
    if (m.textLength == 0 || m.textOffset + m.textLength > dat.size()) {
      p.why = "a text outside ID.DAT";
    } else {
      m.leadingSpace = dat[m.textOffset] == ' ';
      m.text = dat.substr(m.textOffset + 1, m.textLength - 1);
    }
    p.messages.push_back(m);
  }
  return p;
}

}  // namespace bwread
