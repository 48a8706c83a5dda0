// Writes a sample host in the layouts the door reads: the host parameter
// file, caller records, AREA.DAT with its index, stored messages and
// lastread files. Tests, the demo and the benchmarks build their hosts here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SampleCaller {
  std::string name;
  uint16_t lastreadIndex = 1;
  uint16_t minutesLeft = 60;
  uint8_t keyBits = 0;
  int16_t privilege = 5;
  uint8_t lengthCode = 0;  // 0 = 180-byte records
  uint16_t lineSpeed = 0;  // 0 = local
  bool deleted = false;    // bit 0 of byte 164 in the host caller file
};

// Host parameter file (fixed part of 807 bytes, then the string heap).
void WriteHostParameterFile(const std::string& path, const std::string& systemDirectory,
                            const std::string& userFile, const std::string& areaDataFile,
                            const std::string& areaIndexFile);
std::vector<uint8_t> EncodeHostUserRecord(const SampleCaller& caller);
void WriteLastUserFile(const std::string& path, const SampleCaller& caller);
void WriteHostCallerFile(const std::string& path, const std::vector<SampleCaller>& callers);

struct SampleArea {
  uint16_t number = 0;
  std::string name;  // "" = the number in decimal
  std::string description;
  std::string directory;  // with trailing '/'; "" = unusable area
  int16_t privilege = 0;
  uint8_t lockBits = 0;
  bool echomail = false;
  uint16_t attributeBits = 0;  // more bits of the attribute word at offset 828
  std::string tag;             // offset 130: the echo tag
};

// AREA.DAT (records of recordLength bytes, the length stored at offset 4 of
// the first) and the 10-byte index records in the same order.
void WriteAreaFiles(const std::string& areaDataPath, const std::string& areaIndexPath,
                    const std::vector<SampleArea>& areas, uint16_t recordLength = 980);

struct SampleMessage {
  std::string from;
  std::string to;
  std::string subject;
  std::string date = "03 Jan 91  10:00:00";
  uint16_t replyTo = 0;
  uint16_t attributes = 0;  // bit 0 = private
  uint16_t nextReply = 0;
  uint16_t originNode = 0, originNet = 0;  // a netmail message's origin
  std::string text;                        // raw bytes of the body, as stored
};

// directory + number + ".MSG" in the FTS-0001 stored-message layout.
void WriteStoredMessage(const std::string& directory, unsigned number, const SampleMessage& message);
// A realistic body: kludge lines, text with soft returns and long lines,
// tear and origin lines, SEEN-BY lines; about `bytes` long.
std::string SampleMessageText(uint32_t seed, size_t bytes);
// "lastread.bbs" at 2 x index, or "lastread" at 0 when index is 0.
void WriteLastread(const std::string& directory, uint16_t lastreadIndex, uint16_t value);

struct SampleHostOptions {
  uint32_t seed = 1;
  int areas = 4;
  int messagesPerArea = 10;
  size_t bytesPerMessage = 1500;
  std::string callerName = "Sample Caller";
  int16_t privilege = 10;  // the demo caller is the sysop
  uint16_t minutesLeft = 60;
  uint16_t lineSpeed = 0;
  int taskNumber = 0;       // which last-user file
  bool writeConfig = true;  // Ruckpak.cfg with zip, tar and sz lines
};

// A whole host under root: Max.Prm, the system directory with User.bbs,
// Lastuser.bbs, AREA.DAT, the index, area directories with messages (some
// personal, some private) and lastread files, and Ruckpak.cfg.
void BuildSampleHost(const std::string& root, const SampleHostOptions& options);
