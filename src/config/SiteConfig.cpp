// The site configuration file: keywords, the packer table and the protocol
// table, read once per run into gSiteConfig.
#include "config/SiteConfig.h"

#include <algorithm>
#include <string_view>

#include "base/Fatal.h"
#include "base/Log.h"
#include "base/Run.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace {

// Lines longer than this are read in pieces, each piece a line of its own.
constexpr size_t kLineLength = 80;
constexpr size_t kSignOutCapacity = 80;
constexpr size_t kEntryNameCapacity = 29;
constexpr size_t kArgumentsCapacity = 39;
constexpr size_t kQwkIdLength = 8;
constexpr size_t kQwkTextCapacity = 60;
constexpr size_t kQwkPhoneCapacity = 30;
constexpr size_t kQwkSysopCapacity = 36;
// The Origin and tear line texts: what fits an Origin line with an address.
constexpr size_t kEchoTextCapacity = 60;
// A size limit in kilobytes: at least 1, at most 1 GB.
constexpr long kMostKilobytes = 1024 * 1024;

constexpr std::string_view kKeywordDelimiters = " \t\r\n";
constexpr std::string_view kValueDelimiters = " \t\r\n;";

// Cuts the next token out of `rest` the way the C library's strtok does:
// leading delimiters are skipped, the token ends at the next delimiter, and
// scanning goes on after that one delimiter. False when no token is left.
bool NextToken(std::string_view& rest, std::string_view delimiters, std::string& token) {
  size_t start = rest.find_first_not_of(delimiters);
  if (start == std::string_view::npos) {
    rest = {};
    return false;
  }
  size_t end = rest.find_first_of(delimiters, start);
  if (end == std::string_view::npos) {
    token.assign(rest.substr(start));
    rest = {};
  } else {
    token.assign(rest.substr(start, end - start));
    rest.remove_prefix(end + 1);
  }
  return true;
}

// A decimal number as atoi reads it, held in 16 bits without wrapping.
int16_t ConfigNumber(const std::string& text) {
  long n = CAtol(text);
  if (n > 32767) return 32767;
  if (n < -32768) return -32768;
  return static_cast<int16_t>(n);
}

// The message limit is a count of up to 65535, the most one call can
// capture, held in the 16 bits of the field that every reader of it takes as
// unsigned; a larger number is that most. A negative number keeps its old
// reading (its 16 bits, a limit no call reaches).
int16_t MessageLimitNumber(const std::string& text) {
  long n = CAtol(text);
  if (n < 0) return ConfigNumber(text);
  if (n > 65535) n = 65535;
  return static_cast<int16_t>(static_cast<uint16_t>(n));
}

std::string TableToken(const std::string& token, size_t capacity) {
  std::string out = CutTo(token, capacity);
  for (char& c : out) {
    if (c == '_') c = ' ';
  }
  return out;
}

void AppendSignOutWords(const std::string& value) {
  std::string& message = gSiteConfig.signOutMessage;
  std::string_view rest = value;
  std::string word;
  while (message.size() < kSignOutCapacity && NextToken(rest, "_", word)) {
    message += word;
    message += ' ';
    if (message.size() > kSignOutCapacity) message.resize(kSignOutCapacity);
  }
}

void ReadSkipAreas(const std::string& value) {
  std::vector<int16_t> areas;
  std::string_view rest = value;
  std::string piece;
  while (NextToken(rest, ",", piece)) {
    int16_t area = ConfigNumber(piece);
    if (area != 0) areas.push_back(area);
  }
  if (!areas.empty()) gSiteConfig.skipAreas = std::move(areas);
}

// CallTimeLimit minutes [Sysop] [Local]: the words hold the sysop and local
// calls to the limits too; a ';' begins a comment. A negative number counts
// as none.
void ReadCallTimeLimit(const std::string& minutes, std::string_view rest) {
  rest = rest.substr(0, rest.find(';'));
  CallTimeRule rule;
  int16_t n = ConfigNumber(minutes);
  rule.minutes = n > 0 ? n : 0;
  std::string word;
  while (NextToken(rest, kValueDelimiters, word)) {
    if (EqualsNoCase(word, "Sysop")) rule.sysop = true;
    if (EqualsNoCase(word, "Local")) rule.local = true;
  }
  gSiteConfig.callTimeLimit = rule;
}

