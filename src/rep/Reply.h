// REP reply packets: the caller's offline replies, read from the reader's
// messages file, checked against the caller's areas and posted as stored
// messages that the host's own tosser takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "capture/Capture.h"
#include "platform/Clock.h"
#include "qwk/Qwk.h"

// A FidoNet address zone:net/node.point.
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
  std::string date;     // the header's "MM-DD-YY" and "HH:MM", as written
  std::string time;
  std::string text;  // lines ended by CR, the QWKE lines removed
  // A reader that gives a netmail reply its address in a field of its own
  // (a Blue Wave reply record) sets it here.
  bool netmail = false;
  NetAddress destination;
  // The reply's place among the reader's records when some were passed over
  // before posting (a Blue Wave reply to an unknown tag), so that the caller
  // reads one number per reply; 0: its place in the list posted.
  uint32_t number = 0;
};

enum class ReplyPacketFault {
  None,
  Empty,          // shorter than the first block
  WrongId,        // the first block names another board
  BadBlockCount,  // a header whose count is missing, 0, or runs past the end
};

// Reads a whole ID.MSG. On any fault `replies` is left empty: a packet whose
// blocks cannot be told apart, or another board's, posts nothing. What
// follows the last reply and is no header (a reader's Ctrl-Z padding, a
// block cut short) is padding, not damage.
ReplyPacketFault ParseReplyPacket(const uint8_t* data, size_t size, std::string_view qwkId,
                                  std::vector<ReplyMessage>& replies);
// The caller's text for a fault.
std::string ReplyPacketFaultText(ReplyPacketFault fault);

// Where a reply written as netmail goes: the QWK subject method (the
// subject "@zone:net/node[.point]", To the person) or "Name@zone:net/node"
// in the To field. None when the reply names no address; Bad when what it
// names is no address.
enum class NetmailTarget { None, Ok, Bad };
NetmailTarget ReplyNetmailTarget(const ReplyMessage& reply, NetAddress& destination, std::string& person);

// The fields of a stored message as posted.
struct StoredReply {
  std::string from;
  std::string to;
  std::string subject;
  std::string date;  // FtsDateText
  uint16_t replyTo = 0;
  uint16_t attribute = kStoredLocalAttribute;
  NetAddress origin;       // zero outside echo and netmail
  NetAddress destination;  // netmail only
  std::string text;        // CR line ends; a NUL is put after it
};

// "03 Jan 91  11:16:02", the FTS-0001 date text.
std::string FtsDateText(const LocalTime& time);
// The time a reply was written, from its header's date and time: false when
// they are no real date, lie before 1980 or after `latest`.
bool ReplyWrittenTime(std::string_view date, std::string_view time, const LocalTime& latest, LocalTime& out);
// A header field as it may be stored and shown: every control character
// (CR and LF among them) becomes '?'.
std::string StorableFieldText(std::string_view text);
// The 190-byte header and the text, NUL-terminated; text fields cut to their
// widths (35, 35, 71 and 19 characters with the NUL).
std::vector<uint8_t> EncodeStoredReply(const StoredReply& reply);

// What a posted message carries around the caller's text: the control
// lines (FTS-0001, FTS-0009, FSC-0046, FTS-5003) and, in an echo area, the
// tear line and the Origin line.
struct ReplyBodyForm {
  bool msgid = false;  // a MSGID with `address` and `serial`
  NetAddress address;  // the board's: MSGID, Origin, INTL's origin
  uint32_t serial = 0;
  std::string replyId;   // the MSGID value of the message replied to; "" = none
  bool netmail = false;  // INTL, and FMPT/TOPT for points
  NetAddress destination;
  std::string program;  // the PID
  // The header's names or subject hold 8-bit characters: CHRS covers them
  // as well as the text.
  bool eightBitHeader = false;
  bool echo = false;     // a tear line (unless the text ends with one) and an Origin line
  std::string tearLine;  // after "--- "
  std::string origin;    // the Origin line's text, before the address
};
// The caller's text made safe to store: NULs and 0x01 bytes dropped first,
// then lines that would be control lines or SEEN-BY lines dropped, an
// Origin line of the caller's own turned into " + Origin:" so that only
// ours counts, and a CR at the end.
std::string CleanReplyText(std::string_view text);
// Whether the clean text's last line is a tear line.
bool EndsWithTearLine(std::string_view cleanText);
// The body posted: the control lines in FidoNet order (INTL, FMPT, TOPT,
// MSGID, REPLY, CHRS when the text holds 8-bit characters, PID), the text,
// and an echo area's tear and Origin lines (cut to 79 characters with the
// address).
std::string ComposeReplyBody(std::string_view cleanText, const ReplyBodyForm& form);

