// Host parameter file, last-user file and host caller file of the sample host.
#include <algorithm>
#include <fstream>

#include "platform/Text.h"
#include "samplehost/SampleHost.h"

namespace {

constexpr size_t kFixedPartSize = 807;
constexpr size_t kMinimumRecord = 180;

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

size_t RecordLength(uint8_t lengthCode) { return lengthCode == 0 ? kMinimumRecord : 20u * lengthCode; }

// Every field at its offset, in a buffer of at least 180 bytes, so the
// length code at 161 is there even for records announced shorter.
std::vector<uint8_t> EncodeWhole(const SampleCaller& caller) {
  std::vector<uint8_t> r(std::max(RecordLength(caller.lengthCode), kMinimumRecord), 0);
  PutFieldText(r.data(), 36, caller.name);
  PutLe16(r.data() + 108, caller.lastreadIndex);
  PutLe16(r.data() + 110, caller.minutesLeft);
  r[139] = caller.keyBits;
  PutLe16(r.data() + 140, static_cast<uint16_t>(caller.privilege));
  r[161] = caller.lengthCode;
  PutLe16(r.data() + 164, caller.lineSpeed);
  if (caller.deleted) r[164] |= 1;
  return r;
}

}  // namespace

void WriteHostParameterFile(const std::string& path, const std::string& systemDirectory,
                            const std::string& userFile, const std::string& areaDataFile,
                            const std::string& areaIndexFile) {
  std::vector<uint8_t> bytes(kFixedPartSize, 0);
  bytes[0] = 'M';
  bytes[1] = 9;
  // Offset 0 of the heap is an empty string, as a host leaves unused fields.
  std::vector<uint8_t> heap(1, 0);
  auto place = [&](size_t fieldOffset, const std::string& text) {
    PutLe16(bytes.data() + fieldOffset, static_cast<uint16_t>(heap.size()));
    heap.insert(heap.end(), text.begin(), text.end());
    heap.push_back(0);
  };
  place(553, systemDirectory);
  place(563, userFile);
  place(731, areaDataFile);
  place(733, areaIndexFile);
  bytes.insert(bytes.end(), heap.begin(), heap.end());
  WriteBytes(path, bytes);
}

std::vector<uint8_t> EncodeHostUserRecord(const SampleCaller& caller) {
  std::vector<uint8_t> r = EncodeWhole(caller);
  r.resize(RecordLength(caller.lengthCode));
  return r;
}

void WriteLastUserFile(const std::string& path, const SampleCaller& caller) {
  WriteBytes(path, EncodeWhole(caller));
}

void WriteHostCallerFile(const std::string& path, const std::vector<SampleCaller>& callers) {
  std::vector<uint8_t> bytes;
  for (const SampleCaller& caller : callers) {
    std::vector<uint8_t> r = EncodeHostUserRecord(caller);
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  WriteBytes(path, bytes);
}
