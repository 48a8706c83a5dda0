// The site configuration file with its packer and protocol tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PackerEntry {
  std::string name;           // 29
  std::string program;        // file name capacity
  std::string archiveFile;    // file name capacity
  std::string arguments;      // 39
  std::string listArguments;  // 39; empty = none
  // Unpacking a reply packet (an Extract line): empty = this packer cannot.
  std::string extractProgram{};    // file name capacity
  std::string extractArguments{};  // 39
};

struct ProtocolEntry {
  std::string name;       // 29
  std::string program;    // file name capacity
  std::string arguments;  // 39
  // Receiving a reply packet (a Receive line): empty = this protocol cannot.
  std::string receiveProgram{};    // file name capacity
  std::string receiveArguments{};  // 39
};

// CallTimeLimit: a hard limit for one call beside the host's minutes left.
// A sysop (privilege 10 and above) and a local call are held to neither
// unless the keyword names them.
struct CallTimeRule {
  int16_t minutes = 0;  // 0: no limit of the site's own
  bool sysop = false;
  bool local = false;
};
// Which callers get UTF-8 instead of code page 437 on the line: none, all,
// or those who chose it (the caller record keeps the choice).
enum class Utf8Mode : uint8_t { No, Yes, Caller };

struct SiteConfig {
  std::string textFileName = "RckMsgs.txt";  // per-task name formed once at start-up
  std::string callerFileName = "Ruckpak.usr";
  std::string newHelpFileName;
  // The sysop's own texts for '?' at the main menu and at the sysop menu;
  // empty: the door's own.
  std::string menuHelpFileName;
  std::string sysopHelpFileName;
  int16_t maximumMessages = 400;
  std::string messageHeaderFileName;
  std::string signOutMessage;  // at most 80
  std::vector<PackerEntry> packers;
  std::vector<ProtocolEntry> protocols;
  int16_t maxAreaScan = 999;
  std::vector<int16_t> skipAreas;
  bool telnet = false;  // the line speaks telnet
  CallTimeRule callTimeLimit;
  // Ask the caller's terminal for its cursor position at the start of the
  // call; an answer turns colour on, unless the host chose with /V.
  bool ansiDetect = false;
  Utf8Mode utf8 = Utf8Mode::No;
  // QWK packets: offered only when the board has an id (1 to 8 letters or
  // digits, held in upper case); it names the packet ID.QWK and the replies
  // ID.REP. The texts go into the packet's CONTROL.DAT.
  std::string qwkId;
  std::string qwkIdRefused;  // a QwkId value that is not a valid id, for the sysop
  std::string qwkBoardName;  // the id when not given
  std::string qwkPlace = "Unknown";
  std::string qwkPhone = "000-000-0000";
  std::string qwkSysopName = "Sysop";
  // QwkPacker: the Packer line (by name) that makes the ZIP archive a QWK
  // packet is; empty = the line named Zip, else the first whose program is
  // zip.
  std::string qwkPackerName;
  // QwkWelcome, QwkNews, QwkGoodbye: text files (in the system directory
  // unless given whole) that go into every QWK packet as its bulletins.
  std::string qwkWelcomeFile, qwkNewsFile, qwkGoodbyeFile;
  // The packet text one QWK packet holds at most (MaxPacketSize, in
  // kilobytes); 0 = no limit.
  uint32_t maxPacketBytes = 0;
  // Reply packets posted into echo areas.
  std::string netAddress;                        // NetAddress, zone:net/node[.point]
  std::string originText;                        // Origin: the Origin line's text; empty = the board's name
  std::string tearLine;                          // TearLine: after "--- "
  std::string echoTossLog;                       // EchoTossLog: the host's list of echo areas to scan
  uint32_t maxReplyPacketBytes = 512 * 1024;     // MaxRepSize, in kilobytes
  uint32_t maxReplyUnpackedBytes = 2048 * 1024;  // MaxRepUnpacked, in kilobytes
  uint32_t maxReplies = 500;                     // MaxReplies: replies posted from one packet
  // TransferIdle: a transfer whose other side has sent nothing (and, for a
  // download, taken no more than a resent block or two) for this many seconds
  // is ended.
  uint16_t transferIdleSeconds = 180;
  // NetmailPrivilege: the least privilege that may send netmail; -1 = not
  // given, the netmail area's own rule (privilege and keys) holds.
  int32_t netmailPrivilege = -1;
};