uint32_t KilobyteValue(const std::string& value, uint32_t keep) {
  const long n = CAtol(value);
  if (n <= 0) return keep;
  return static_cast<uint32_t>(std::min(n, kMostKilobytes) * 1024);
}

// The entry of that name (underscores read as blanks), or none.
template <typename Entry>
Entry* EntryNamed(std::vector<Entry>& list, const std::string& token) {
  const std::string name = TableToken(token, kEntryNameCapacity);
  for (Entry& entry : list) {
    if (EqualsNoCase(entry.name, name)) return &entry;
  }
  return nullptr;
}

// The tokens behind the keyword of a Packer or Protos line, at most `most`.
std::vector<std::string> TableTokens(std::string_view rest, size_t most) {
  std::vector<std::string> tokens;
  std::string token;
  while (tokens.size() < most && NextToken(rest, kValueDelimiters, token)) tokens.push_back(token);
  return tokens;
}

// A text keyword's value is the rest of its line, blanks around it dropped,
// so that a board name may hold blanks.
std::string RestOfLine(std::string_view rest) {
  size_t start = rest.find_first_not_of(kKeywordDelimiters);
  if (start == std::string_view::npos) return std::string();
  size_t end = rest.find_last_not_of(kKeywordDelimiters);
  return std::string(rest.substr(start, end + 1 - start));
}

void ReadQwkId(const std::string& value) {
  if (IsValidQwkId(value)) {
    gSiteConfig.qwkId.clear();
    for (char c : value) gSiteConfig.qwkId += ToUpperAscii(c);
    gSiteConfig.qwkIdRefused.clear();
  } else {
    // A wrong id switches the format off rather than name a packet the
    // readers cannot take.
    gSiteConfig.qwkId.clear();
    gSiteConfig.qwkIdRefused = CutTo(value, kNameCapacity);
  }
}

// The QWK texts; false when the keyword is none of them.
bool ApplyQwkText(const std::string& keyword, std::string_view rest) {
  std::string* field = nullptr;
  size_t capacity = kQwkTextCapacity;
  if (EqualsNoCase(keyword, "QwkBoard")) {
    field = &gSiteConfig.qwkBoardName;
  } else if (EqualsNoCase(keyword, "QwkPlace")) {
    field = &gSiteConfig.qwkPlace;
  } else if (EqualsNoCase(keyword, "QwkPhone")) {
    field = &gSiteConfig.qwkPhone;
    capacity = kQwkPhoneCapacity;
  } else if (EqualsNoCase(keyword, "QwkSysop")) {
    field = &gSiteConfig.qwkSysopName;
    capacity = kQwkSysopCapacity;
  } else {
    return false;
  }
  std::string value = RestOfLine(rest);
  if (!value.empty()) *field = CutTo(value, capacity);
  return true;
}

// The keywords that say how to talk on the line, which the run driver needs
// before the banner.
bool IsLineKeyword(const std::string& keyword) {
  return EqualsNoCase(keyword, "Telnet") || EqualsNoCase(keyword, "AnsiDetect");
}