// Blue Wave reply packets (ID.NEW): a member of the unpacked packet by its
// name in any letter case, read whole; false when the packet has none.
using PacketMemberReader = std::function<bool(const std::string& name, std::string& bytes)>;
// The replies of the packet's ID.UPL (or, without one, its ID.UPI and
// ID.NET), each with its text file, as the poster takes them. A reply whose
// tag names no area, or whose text file is missing or no plain name, is
// told to the caller and logged and left out. False, with the reason, when
// the packet holds no reply file that can be read. `named`: how many
// replies the reply file names, those left out among them.
bool ReadBlueWaveReplies(const PacketMemberReader& read, std::vector<ReplyMessage>& replies, size_t& named,
                         std::string& why);
// The packet's ID.OLC (or, without one, its ID.PDQ) carried out as area
// changes, each told and logged as TODOOR.EXT's are; and an ID.REQ answered.
// Returns whether the packet held any of them.
bool CarryOutBlueWaveConfig(const PacketMemberReader& read);

// Offline configuration: a reply to the door's control name (the
// CONTROLNAME of DOOR.ID) with the subject ADD, DROP, or RESET (the area's
// pointer back to its start) or RESET n (n messages back from its end).
constexpr std::string_view kQwkControlName = "RUCKPAK";
enum class ControlRequest { None, Add, Drop, Reset, Unknown };
// `count` and `counted` are set for RESET n.
ControlRequest ControlRequestOf(const ReplyMessage& reply, uint32_t* count = nullptr,
                                bool* counted = nullptr);

// What became of one reply, for the caller and the log.
enum class ReplyOutcome {
  Posted,
  Added,
  Dropped,
  Reset,           // the area's pointer set back
  NotSelected,     // a reset of an area the caller has not selected
  NoSuchArea,      // the conference is no area of this board
  NotReadable,     // an area the caller may not read
  NoPrivate,       // private in an area without private mail
  NoPublic,        // public in an area that takes only private mail
  NetmailArea,     // a netmail area: a reply packet carries no address
  NoNetAddress,    // echomail, but the site has no network address
  Killed,          // deleted in the reader
  UnknownControl,  // to the control name with another subject
  WriteFailed,     // the message could not be written whole
  PrivateEcho,     // private in an echo area, which every system of the echo reads
  AlreadyPosted,   // an earlier upload of this caller posted it
  TooMany,         // beyond the number of replies one packet may hold
  BadNetAddress,   // netmail to an address that does not parse
  NoNetmailArea,   // netmail, but the board has no netmail area
  NetmailRefused,  // netmail from a caller the sysop does not let send it
};
// The reason given to the caller and the log ("posted in area 3 as #12").
std::string ReplyOutcomeText(ReplyOutcome outcome);

// The posting side: the area checks, the message file, the toss log.

// What one upload's posting finds once per area and keeps while it holds
// the posting lock: the area's record, the next message number to try and
// the letter case of its file names.
struct PostingArea {
  bool known = false;  // an area of this board
  AreaRecord record;
  uint32_t next = 0;                      // 0 = not looked up yet
  std::string extension;                  // ".msg" or ".MSG"
  std::map<uint32_t, std::string> names;  // the message files by number
};
struct PostingCache {
  std::map<uint16_t, PostingArea> areas;
  bool netmailLooked = false;
  uint16_t netmailArea = 0;  // the host's netmail area; 0 = none
};

