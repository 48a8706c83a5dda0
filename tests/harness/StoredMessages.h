// Stored messages of a host as the whole-call tests read them, by their
// FTS-0001 offsets and with no code of the door's, and what a capture's rules
// take from an area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/TempDir.h"
#include "platform/Text.h"

inline uint16_t Le16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

inline std::string Field(const std::string& bytes, size_t at, size_t width) {
  std::string field = bytes.substr(at, width);
  return field.substr(0, field.find('\0'));
}

// What a capture takes from an area for `caller`: every message after the
// pointer, but another caller's private mail in a local area, and, with
// `ownLeftOut` (a packet), the caller's own messages.
struct Expected {
  std::vector<unsigned> numbers;
  unsigned personal = 0;
  uint16_t high = 0;
};

inline Expected ExpectedOf(const std::string& areaDirectory, bool echomail, uint16_t pointer,
                           const std::string& caller, bool ownLeftOut) {
  Expected e;
  for (unsigned n = 1; std::filesystem::exists(areaDirectory + std::to_string(n) + ".MSG"); ++n)
    e.high = static_cast<uint16_t>(n);
  for (unsigned n = pointer + 1u; n <= e.high; ++n) {
    const std::string bytes = ReadWholeFile(areaDirectory + std::to_string(n) + ".MSG");
    const bool personal = EqualsNoCase(Field(bytes, 36, 36), caller);
    if (!echomail && (Le16(bytes, 186) & 1) != 0 && !personal) continue;
    if (ownLeftOut && EqualsNoCase(Field(bytes, 0, 36), caller)) continue;
    e.numbers.push_back(n);
    if (personal) ++e.personal;
  }
  return e;
}