void ApplyLine(const std::string& line, bool lineKeywordsOnly) {
  std::string_view rest = line;
  std::string keyword;
  if (!NextToken(rest, kKeywordDelimiters, keyword) || keyword == ";") return;
  if (lineKeywordsOnly && !IsLineKeyword(keyword)) return;
  if (ApplyQwkText(keyword, rest)) return;

  if (EqualsNoCase(keyword, "Packer")) {
    std::vector<std::string> tokens = TableTokens(rest, 5);
    if (tokens.size() >= 4) AddPackerEntry(tokens);
    return;
  }
  if (EqualsNoCase(keyword, "Protos")) {
    std::vector<std::string> tokens = TableTokens(rest, 3);
    if (tokens.size() >= 3) AddProtocolEntry(tokens);
    return;
  }
  if (EqualsNoCase(keyword, "Receive")) {
    AddReceiveTemplate(TableTokens(rest, 3));
    return;
  }
  if (EqualsNoCase(keyword, "Extract")) {
    AddExtractTemplate(TableTokens(rest, 3));
    return;
  }
  if (EqualsNoCase(keyword, "Origin") || EqualsNoCase(keyword, "TearLine")) {
    const std::string value = RestOfLine(rest);
    std::string& field = EqualsNoCase(keyword, "Origin") ? gSiteConfig.originText : gSiteConfig.tearLine;
    if (!value.empty()) field = CutTo(value, kEchoTextCapacity);
    return;
  }

  std::string value;
  bool hasValue = NextToken(rest, kValueDelimiters, value);
  if (EqualsNoCase(keyword, "LogFile")) {
    // Logging is switched on even without a name; the first log line then
    // fails and says so on the console.
    SetLogSettings(2, hasValue ? CutTo(value, kNameCapacity) : Logging().fileName);
    return;
  }
  if (!hasValue) return;
  if (EqualsNoCase(keyword, "TxtFile")) {
    gSiteConfig.textFileName = CutTo(value, kNameCapacity);
  } else if (EqualsNoCase(keyword, "CfgFile")) {
    gSiteConfig.callerFileName = CutTo(value, kNameCapacity);
  } else if (EqualsNoCase(keyword, "NewHelpFile")) {
    gSiteConfig.newHelpFileName = CutTo(value, kNameCapacity);
  } else if (EqualsNoCase(keyword, "MaximumMessages")) {
    gSiteConfig.maximumMessages = MessageLimitNumber(value);
  } else if (EqualsNoCase(keyword, "MessageHeader")) {
    gSiteConfig.messageHeaderFileName = CutTo(value, kNameCapacity);
  } else if (EqualsNoCase(keyword, "SignOutMsg")) {
    AppendSignOutWords(value);
  } else if (EqualsNoCase(keyword, "MaxAreaScan")) {
    int16_t n = ConfigNumber(value);
    if (n != 0) gSiteConfig.maxAreaScan = n > 999 ? 9999 : n;
  } else if (EqualsNoCase(keyword, "SkipAreas")) {
    ReadSkipAreas(value);
  } else if (EqualsNoCase(keyword, "Telnet")) {
    gSiteConfig.telnet = EqualsNoCase(value, "Yes");
  } else if (EqualsNoCase(keyword, "AnsiDetect")) {
    gSiteConfig.ansiDetect = EqualsNoCase(value, "Yes");
  } else if (EqualsNoCase(keyword, "Utf8")) {
    // Anything else keeps code page 437, what every caller had before.
    gSiteConfig.utf8 = EqualsNoCase(value, "Yes")      ? Utf8Mode::Yes
                       : EqualsNoCase(value, "Caller") ? Utf8Mode::Caller
                                                       : Utf8Mode::No;
  } else if (EqualsNoCase(keyword, "QwkId")) {
    ReadQwkId(value);
  } else if (EqualsNoCase(keyword, "CallTimeLimit")) {
    ReadCallTimeLimit(value, rest);
  } else if (EqualsNoCase(keyword, "NetAddress")) {
    gSiteConfig.netAddress = CutTo(value, kNameCapacity);
  } else if (EqualsNoCase(keyword, "EchoTossLog")) {
    gSiteConfig.echoTossLog = CutTo(value, kNameCapacity);
  } else if (EqualsNoCase(keyword, "MaxRepSize")) {
    gSiteConfig.maxReplyPacketBytes = KilobyteValue(value, gSiteConfig.maxReplyPacketBytes);
  } else if (EqualsNoCase(keyword, "MaxRepUnpacked")) {
    gSiteConfig.maxReplyUnpackedBytes = KilobyteValue(value, gSiteConfig.maxReplyUnpackedBytes);
  } else if (EqualsNoCase(keyword, "MaxReplies")) {
    // 0 or no number keeps the default; one packet never posts without end.
    const unsigned long n = LeadingDigits(value, 65535);
    if (n != 0) gSiteConfig.maxReplies = static_cast<uint32_t>(n);
  }
}