// The area of a conference with its folder read, or null when the board
// has no such area.
PostingArea* LookUpPostingArea(uint16_t conference, PostingCache& cache);

// Writes the message whole under a temporary name in the area's directory
// and publishes it as N.msg (in the letter case of the area's other message
// files), N the first free number above the area's highest, claimed with an
// exclusive create. Returns N, or 0 when nothing was published (nothing of
// it is left behind).
uint16_t PublishStoredMessage(PostingArea& area, const std::vector<uint8_t>& bytes);

// The next MSGID serial of this site, shared by every line through the
// serial file in the system directory; strictly increasing.
uint32_t NextMessageIdSerial();

// Appends the tag to the host's echo toss log (shared, one line).
bool AppendEchoTossLog(const std::string& logName, const std::string& tag);

// What became of one reply, with the To and Subject as they were stored.
struct ReplyReport {
  ReplyOutcome outcome = ReplyOutcome::Posted;
  uint16_t area = 0;
  uint16_t number = 0;  // the message number when posted
  std::string to;
  std::string subject;
  std::string netmailTo;  // the address, when posted as netmail
  // The posted bytes, kept for the record of what was posted.
  std::vector<uint8_t> stored;
  uint32_t firstTried = 0;  // where the number search began
};
// Checks one reply (or applies it as offline configuration) and forms its
// stored message; nothing is posted yet. Posted in the report means ready:
// `stored`, `area` and `firstTried` are set.
ReplyReport PrepareReply(const ReplyMessage& reply, PostingCache& cache);
// Publishes a prepared reply: the number, or WriteFailed.
void PublishReply(ReplyReport& report, PostingCache& cache);
// Both, with a cache of its own.
ReplyReport PostReply(const ReplyMessage& reply);
// A new run names every echo area to the toss log again.
void ResetTossLogged();

// The record of what each caller's uploads posted: a digest of each reply's
// header and text under the caller's name, in RkpkPost.dat in the system
// directory, held denying write while an upload posts.
constexpr const char* kPostRecordFileName = "RkpkPost.dat";
constexpr size_t kPostRecordSize = 48;
// The digest of a reply as the caller wrote it (conference, To, Subject,
// reply number, privacy, date, text).
std::vector<uint8_t> ReplyDigest(const ReplyMessage& reply);
// SHA-256 (FIPS 180-4).
std::vector<uint8_t> Sha256(std::string_view data);

// Posts the replies of one upload under the posting lock: each reply its
// own outcome, none posted twice for this caller, at most MaxReplies of
// them. False (nothing posted) when the lock cannot be had.
bool PostReplyPacket(const std::vector<ReplyMessage>& replies, std::vector<ReplyReport>& reports);
// The same, with the caller and the log told of every reply; `named`, when
// larger, is how many replies the packet named before some were left out.
void PostRepliesAndTell(const std::vector<ReplyMessage>& replies, size_t named = 0);

// The area changes of TODOOR.EXT that the door carries out: "AREA n D"
// drops, "AREA n a|p|g" selects with that scan, "RESET n [count]" sets the
// pointer back. Other lines (and other QWKE commands) are passed over.
enum class ToDoorAction { Drop, Subscribe, Reset };
struct ToDoorCommand {
  ToDoorAction action = ToDoorAction::Drop;
  uint16_t area = 0;
  uint8_t scan = 0;  // kScanAll, kScanPersonal or kScanPersonalAndAll
  bool counted = false;
  uint32_t count = 0;
};
std::vector<ToDoorCommand> ParseToDoor(std::string_view text);
// The changes themselves, for an area the caller may read. Add with a scan
// also changes the scan of an area already selected; reset gives the new
// pointer in `start`.
ReplyOutcome OfflineAddArea(uint16_t number, uint8_t scan);
ReplyOutcome OfflineDropArea(uint16_t number);
ReplyOutcome OfflineResetArea(uint16_t number, bool counted, uint32_t count, uint16_t& start);
// Carries out a TODOOR.EXT: each change is told to the caller and logged.
// Returns the number of lines carried out or refused.
unsigned CarryOutToDoor(std::string_view text);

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