// The site configuration is the reader's own: every layer reads it through
// Site(); only the reading of the file and the operations below change it.
const SiteConfig& Site();
// A configuration taken whole as the site's, as if read: for a harness that
// sets up a site of its own.
void SetSiteConfig(const SiteConfig& config);

// What the reader found on a line that the door reads otherwise than it is
// written (an unknown keyword, a word that is not Yes or No, a number out of
// its range, words that are ignored), with what to write instead.
enum class ConfigNoteKind : uint8_t { Warning, Error };
struct ConfigNote {
  int line = 0;  // of the file, from 1
  ConfigNoteKind kind = ConfigNoteKind::Warning;
  std::string text;
};
// The notes of the last ReadSiteConfig or TryReadSiteConfig, in line order.
const std::vector<ConfigNote>& SiteConfigNotes();

// Reset before reading (all but textFileName, callerFileName, maximumMessages);
// the log's name and switch, which the LogFile line sets, too.
void ResetSiteConfig();
// The values the command line starts from and may change: the message
// limit, the captured text file and the caller file.
void SiteConfigStartValues();
void SetCallerFileName(const std::string& name);  // /C
// The limit that the call mode, the line speed and the caller's time allow.
void SetMaximumMessages(int16_t limit);
// Finds (start directory, then the program's directory) and reads the file;
// a file found in neither place is fatal.
void ReadSiteConfig(const std::string& path);
// The same with nothing fatal: false when the file is in neither place.
// `found` is the path read, `second` the place beside the program.
bool TryReadSiteConfig(const std::string& path, std::string& found, std::string& second);
// Reads only the keywords that say how to talk on the line (Telnet,
// AnsiDetect), found
// as ReadSiteConfig finds the file; a file found nowhere changes nothing
// (ReadSiteConfig reports it later). For the run driver, before the banner.
void ReadLineKeywords(const std::string& path);
void AddPackerEntry(const std::vector<std::string>& tokens);
void AddProtocolEntry(const std::vector<std::string>& tokens);
// Receive NAME PROGRAM ARGUMENTS and Extract NAME PROGRAM ARGUMENTS: the
// templates of the Protos or Packer line of that name (ignored when none).
void AddReceiveTemplate(const std::vector<std::string>& tokens);
void AddExtractTemplate(const std::vector<std::string>& tokens);
// The tear line's text when no TearLine is given.
std::string DefaultTearLine();
// C:\MAX\MAX.LOG becomes C:\MAX\MAX01.LOG for task 1 (the log's own name).
void PutTaskNumberInLogName(int taskNumber);
// A board id a QWK packet may carry: 1 to 8 ASCII letters or digits.
bool IsValidQwkId(const std::string& id);
// The entries a caller's stored choices name (1 = the first line). A protocol
// number of 0 ("always ask") gives the first protocol, a packer number of 0
// none; a number beyond the list gives none.
const ProtocolEntry* ProtocolEntryFor(uint8_t protocolIndex);
const PackerEntry* PackerEntryFor(uint8_t packerIndex);
// The packer of QWK packets and its number in the list (from 1), or none
// (nullptr, 0) when the site has no such line: a QWK packet is always a ZIP
// archive, whatever packer the caller takes for the text file.
// The line QwkPacker names, else the line named Zip, else the first that
// runs zip (or 7z with -tzip). The packer checks that what it made is a ZIP
// archive.
const PackerEntry* QwkPackerEntry();
uint8_t QwkPackerIndex();
bool PackerMakesZip(const PackerEntry& packer);

// A numbered line's own text file: the stem's first six characters and the
// two-digit task number, in the current directory.
void FormTaskTextFileName(int16_t taskNumber);