// The file name and extension of a path, without its drive and directory.
std::string FileNamePart(const std::string& path) {
  size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Opens the file in the start directory or else in the program's directory;
// `second` receives the name tried last.
// `found` is the path that opened; `second` is always the place beside the
// program, the one a fatal error names.
bool OpenSiteConfig(const std::string& path, File& file, std::string& found, std::string& second) {
  FileMode mode;
  mode.access = FileAccess::Read;
  mode.text = true;
  mode.share = FileShare::DenyNone;
  second = gRunOptions.programDirectory + FileNamePart(path);
  found = path;
  if (FileOpen(file, path, mode) == OpenResult::Ok) return true;
  found = second;
  return FileOpen(file, second, mode) == OpenResult::Ok;
}

// CR, LF and CR LF all end a line: a file saved with CR alone must not be
// read as one line (its Packer and Protos lines would be lost). The text
// stream has made CR LF a "\n" already.
void ApplyLines(File& file, bool lineKeywordsOnly) {
  std::string line;
  char chunk[4096];
  for (int64_t got; (got = FileRead(file, chunk, sizeof chunk)) > 0;) {
    for (int64_t k = 0; k < got; ++k) {
      const char c = chunk[k];
      line += c;
      if (c == '\n' || c == '\r' || line.size() == kLineLength) {
        ApplyLine(line, lineKeywordsOnly);
        line.clear();
      }
    }
  }
  if (!line.empty()) ApplyLine(line, lineKeywordsOnly);
}

}  // namespace

void SiteConfigStartValues() {
  gSiteConfig.maximumMessages = 400;
  gSiteConfig.textFileName = "RckMsgs.txt";
  gSiteConfig.callerFileName = "Ruckpak.usr";
}

void SetCallerFileName(const std::string& name) { gSiteConfig.callerFileName = name; }

void SetMaximumMessages(int16_t limit) { gSiteConfig.maximumMessages = limit; }

void ResetSiteConfig() {
  ResetLog();
  gSiteConfig.maxAreaScan = 999;
  gSiteConfig.newHelpFileName.clear();
  gSiteConfig.signOutMessage.clear();
  gSiteConfig.messageHeaderFileName.clear();
  gSiteConfig.packers.clear();
  gSiteConfig.protocols.clear();
  gSiteConfig.skipAreas.clear();
  gSiteConfig.telnet = false;
  gSiteConfig.callTimeLimit = CallTimeRule{};
  gSiteConfig.ansiDetect = false;
  gSiteConfig.utf8 = Utf8Mode::No;
  const SiteConfig defaults;
  gSiteConfig.qwkId.clear();
  gSiteConfig.qwkIdRefused.clear();
  gSiteConfig.qwkBoardName.clear();
  gSiteConfig.qwkPlace = defaults.qwkPlace;
  gSiteConfig.qwkPhone = defaults.qwkPhone;
  gSiteConfig.qwkSysopName = defaults.qwkSysopName;
  gSiteConfig.netAddress.clear();
  gSiteConfig.originText.clear();
  gSiteConfig.tearLine = DefaultTearLine();
  gSiteConfig.echoTossLog.clear();
  gSiteConfig.maxReplyPacketBytes = 512 * 1024;
  gSiteConfig.maxReplyUnpackedBytes = 2048 * 1024;
  gSiteConfig.maxReplies = 500;
}

