// Blue Wave mail packets (level 3) for offline readers: the pure encoders of
// the packet's records (INF header and area records, MIX, FTI), the decoders
// of the reply packet's files (UPL, the older UPI and NET, OLC, PDQ, REQ),
// the packet's name, and the writer that builds one packet's files in a
// folder of its own. Every record is built byte by byte, little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/Files.h"

constexpr size_t kBwInfHeaderSize = 1230;
constexpr size_t kBwInfAreaSize = 80;
constexpr size_t kBwMixSize = 14;
constexpr size_t kBwFtiSize = 186;
constexpr size_t kBwUplHeaderSize = 256;
constexpr size_t kBwUplRecordSize = 320;
constexpr size_t kBwUpiHeaderSize = 55;
constexpr size_t kBwUpiRecordSize = 184;
constexpr size_t kBwNetRecordSize = 232;
// The longest names and subjects the packet carries (the fields hold one
// byte more, for the NUL).
constexpr size_t kBwNameLength = 35;
constexpr size_t kBwSubjectLength = 71;
constexpr size_t kBwEchoTagLength = 20;

// INF_AREA_INFO area_flags.
constexpr uint16_t kBwScanning = 0x0001;
constexpr uint16_t kBwAliasName = 0x0002;
constexpr uint16_t kBwAnyName = 0x0004;
constexpr uint16_t kBwEcho = 0x0008;
constexpr uint16_t kBwNetmail = 0x0010;
constexpr uint16_t kBwPost = 0x0020;
constexpr uint16_t kBwNoPrivate = 0x0040;
constexpr uint16_t kBwNoPublic = 0x0080;
constexpr uint16_t kBwPersonal = 0x1000;
constexpr uint16_t kBwToAll = 0x2000;
// INF_HEADER ctrl_flags and uflags.
constexpr uint16_t kBwNoConfig = 0x0001;
constexpr uint16_t kBwNoFileRequests = 0x0002;
constexpr uint16_t kBwNotMyMail = 0x0010;
constexpr uint16_t kBwNumericExtension = 0x0040;
// UPL_REC msg_attr.
constexpr uint16_t kBwUplInactive = 0x0001;
constexpr uint16_t kBwUplPrivate = 0x0002;
constexpr uint16_t kBwUplNetmail = 0x0010;
constexpr uint16_t kBwUplReply = 0x0020;
// FTI flags: the *.MSG attribute word with its reserved bit and the three
// receipt bits, which mean something else in a packet, left out.
constexpr uint16_t kBwFtiAttributeMask = 0x8BFF;

// One area of the packet's list.
struct BwArea {
  std::string number;   // the area's number as text, at most 5 characters
  std::string echoTag;  // unique in the packet, at most 20 characters
  std::string title;    // at most 49 characters
  uint16_t flags = 0;
  uint8_t networkType = 0;  // 0 FidoNet
};

// What the INF header says of the board, the caller and the packet.
struct BwInfo {
  std::string loginName;
  std::string aliasName;
  std::string sysopName;
  std::string systemName;
  uint16_t zone = 0, net = 0, node = 0, point = 0;  // the board's address
  std::string packetId;
  std::vector<std::string> readerFiles;  // bulletins in the packet, up to 5
  uint16_t controlFlags = kBwNoFileRequests;
  uint16_t userFlags = 0;
  uint16_t netmailFlags = 0;
  int16_t maxPacketSize = 0;  // kilobytes; 0 = none
};

// ID.INF: the header and one record per area, in the order given.
std::vector<uint8_t> EncodeBwInf(const BwInfo& info, const std::vector<BwArea>& areas);

struct BwMixRecord {
  std::string areaNumber;
  uint16_t totalMessages = 0;
  uint16_t personalMessages = 0;
  uint32_t ftiOffset = 0;  // byte offset of the area's first FTI record
};
std::array<uint8_t, kBwMixSize> EncodeBwMix(const BwMixRecord& record);

struct BwFtiRecord {
  std::string from, to, subject;
  std::string date;  // at most 19 characters
  uint16_t number = 0;
  uint16_t replyTo = 0;
  uint16_t replyAt = 0;
  uint32_t textOffset = 0;  // in ID.DAT, at the leading space
  uint32_t textLength = 0;  // the leading space counted
  uint16_t flags = 0;
  uint16_t originZone = 0, originNet = 0, originNode = 0;  // netmail only
};
std::array<uint8_t, kBwFtiSize> EncodeBwFti(const BwFtiRecord& record);

// The text of one message as ID.DAT holds it, from a stored message's body
// (CR line ends, soft returns and line feeds as stored, which readers
// ignore): the leading space, then the body up to its terminating NUL.
// SEEN-BY lines go behind a 0x01, as kludges; other kludges stay as stored.
void AppendBwText(std::string& out, std::string_view body);

// The packet's name: ID.SU0 .. ID.SA9, by the board's day of the week (0 =
// Sunday) and a digit that starts at 0 for a day's first packet and counts
// up for each further one that same day, 9 wrapping to 0. `lastDayNumber`
// and `lastDigit` are the caller's last packet's (a day number is days since
// 1970; -1 = none); the digit of this packet is returned.
int BwPacketDigit(int32_t dayNumber, int32_t lastDayNumber, int lastDigit);
std::string BwPacketName(const std::string& packetId, int dayOfWeek, int digit);
// A tag of at most 20 letters, digits and '_' '-' '.' for an area, from its
// echo tag or name, unique without regard to case among `taken` (which it
// joins; the set holds the tags in upper case).
using BwTagSet = std::unordered_set<std::string>;
std::string BwUniqueEchoTag(const std::string& wanted, uint16_t areaNumber, BwTagSet& taken);

