// Blue Wave reply packets: the reader's reply records, each with its text
// file, made into the replies the poster takes, and the reader's offline
// configuration carried out as the area changes of a QWKE reader are.
#include <string>
#include <vector>

#include "base/Log.h"
#include "bluewave/BlueWave.h"
#include "callers/CallerFile.h"
#include "capture/BlueWaveAreas.h"
#include "capture/Capture.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "rep/Reply.h"

namespace {

void Tell(const std::string& line) {
  DoorPuts(line + "\r\n");
  LogLine(line, '!');
}

std::string Shown(const std::string& text) { return StorableFieldText(text); }

// The reply's written time in the header fields a QWK reply carries, so that
// the poster judges both alike; none given leaves them empty.
void WrittenFields(int64_t unixDate, ReplyMessage& message) {
  if (unixDate <= 0) return;
  const LocalTime t = ToLocalTime(unixDate);
  message.date = Format("%02d-%02d-%02d", t.month, t.day, t.year % 100);
  message.time = Format("%02d:%02d", t.hour, t.minute);
}

uint8_t ScanOf(BwScan scan) {
  return scan == BwScan::Personal         ? kScanPersonal
         : scan == BwScan::PersonalAndAll ? kScanPersonalAndAll
                                          : kScanAll;
}

char ScanLetter(uint8_t scan) {
  return scan == kScanPersonal ? 'p' : scan == kScanPersonalAndAll ? 'g' : 'a';
}

}  // namespace

bool ReadBlueWaveReplies(const PacketMemberReader& read, std::vector<ReplyMessage>& replies, size_t& named,
                         std::string& why) {
  replies.clear();
  named = 0;
  std::vector<BwReply> records;
  std::string bytes;
  // A packet that holds both kinds of reply file means the UPL: the older
  // pair would post every reply twice.
  if (read(Site().qwkId + ".UPL", bytes)) {
    BwUplHeader header;
    if (!DecodeBwUpl(bytes, header, records, why)) {
      why = Format("Its %s.UPL cannot be read: %s.", Site().qwkId.c_str(), why.c_str());
      return false;
    }
  } else {
    bool any = false;
    std::vector<BwReply> part;
    if (read(Site().qwkId + ".UPI", bytes)) {
      any = true;
      if (!DecodeBwUpi(bytes, part, why)) {
        why = Format("Its %s.UPI cannot be read: %s.", Site().qwkId.c_str(), why.c_str());
        return false;
      }
      records.insert(records.end(), part.begin(), part.end());
    }
    if (read(Site().qwkId + ".NET", bytes)) {
      any = true;
      DecodeBwNet(bytes, part, why);
      records.insert(records.end(), part.begin(), part.end());
    }
    if (!any) {
      why = Format("It holds no %s.UPL.", Site().qwkId.c_str());
      return false;
    }
  }
  named = records.size();
  const std::vector<BlueWaveArea> areas = BlueWaveAreaList();
  unsigned index = 0;
  for (const BwReply& record : records) {
    ++index;
    // Each text is unpacked on its own, so the limit the poster keeps is
    // kept here, before the unpacker runs once for every record a packet
    // may name.
    if (index > Site().maxReplies) {
      Tell(Format("Replies %u to %u: refused: this system takes at most %u replies in one packet", index,
                  static_cast<unsigned>(records.size()), static_cast<unsigned>(Site().maxReplies)));
      break;
    }
    const BlueWaveArea* area = BlueWaveAreaByTag(areas, record.echoTag);
    if (!area) {
      Tell(Format("Reply %u (%s): no area of this board has the tag %s.", index,
                  Shown(record.subject).c_str(), Shown(record.echoTag).c_str()));
      continue;
    }
    std::string text;
    if (!IsPlainBwFileName(record.fileName) || !read(record.fileName, text)) {
      Tell(Format("Reply %u (%s): its text file %s is not in the packet.", index,
                  Shown(record.subject).c_str(), Shown(record.fileName).c_str()));
      continue;
    }
    ReplyMessage message;
    message.number = index;
    message.conference = area->number;
    message.to = record.to;
    message.from = record.from;
    message.subject = record.subject;
    message.replyTo = record.replyTo;
    message.isPrivate = (record.attributes & kBwUplPrivate) != 0;
    message.killed = (record.attributes & kBwUplInactive) != 0;
    if ((record.attributes & kBwUplNetmail) != 0) {
      message.netmail = true;
      message.destination = NetAddress{record.destZone, record.destNet, record.destNode, record.destPoint};
    }
    WrittenFields(record.unixDate, message);
    message.text = BwReplyText(text);
    replies.push_back(std::move(message));
  }
  return true;
}

bool CarryOutBlueWaveConfig(const PacketMemberReader& read) {
  bool held = false;
  std::string bytes;
  BwOfflineConfig config;
  bool have = false;
  if (read(Site().qwkId + ".OLC", bytes)) {
    config = ParseBwOlc(bytes);
    have = true;
  } else if (read(Site().qwkId + ".PDQ", bytes)) {
    std::string why;
    have = ParseBwPdq(bytes, config, why);
    if (!have) Tell("The offline configuration " + Site().qwkId + ".PDQ cannot be read: " + why + ".");
  }
  if (have) {
    held = true;
    for (const std::string& tag : config.unknownScans)
      Tell(Format("Area %s: the scan asked for is not one this door knows.", Shown(tag).c_str()));
  }
  if (have && config.areaChanges) {
    // The list names the areas to keep: the changes are what differs from
    // the caller's selection now, carried out as a QWKE reader's.
    const std::vector<BlueWaveArea> areas = BlueWaveAreaList();
    std::vector<bool> listed(areas.size(), false);
    // An area whose scan was not understood stays as it is.
    for (const std::string& tag : config.unknownScans) {
      if (const BlueWaveArea* area = BlueWaveAreaByTag(areas, tag))
        listed[static_cast<size_t>(area - areas.data())] = true;
    }
    std::string changes;
    for (const auto& [tag, scan] : config.areas) {
      const BlueWaveArea* area = BlueWaveAreaByTag(areas, tag);
      if (!area) {
        Tell(Format("Area %s: no area of this board has that tag.", Shown(tag).c_str()));
        continue;
      }
      listed[static_cast<size_t>(area - areas.data())] = true;
      const uint8_t mode = ScanOf(scan);
      if (!area->subscribed || CallerScanMode(area->number) != mode)
        changes += Format("AREA %u %c\n", static_cast<unsigned>(area->number), ScanLetter(mode));
    }
    for (size_t k = 0; k < areas.size(); ++k) {
      if (areas[k].subscribed && !listed[k])
        changes += Format("AREA %u D\n", static_cast<unsigned>(areas[k].number));
    }
    if (!changes.empty()) {
      DoorPuts("\r\n");
      CarryOutToDoor(changes);
    }
  }
  if (read(Site().qwkId + ".REQ", bytes)) {
    held = true;
    DoorPuts("\r\nFile requests are not offered on this system; your requests were not taken.\r\n");
    LogLine("Blue Wave file requests passed over: not offered", '#');
  }
  return held;
}
