// The readers of outside input, each driven by one byte string: the entries
// that the libFuzzer targets call and that the regression test replays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Every entry runs in the calling process. A reader that may end the run
// (FatalError -> EndRun) ends it into the entry instead of ending the
// process: an end of any code is a result, a crash or a sanitizer report is
// a fault. The entries keep their files in a private working directory.
void FuzzSiteConfig(const uint8_t* data, size_t size);
void FuzzHostParameters(const uint8_t* data, size_t size);
void FuzzHostUser(const uint8_t* data, size_t size);
void FuzzAreaData(const uint8_t* data, size_t size);
void FuzzStoredMessage(const uint8_t* data, size_t size);
void FuzzCallerFile(const uint8_t* data, size_t size);
void FuzzDoorOutput(const uint8_t* data, size_t size);
void FuzzDoorInput(const uint8_t* data, size_t size);
void FuzzShowFile(const uint8_t* data, size_t size);
void FuzzReplyPacket(const uint8_t* data, size_t size);
// The client's bytes on a telnet line: the first byte picks the use and the
// size of the reads the rest arrives in.
void FuzzTelnet(const uint8_t* data, size_t size);
// A stored message numbered above 32767: the first two bytes (little
// endian) give the number, 32768 and up; the rest is the message file.
void FuzzStoredMessageHigh(const uint8_t* data, size_t size);
// A stored text in another character set: the first byte picks the set and
// where the text is cut in two, as a long text's reads cut it; the rest is
// the text. Converted whole or in the two pieces, it is the same.
void FuzzCharacterSet(const uint8_t* data, size_t size);

// The targets by name (the name of each corpus directory). False for a name
// that is not a target.
bool RunFuzzEntry(const std::string& target, const uint8_t* data, size_t size);
extern const char* const kFuzzTargets[];
extern const size_t kFuzzTargetCount;

// AREA.DAT, its index and a lastread file travel in one byte string: two
// little-endian 16-bit lengths, then the three parts (the last runs to the
// end). The corpus generator packs its seeds the same way.
std::string PackAreaInput(const std::string& areaData, const std::string& index, const std::string& lastread);
