// A host's side of a test call: the door started in the host's system
// directory the way a host starts it, and the host's files read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "callers/CallerFile.h"
#include "harness/Program.h"
#include "harness/TempDir.h"
#include "platform/Text.h"

// The sample host's caller reads this slot of every lastread file.
constexpr uint16_t kSampleLastreadIndex = 2;

// A remote call on line 5 of `host`: the caller's end of the line on
// `line`, /H5 /B38400 and then `more`.
inline ProgramOptions RemoteCallOptions(const TempDir& host, LineType line = LineType::Socket,
                                        const std::vector<std::string>& more = {}) {
  ProgramOptions options;
  options.cwd = host.path;
  options.line = line;
  options.lineFd = 5;
  options.args = {"/H5", "/B38400"};
  options.args.insert(options.args.end(), more.begin(), more.end());
  options.env = {"ASAN_OPTIONS=detect_leaks=0"};
  return options;
}

// The sysop's local call on `host`: /L and then `more`.
inline ProgramOptions LocalCallOptions(const TempDir& host, const std::vector<std::string>& more = {}) {
  ProgramOptions options;
  options.cwd = host.path;
  options.args = {"/L"};
  options.args.insert(options.args.end(), more.begin(), more.end());
  options.env = {"ASAN_OPTIONS=detect_leaks=0"};
  return options;
}

// The whole records of a caller file, in order.
inline std::vector<CallerConfigRecord> ReadCallerRecords(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  std::vector<CallerConfigRecord> records;
  for (size_t at = 0; at + kCallerRecordSize <= bytes.size(); at += kCallerRecordSize) {
    CallerConfigRecord record;
    DecodeCallerConfigRecord(reinterpret_cast<const uint8_t*>(bytes.data() + at), record);
    records.push_back(record);
  }
  return records;
}

// The sample host caller's lastread pointer in `area`; 0xFFFF when the file
// does not hold the caller's slot.
inline uint16_t SampleCallerLastread(const TempDir& host, int area) {
  const std::string bytes = ReadWholeFile(host / ("areas/" + std::to_string(area) + "/lastread.bbs"));
  if (bytes.size() < 2u * kSampleLastreadIndex + 2) return 0xFFFF;
  return GetLe16(reinterpret_cast<const uint8_t*>(bytes.data()) + 2 * kSampleLastreadIndex);
}
