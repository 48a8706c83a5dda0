// The area list of a Blue Wave packet: every area the caller may read, in
// ascending number, each with a tag of its own that replies come back by and
// the flags that tell the reader what the board takes there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bluewave/BlueWave.h"

struct BlueWaveArea {
  BwArea area;  // as the packet lists it
  uint16_t number = 0;
  uint32_t offset = 0;  // of its AREA.DAT record
  bool subscribed = false;
};

// The same list for the packet and for the replies that come back, so that a
// tag names the same area both ways.
std::vector<BlueWaveArea> BlueWaveAreaList();
// The area a tag names (any letter case), or null.
const BlueWaveArea* BlueWaveAreaByTag(const std::vector<BlueWaveArea>& list, const std::string& tag);