// ---- Reply packets ----

struct BwUplHeader {
  std::string readerName;
  std::string readerTear;
  std::string loginName;
  std::string aliasName;
  uint16_t headerLength = kBwUplHeaderSize;
  uint16_t recordLength = kBwUplRecordSize;
};

// One reply as the reader describes it, from any of the reply files.
struct BwReply {
  std::string from, to, subject;
  uint16_t destZone = 0, destNet = 0, destNode = 0, destPoint = 0;
  uint16_t attributes = 0;  // UPL msg_attr bits (private, netmail, reply)
  uint16_t netmailAttributes = 0;
  int64_t unixDate = 0;  // 0 = none given
  uint32_t replyTo = 0;
  std::string fileName;  // the text file in the packet
  std::string echoTag;
  uint8_t networkType = 0;
  std::string replyMsgid;  // from net_dest's "REPLY: ..." (the value after it)
};

// ID.UPL. False, with the reason, when the header or the record length
// cannot be read; records that are inactive stay in the list with their bit.
bool DecodeBwUpl(std::string_view bytes, BwUplHeader& header, std::vector<BwReply>& replies,
                 std::string& why);
// ID.UPI (with its header) and ID.NET (records only), the older reply files.
bool DecodeBwUpi(std::string_view bytes, std::vector<BwReply>& replies, std::string& why);
bool DecodeBwNet(std::string_view bytes, std::vector<BwReply>& replies, std::string& why);

// A reply text file as posted: lines ended by CR, LF and soft returns
// dropped, up to a NUL; the reader's trailing blanks and empty lines taken
// off. Kludge lines are the poster's to refuse.
std::string BwReplyText(std::string_view bytes);

// What an offline configuration asks for.
enum class BwScan : uint8_t { All, Personal, PersonalAndAll };
struct BwOfflineConfig {
  bool areaChanges = false;                           // the area list replaces the caller's
  std::vector<std::pair<std::string, BwScan>> areas;  // echo tag, scan; in file order
  std::vector<std::string> unknownScans;              // tags whose Scan value was not understood
  int notMyMail = -1;                                 // SkipUserMsgs: -1 not given, 0 off, 1 on
  int numericExtension = -1;                          // NumericExtensions
};
// ID.OLC, the INI-like text of level 3.
BwOfflineConfig ParseBwOlc(std::string_view text);
// ID.PDQ, before level 3: with its area-changes bit, the tags to keep (scan All).
bool ParseBwPdq(std::string_view bytes, BwOfflineConfig& config, std::string& why);

// A plain 8.3 name a reply may name for its text: no path, no "..".
bool IsPlainBwFileName(const std::string& name);

// ---- One packet being written ----

struct BwPacketWriter {
  std::string folder;  // ends in '/'
  std::string packetId;
  File fti;
  File dat;
  uint32_t datOffset = 0;  // ID.DAT's length so far, the text gathered counted
  uint32_t ftiCount = 0;
  std::vector<BwMixRecord> mix;
  std::string pending;  // DAT text gathered before it is written
  // The most bytes ID.DAT may grow to (0: no limit), and whether a message
  // was refused for it. The first message always goes in, so that no
  // message is too large ever to be delivered.
  uint64_t mostBytes = 0;
  bool full = false;
  // The message being written: where its text starts in ID.DAT, whether a
  // NUL has ended it, and whether its next byte starts a line.
  uint32_t messageStart = 0;
  bool textEnded = false;
  bool lineStart = true;
  bool failed = false;
  std::string failedFile;
  int failedError = 0;
  std::vector<std::string> files;  // the packet's files, by name in the folder
};

// Empties (or makes) the folder and starts ID.FTI and ID.DAT.
bool BwBegin(BwPacketWriter& writer, const std::string& folder, const std::string& packetId);
// The next area's messages follow (areas in the order of the INF list).
void BwBeginArea(BwPacketWriter& writer, const std::string& areaNumber);
// One message of the current area: its FTI record (the text's place is
// filled in here) and its text. False once a write has failed, and (with
// `full` set, nothing of it kept) for a message that would take ID.DAT past
// mostBytes.
bool BwAddMessage(BwPacketWriter& writer, BwFtiRecord record, std::string_view body, bool personal);
// The same in pieces, for a stored text of any length: the message begins,
// its text comes as often as it comes (as AppendBwText writes it, up to the
// first NUL of all its pieces), then its end writes the FTI record.
void BwBeginMessage(BwPacketWriter& writer);
void BwAppendText(BwPacketWriter& writer, std::string_view piece);
bool BwEndMessage(BwPacketWriter& writer, BwFtiRecord record, bool personal);
// Another file of the packet (a bulletin the INF names), written whole under
// `name`.
bool BwAddFile(BwPacketWriter& writer, const std::string& name, const std::string& bytes);
// Closes FTI and DAT and writes MIX and INF. MIX has a record for every area
// of the list that has messages or is subscribed (kBwScanning), in the
// list's order: readers count an area as subscribed only when it has one,
// and match the records to the list by reading both forward. An area begun
// that the list does not name keeps its record at the end.
bool BwFinish(BwPacketWriter& writer, const BwInfo& info, const std::vector<BwArea>& areas);
