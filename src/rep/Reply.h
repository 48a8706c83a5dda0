// REP reply packets: the caller's offline replies, read from the reader's
// messages file, checked against the caller's areas and posted as stored
// messages that the host's own tosser takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "qwk/Qwk.h"

// One reply as the reader wrote it; To and Subject already in their long
// (QWKE) forms where the text carried them.
struct ReplyMessage {
  uint16_t conference = 0;  // the area number to post into
  std::string to;
  std::string from;  // what the reader claims; never posted
  std::string subject;
  uint32_t replyTo = 0;  // 0 = none
  bool isPrivate = false;
  bool killed = false;  // deleted in the reader before packing
  std::string text;     // lines ended by CR, the QWKE lines removed
};

enum class ReplyPacketFault {
  None,
  Empty,          // shorter than the first block
  WrongId,        // the first block names another board
  BadBlockCount,  // a header whose count is missing, 0, or runs past the end
  PartialBlock,   // the file is not a whole number of blocks
};

// Reads a whole ID.MSG. On any fault `replies` is left empty: a damaged or
// foreign packet posts nothing.
ReplyPacketFault ParseReplyPacket(const uint8_t* data, size_t size, std::string_view qwkId,
                                  std::vector<ReplyMessage>& replies);
// The caller's text for a fault.
std::string ReplyPacketFaultText(ReplyPacketFault fault);

// A FidoNet address zone:net/node.point.
struct NetAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
};
// "2:250/10" or "2:250/10.3"; false for anything else.
bool ParseNetAddress(std::string_view text, NetAddress& address);
// The point is left out when it is 0.
std::string NetAddressText(const NetAddress& address);

// FTS-0001 attribute bits written here.
constexpr uint16_t kMessagePrivate = 0x0001;
constexpr uint16_t kMessageLocal = 0x0100;

// The fields of a stored message as posted.
struct StoredReply {
  std::string from;
  std::string to;
  std::string subject;
  std::string date;  // FtsDateText
  uint16_t replyTo = 0;
  uint16_t attribute = kMessageLocal;
  NetAddress origin;  // zero outside echo areas
  std::string text;   // CR line ends; a NUL is put after it
};

// "03 Jan 91  11:16:02", the FTS-0001 date text.
std::string FtsDateText(const LocalTime& time);
// The 190-byte header and the text, NUL-terminated; text fields cut to their
// widths (35, 35, 71 and 19 characters with the NUL).
std::vector<uint8_t> EncodeStoredReply(const StoredReply& reply);

// What an echo area's message carries besides the caller's text.
struct EchoIdentity {
  NetAddress address;
  std::string tearLine;  // after "--- "
  std::string origin;    // the Origin line's text, before the address
};
// The caller's text made safe to store: NULs and 0x01 control lines and
// SEEN-BY lines dropped, an Origin line of the caller's own turned into
// " + Origin:" so that only ours counts, and a CR at the end.
std::string CleanReplyText(std::string_view text);
// The body posted into an echo area: the MSGID kludge, the text, the tear
// line and the Origin line (cut to 79 characters with the address).
std::string EchoReplyBody(std::string_view cleanText, const EchoIdentity& identity, uint32_t serial);

// Offline configuration: a reply to the door's control name (the
// CONTROLNAME of DOOR.ID) with the subject ADD or DROP.
constexpr std::string_view kQwkControlName = "RUCKPAK";
enum class ControlRequest { None, Add, Drop, Unknown };
ControlRequest ControlRequestOf(const ReplyMessage& reply);

// What became of one reply, for the caller and the log.
enum class ReplyOutcome {
  Posted,
  Added,
  Dropped,
  NoSuchArea,      // the conference is no area of this board
  NotReadable,     // an area the caller may not read
  NoPrivate,       // private in an area without private mail
  NoPublic,        // public in an area that takes only private mail
  NetmailArea,     // a netmail area: a reply packet carries no address
  NoNetAddress,    // echomail, but the site has no network address
  Killed,          // deleted in the reader
  UnknownControl,  // to the control name with another subject
  WriteFailed,     // the message could not be written whole
};
// The reason given to the caller and the log ("posted in area 3 as #12").
std::string ReplyOutcomeText(ReplyOutcome outcome);

// The posting side: the area checks, the message file, the toss log.

// AREA.DAT attribute bits of an area (the first attribute word).
constexpr uint16_t kAreaNetmail = 0x0001;
constexpr uint16_t kAreaNoPublic = 0x0004;
constexpr uint16_t kAreaNoPrivate = 0x0008;

// Writes the message whole under a temporary name in `directory` and
// publishes it as N.MSG, N the first free number above the area's highest,
// claimed with an exclusive create. Returns N, or 0 when nothing was
// published (nothing of it is left behind).
uint16_t PublishStoredMessage(const std::string& directory, const std::vector<uint8_t>& bytes);

// The next MSGID serial of this site, shared by every line through the
// serial file in the system directory; strictly increasing.
uint32_t NextMessageIdSerial();

// Appends the tag to the host's echo toss log (shared, one line).
bool AppendEchoTossLog(const std::string& logName, const std::string& tag);

// Checks and posts every reply of a parsed packet (or applies it as
// offline configuration), tells the caller and the log per reply, and
// returns the number posted. The whole packet was checked first: a
// conference that is no area refuses every reply.
struct ReplyReport {
  ReplyOutcome outcome = ReplyOutcome::Posted;
  uint16_t area = 0;
  uint16_t number = 0;  // the message number when posted
};
// The area numbers of the packet that are not areas of this board; empty
// when every reply can be looked at.
std::vector<uint16_t> ForeignConferences(const std::vector<ReplyMessage>& replies);
ReplyReport PostReply(const ReplyMessage& reply);
// A new run names every echo area to the toss log again.
void ResetTossLogged();

// The caller's side: [P] of the main menu. Receives ID.REP with the
// caller's protocol, unpacks ID.MSG, and posts it.
void PostReplies();
// Removes this task's upload folder and all in it (also at the end of a run
// that ended in the middle of an upload).
void RemoveReplyFolder();
// This task's upload folder, RkpkRep.nnn in the system directory.
std::string ReplyFolderName();
// This layer as a fresh run finds it: no upload folder, no area named to
// the echo toss log yet.
void ResetReplyState();
