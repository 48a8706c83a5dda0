// The Blue Wave area list, from the host's area records and the caller's
// selection and scans.
#include "capture/BlueWaveAreas.h"

#include <algorithm>

#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "config/SiteConfig.h"
#include "platform/Text.h"

namespace {

// What the poster takes in an area, as the reader is to show it: echomail
// carries no privacy, netmail is private, and without the site's network
// address nothing can be sent into the network.
uint16_t AreaFlags(const AreaRecord& record) {
  const bool echo = IsEchomailArea(record);
  const bool netmail = !echo && (record.attribute & kAreaNetmailAttribute) != 0;
  const bool networked = !Site().netAddress.empty();
  uint16_t flags = 0;
  if (echo) {
    flags = kBwEcho | kBwNoPrivate;
  } else if (netmail) {
    flags = kBwEcho | kBwNetmail | kBwNoPublic;
  } else {
    if ((record.attribute & kAreaNoPrivateAttribute) != 0) flags |= kBwNoPrivate;
    if ((record.attribute & kAreaNoPublicAttribute) != 0) flags |= kBwNoPublic;
  }
  if (!(echo || netmail) || networked) flags |= kBwPost;
  if (IsAreaSelected(CurrentCaller(), record.number)) {
    flags |= kBwScanning;
    const uint8_t scan = CallerScanMode(record.number);
    if (scan == kScanPersonal) flags |= kBwPersonal;
    if (scan == kScanPersonalAndAll) flags |= kBwToAll;
  }
  return flags;
}

}  // namespace

std::vector<BlueWaveArea> BlueWaveAreaList() {
  std::vector<ReadableArea> readable = ReadableAreas();
  std::stable_sort(readable.begin(), readable.end(), [](const ReadableArea& a, const ReadableArea& b) {
    return a.record.number < b.record.number;
  });
  std::vector<BlueWaveArea> list;
  BwTagSet tags;
  list.reserve(readable.size());
  for (const ReadableArea& r : readable) {
    if (!list.empty() && list.back().number == r.record.number) continue;
    BlueWaveArea a;
    a.number = r.record.number;
    a.offset = r.offset;
    a.area.number = std::to_string(r.record.number);
    a.area.echoTag =
        BwUniqueEchoTag(r.record.tag.empty() ? r.record.name : r.record.tag, r.record.number, tags);
    a.area.title = r.record.description.empty() ? r.record.name : r.record.description;
    a.area.flags = AreaFlags(r.record);
    a.subscribed = (a.area.flags & kBwScanning) != 0;
    list.push_back(std::move(a));
  }
  return list;
}

const BlueWaveArea* BlueWaveAreaByTag(const std::vector<BlueWaveArea>& list, const std::string& tag) {
  for (const BlueWaveArea& a : list) {
    if (EqualsNoCase(a.area.echoTag, tag)) return &a;
  }
  return nullptr;
}