bool IsValidQwkId(const std::string& id) {
  if (id.empty() || id.size() > kQwkIdLength) return false;
  for (char c : id) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

std::string DefaultTearLine() { return Format("Ruckpak %.2f", kProgramVersion); }

void AddReceiveTemplate(const std::vector<std::string>& tokens) {
  if (tokens.size() < 3) return;
  ProtocolEntry* entry = EntryNamed(gSiteConfig.protocols, tokens[0]);
  if (!entry) return;
  entry->receiveProgram = TableToken(tokens[1], kNameCapacity);
  entry->receiveArguments = TableToken(tokens[2], kArgumentsCapacity);
}

void AddExtractTemplate(const std::vector<std::string>& tokens) {
  if (tokens.size() < 3) return;
  PackerEntry* entry = EntryNamed(gSiteConfig.packers, tokens[0]);
  if (!entry) return;
  entry->extractProgram = TableToken(tokens[1], kNameCapacity);
  entry->extractArguments = TableToken(tokens[2], kArgumentsCapacity);
}

void ReadSiteConfig(const std::string& path) {
  std::string found, second;
  if (!TryReadSiteConfig(path, found, second)) {
    const std::string reason = LastFileFailure();
    FatalErrorAbout(3, Format("Error opening '%s' config file!\r\n", second.c_str()),
                    Format("the configuration was looked for as %s and as %s: %s", FullPath(path).c_str(),
                           second.c_str(), reason.c_str()));
  }
}

bool TryReadSiteConfig(const std::string& path, std::string& found, std::string& second) {
  File file;
  if (!OpenSiteConfig(path, file, found, second)) return false;
  ApplyLines(file, false);
  FileClose(file);
  if (gSiteConfig.qwkBoardName.empty()) gSiteConfig.qwkBoardName = gSiteConfig.qwkId;
  return true;
}

void ReadLineKeywords(const std::string& path) {
  File file;
  std::string found, second;
  if (!OpenSiteConfig(path, file, found, second)) return;
  ApplyLines(file, true);
  FileClose(file);
}

void AddPackerEntry(const std::vector<std::string>& tokens) {
  if (tokens.size() < 4) return;
  PackerEntry entry;
  entry.name = TableToken(tokens[0], kEntryNameCapacity);
  entry.program = TableToken(tokens[1], kNameCapacity);
  entry.archiveFile = TableToken(tokens[2], kNameCapacity);
  entry.arguments = TableToken(tokens[3], kArgumentsCapacity);
  if (tokens.size() > 4) entry.listArguments = TableToken(tokens[4], kArgumentsCapacity);
  gSiteConfig.packers.push_back(std::move(entry));
}

void AddProtocolEntry(const std::vector<std::string>& tokens) {
  if (tokens.size() < 3) return;
  ProtocolEntry entry;
  entry.name = TableToken(tokens[0], kEntryNameCapacity);
  entry.program = TableToken(tokens[1], kNameCapacity);
  entry.arguments = TableToken(tokens[2], kArgumentsCapacity);
  gSiteConfig.protocols.push_back(std::move(entry));
}

void PutTaskNumberInLogName(int taskNumber) {
  std::string name = Logging().fileName;
  if (taskNumber == 0 || name.empty()) return;
  size_t pos = 0;
  std::string drive;
  if (name.size() >= 2 && name[1] == ':') {
    drive = name.substr(0, 2);
    pos = 2;
  }
  size_t lastSeparator = name.find_last_of("/\\");
  std::string directory;
  if (lastSeparator != std::string::npos && lastSeparator >= pos) {
    directory = name.substr(pos, lastSeparator + 1 - pos);
    pos = lastSeparator + 1;
  }
  std::string base = name.substr(pos);
  std::string extension;
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) {
    extension = base.substr(dot);
    base.resize(dot);
  }
  SetLogSettings(Logging().enabled, Format("%s%s%s%02d%s", drive.c_str(), directory.c_str(),
                                           CutTo(base, 6).c_str(), taskNumber, extension.c_str()));
}

const ProtocolEntry* ProtocolEntryFor(uint8_t protocolIndex) {
  const std::vector<ProtocolEntry>& list = gSiteConfig.protocols;
  const size_t index = protocolIndex == 0 ? 0 : protocolIndex - 1u;
  return index < list.size() ? &list[index] : nullptr;
}

const PackerEntry* PackerEntryFor(uint8_t packerIndex) {
  const std::vector<PackerEntry>& list = gSiteConfig.packers;
  if (packerIndex == 0) return nullptr;
  const size_t index = packerIndex - 1u;
  return index < list.size() ? &list[index] : nullptr;
}

void FormTaskTextFileName(int16_t taskNumber) {
  // The text file loses its drive and directory: it is made in the current
  // directory, named by the first six characters of its stem.
  const std::string& name = gSiteConfig.textFileName;
  size_t cut = name.find_last_of("/\\:");
  std::string file = cut == std::string::npos ? name : name.substr(cut + 1);
  size_t dot = file.rfind('.');
  std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : file.substr(dot);
  gSiteConfig.textFileName =
      Format("%s%02d%s", CutTo(stem, 6).c_str(), static_cast<int>(taskNumber), extension.c_str());
}
