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

SiteConfig gSiteConfig;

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

// The line being read, and what the reader finds the door reads otherwise
// than the sysop wrote it. The keywords judge their own values, so the set-up
// check says exactly what a call makes of every line.
struct LineReader {
  std::string keyword;    // as written
  std::string_view rest;  // after the keyword
  int number = 0;         // of the line in the file, from 1
};

std::vector<ConfigNote> gNotes;
// Notes are kept on a whole read only, not on the early one of the line keywords.
bool gJudging = false;

void Note(const LineReader& r, ConfigNoteKind kind, const std::string& text) {
  if (gJudging) gNotes.push_back(ConfigNote{r.number, kind, text});
}

// Built by appending: GCC 12 warns wrongly of an overlapping copy in the
// optimised form of a literal joined to a string.
std::string Quote(std::string_view text) {
  std::string quoted(1, '\'');
  quoted.append(text);
  quoted.push_back('\'');
  return quoted;
}

// The single value of a keyword; false (with a note) when there is none.
bool Value(LineReader& r, std::string& value) {
  if (NextToken(r.rest, kValueDelimiters, value)) return true;
  Note(r, ConfigNoteKind::Warning,
       Format("%s has no value: the line is ignored. Give one, or switch the line off with ';'",
              r.keyword.c_str()));
  return false;
}

// Words after a single value, before a ';' comment, are not read.
void NoMoreWords(LineReader& r, const std::string& value, const char* fix) {
  std::string_view rest = r.rest.substr(0, r.rest.find(';'));
  std::string word;
  if (!NextToken(rest, kKeywordDelimiters, word)) return;
  Note(r, ConfigNoteKind::Warning,
       Format("%s is read as %s alone; the words after it are ignored. %s", r.keyword.c_str(),
              Quote(value).c_str(), fix));
}

// A number as the door reads it (leading digits, as atoi does); a note when
// the text is more than a number.
long Number(const LineReader& r, const std::string& text) {
  const long n = CAtol(text);
  size_t digits = text[0] == '-' || text[0] == '+' ? 1 : 0;
  const bool whole =
      text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
  if (!whole) {
    Note(r, ConfigNoteKind::Warning,
         Format("%s %s is no whole number: the door reads it as %ld. Write the number alone",
                r.keyword.c_str(), Quote(text).c_str(), n));
  }
  return n;
}

int16_t Held16(long n) { return static_cast<int16_t>(n > 32767 ? 32767 : n < -32768 ? -32768 : n); }

// Yes or No; any other word is read as No, as it always was, and said so.
// A word that means yes elsewhere (On, True, 1, a Yes mistyped) turns the
// keyword off against the sysop's intent: that is `meantYes`'s kind of note.
bool YesNo(LineReader& r, const std::string& value, ConfigNoteKind meantYes, const char* noMeans) {
  if (EqualsNoCase(value, "Yes")) return true;
  if (EqualsNoCase(value, "No")) return false;
  const bool yesWord = ToLowerAscii(value[0]) == 'y' || EqualsNoCase(value, "On") ||
                       EqualsNoCase(value, "True") || value == "1";
  Note(r, yesWord ? meantYes : ConfigNoteKind::Warning,
       Format("%s %s is neither Yes nor No: the door reads it as No (%s). Write %s Yes or %s No",
              r.keyword.c_str(), Quote(value).c_str(), noMeans, r.keyword.c_str(), r.keyword.c_str()));
  return false;
}

// A file name: its first word is the name.
void NameValue(LineReader& r, std::string& field) {
  std::string value;
  if (!Value(r, value)) return;
  field = CutTo(value, kNameCapacity);
  NoMoreWords(r, value, "A name holds no blank");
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

void ReadSignOut(LineReader& r) {
  std::string value;
  if (!Value(r, value)) return;
  const size_t before = gSiteConfig.signOutMessage.size();
  size_t wanted = before;
  std::string_view rest = value;
  std::string word;
  while (NextToken(rest, "_", word)) wanted += word.size() + 1;
  AppendSignOutWords(value);
  NoMoreWords(r, value, "Join the words with '_'");
  if (wanted > kSignOutCapacity) {
    Note(r, ConfigNoteKind::Warning,
         Format("the sign-out message would be %zu characters: it is cut to %zu", wanted, kSignOutCapacity));
  }
}

void ReadMaximumMessages(LineReader& r) {
  std::string value;
  if (!Value(r, value)) return;
  const long n = Number(r, value);
  gSiteConfig.maximumMessages = MessageLimitNumber(value);
  NoMoreWords(r, value, "Give one number");
  const unsigned held = static_cast<uint16_t>(gSiteConfig.maximumMessages);
  if (n > 65535) {
    Note(r, ConfigNoteKind::Warning,
         Format("MaximumMessages %ld is more than one call can capture: it is read as 65535. Give 1 to 65535",
                n));
  } else if (n == 0) {
    Note(r, ConfigNoteKind::Warning, "MaximumMessages 0: no message is ever captured. Give 1 to 65535");
  } else if (n < 0) {
    Note(
        r, ConfigNoteKind::Warning,
        Format("MaximumMessages %ld is below 1: the door reads it as %u messages. Give 1 to 65535", n, held));
  }
}

void ReadMaxAreaScan(LineReader& r) {
  std::string value;
  if (!Value(r, value)) return;
  const int16_t n = Held16(Number(r, value));
  NoMoreWords(r, value, "Give one number");
  if (n == 0) {
    Note(r, ConfigNoteKind::Warning,
         Format(
             "MaxAreaScan %s is read as 0 and ignored: areas up to %d are looked at. Give 1 to 999, or more "
             "for every area",
             Quote(value).c_str(), static_cast<int>(gSiteConfig.maxAreaScan)));
    return;
  }
  if (n < 0) {
    Note(r, ConfigNoteKind::Warning,
         Format("MaxAreaScan %d is below 1: no area is looked at. Give 1 to 999, or more for every area",
                static_cast<int>(n)));
  }
  gSiteConfig.maxAreaScan = n > 999 ? 9999 : n;
}

void ReadSkipAreas(LineReader& r) {
  std::string value;
  if (!Value(r, value)) return;
  std::vector<int16_t> areas;
  std::string_view rest = value;
  std::string piece;
  while (NextToken(rest, ",", piece)) {
    const long n = CAtol(piece);
    const bool whole = piece.find_first_not_of("0123456789") == std::string::npos;
    if (!whole || n < 1 || n > 32767) {
      Note(r, ConfigNoteKind::Warning,
           Format("SkipAreas: %s is no area number: it is passed over. Give area numbers from 1, separated "
                  "by ',' alone",
                  Quote(piece).c_str()));
    }
    const int16_t area = Held16(n);
    if (area != 0) areas.push_back(area);
  }
  if (!areas.empty()) gSiteConfig.skipAreas = std::move(areas);
  NoMoreWords(r, value, "Put no blank after a ','");
}

// CallTimeLimit minutes [Sysop] [Local]: the words hold the sysop and local
// calls to the limits too; a ';' begins a comment. A negative number counts
// as none.
void ReadCallTimeLimit(LineReader& r) {
  std::string minutes;
  if (!Value(r, minutes)) return;
  std::string_view rest = r.rest.substr(0, r.rest.find(';'));
  CallTimeRule rule;
  const long n = Number(r, minutes);
  rule.minutes = n > 0 ? Held16(n) : 0;
  if (n < 0 || n > 32767) {
    Note(
        r, ConfigNoteKind::Warning,
        Format(
            "CallTimeLimit %ld is out of its range: the door reads it as %d (0: no limit of the site's own). "
            "Give 0 to 32767 minutes",
            n, static_cast<int>(rule.minutes)));
  }
  std::string word;
  while (NextToken(rest, kValueDelimiters, word)) {
    if (EqualsNoCase(word, "Sysop")) {
      rule.sysop = true;
    } else if (EqualsNoCase(word, "Local")) {
      rule.local = true;
    } else {
      Note(r, ConfigNoteKind::Warning,
           Format("CallTimeLimit: %s is neither Sysop nor Local and is ignored. Write Sysop, Local or both",
                  Quote(word).c_str()));
    }
  }
  gSiteConfig.callTimeLimit = rule;
}

void ReadKilobytes(LineReader& r, uint32_t& field) {
  std::string value;
  if (!Value(r, value)) return;
  const long n = Number(r, value);
  NoMoreWords(r, value, "Give one number");
  if (n <= 0) {
    Note(r, ConfigNoteKind::Warning,
         Format("%s %ld is below 1: it is ignored and %lu kilobytes hold. Give 1 to %ld kilobytes",
                r.keyword.c_str(), n, static_cast<unsigned long>(field / 1024), kMostKilobytes));
    return;
  }
  if (n > kMostKilobytes) {
    Note(r, ConfigNoteKind::Warning,
         Format("%s %ld is more than 1 GB: it is read as %ld kilobytes", r.keyword.c_str(), n,
                kMostKilobytes));
  }
  field = static_cast<uint32_t>(std::min(n, kMostKilobytes) * 1024);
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

// The tokens behind the keyword of a Packer or Protos line, at most `most`;
// `extra` is set when more stand there.
std::vector<std::string> TableTokens(std::string_view rest, size_t most, bool* extra = nullptr) {
  std::vector<std::string> tokens;
  std::string token;
  while (tokens.size() < most && NextToken(rest, kValueDelimiters, token)) tokens.push_back(token);
  if (extra) *extra = NextToken(rest, kValueDelimiters, token);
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

// A text that is the rest of the line, cut to its field.
void TextValue(LineReader& r, std::string& field, size_t capacity) {
  const std::string value = RestOfLine(r.rest);
  if (value.empty()) {
    Note(r, ConfigNoteKind::Warning,
         Format("%s has no text: the line is ignored. Give the text, or switch the line off with ';'",
                r.keyword.c_str()));
    return;
  }
  field = CutTo(value, capacity);
  if (value.size() > capacity) {
    Note(r, ConfigNoteKind::Warning,
         Format("the %s text is %zu characters: it is cut to %zu, %s", r.keyword.c_str(), value.size(),
                capacity, Quote(field).c_str()));
  }
}

// The words of a table line and their fields' limits.
void JudgeTableWords(LineReader& r, const std::vector<std::string>& tokens, size_t firstTemplate) {
  if (!tokens.empty() && tokens[0].size() > kEntryNameCapacity) {
    Note(r, ConfigNoteKind::Warning,
         Format("the name %s is cut to %zu characters", Quote(tokens[0]).c_str(), kEntryNameCapacity));
  }
  for (size_t k = firstTemplate; k < tokens.size(); ++k) {
    if (tokens[k].size() > kArgumentsCapacity) {
      Note(r, ConfigNoteKind::Error,
           Format("the arguments %s are longer than %zu characters and are cut to %s. Shorten them",
                  Quote(tokens[k]).c_str(), kArgumentsCapacity,
                  Quote(tokens[k].substr(0, kArgumentsCapacity)).c_str()));
    }
  }
}

void ReadTableLine(LineReader& r, bool packer) {
  bool extra = false;
  const size_t needed = packer ? 4 : 3;
  const size_t most = packer ? 5 : 3;
  std::vector<std::string> tokens = TableTokens(r.rest, most, &extra);
  if (tokens.size() < needed) {
    Note(
        r, ConfigNoteKind::Error,
        Format("a %s line needs %s; this one has %zu word%s and is ignored. Join the words of one field with "
               "'_'",
               packer ? "Packer" : "Protos",
               packer ? "NAME PROGRAM ARCHIVE ARGUMENTS [LISTING]" : "NAME PROGRAM ARGUMENTS", tokens.size(),
               tokens.size() == 1 ? "" : "s"));
    return;
  }
  if (extra) {
    Note(r, ConfigNoteKind::Warning,
         Format("the words after the %s are ignored. Join the words of one field with '_'",
                packer ? "fifth" : "third"));
  }
  JudgeTableWords(r, tokens, packer ? 3 : 2);
  if (packer) {
    AddPackerEntry(tokens);
  } else {
    AddProtocolEntry(tokens);
  }
}

// Receive and Extract lines join the Protos or Packer line of their name
// that stands above them.
void ReadTemplateLine(LineReader& r, bool receive) {
  bool extra = false;
  std::vector<std::string> tokens = TableTokens(r.rest, 3, &extra);
  const char* keyword = receive ? "Receive" : "Extract";
  const char* table = receive ? "Protos" : "Packer";
  if (tokens.size() < 3) {
    Note(r, ConfigNoteKind::Error,
         Format(
             "a %s line needs NAME PROGRAM ARGUMENTS; this one has %zu word%s and is ignored. Join the words "
             "of one field with '_'",
             keyword, tokens.size(), tokens.size() == 1 ? "" : "s"));
    return;
  }
  const bool named = receive ? EntryNamed(gSiteConfig.protocols, tokens[0]) != nullptr
                             : EntryNamed(gSiteConfig.packers, tokens[0]) != nullptr;
  if (!named) {
    Note(r, ConfigNoteKind::Error,
         Format("the %s line for %s is ignored: no %s line of that name stands above it. Put it after the %s "
                "line it belongs to",
                keyword, Quote(tokens[0]).c_str(), table, table));
    return;
  }
  if (extra) {
    Note(r, ConfigNoteKind::Warning,
         "the words after the third are ignored. Join the words of one field with '_'");
  }
  JudgeTableWords(r, tokens, 2);
  if (receive) {
    AddReceiveTemplate(tokens);
  } else {
    AddExtractTemplate(tokens);
  }
}

struct KeywordRule {
  std::string_view name;
  void (*read)(LineReader&);
  // Read before the banner too: how to talk on the line.
  bool lineKeyword = false;
  // Each line adds to the ones before (a table line, a message's words);
  // for every other keyword a later line replaces an earlier one.
  bool addsUp = false;
};

// Every keyword the door reads. The set-up check knows a keyword by this
// table alone, so a keyword added here is judged with the rest.
const KeywordRule kKeywords[] = {
    {"TxtFile", [](LineReader& r) { NameValue(r, gSiteConfig.textFileName); }},
    {"CfgFile", [](LineReader& r) { NameValue(r, gSiteConfig.callerFileName); }},
    {"LogFile",
     [](LineReader& r) {
       // Logging is switched on even without a name; the first log line then
       // fails and says so on the console.
       std::string value;
       const bool hasValue = NextToken(r.rest, kValueDelimiters, value);
       SetLogSettings(2, hasValue ? CutTo(value, kNameCapacity) : Logging().fileName);
       if (hasValue) NoMoreWords(r, value, "A name holds no blank");
     }},
    {"NewHelpFile", [](LineReader& r) { NameValue(r, gSiteConfig.newHelpFileName); }},
    {"MenuHelpFile", [](LineReader& r) { NameValue(r, gSiteConfig.menuHelpFileName); }},
    {"SysopHelpFile", [](LineReader& r) { NameValue(r, gSiteConfig.sysopHelpFileName); }},
    {"MaximumMessages", ReadMaximumMessages},
    {"MessageHeader", [](LineReader& r) { NameValue(r, gSiteConfig.messageHeaderFileName); }},
    {"SignOutMsg", ReadSignOut, false, true},
    {"Packer", [](LineReader& r) { ReadTableLine(r, true); }, false, true},
    {"Protos", [](LineReader& r) { ReadTableLine(r, false); }, false, true},
    {"Receive", [](LineReader& r) { ReadTemplateLine(r, true); }, false, true},
    {"Extract", [](LineReader& r) { ReadTemplateLine(r, false); }, false, true},
    {"MaxAreaScan", ReadMaxAreaScan},
    {"SkipAreas", ReadSkipAreas},
    {"Telnet",
     [](LineReader& r) {
       std::string value;
       if (!Value(r, value)) return;
       gSiteConfig.telnet = YesNo(r, value, ConfigNoteKind::Error,
                                  "a telnet client's commands would reach the prompts as keys");
       NoMoreWords(r, value, "Write Yes or No alone");
     },
     true},
    {"AnsiDetect",
     [](LineReader& r) {
       std::string value;
       if (!Value(r, value)) return;
       gSiteConfig.ansiDetect = YesNo(r, value, ConfigNoteKind::Warning, "no terminal is asked for colour");
       NoMoreWords(r, value, "Write Yes or No alone");
     },
     true},
    {"Utf8",
     [](LineReader& r) {
       std::string value;
       if (!Value(r, value)) return;
       // Anything else keeps code page 437, what every caller had before.
       const bool known =
           EqualsNoCase(value, "Yes") || EqualsNoCase(value, "No") || EqualsNoCase(value, "Caller");
       gSiteConfig.utf8 = EqualsNoCase(value, "Yes")      ? Utf8Mode::Yes
                          : EqualsNoCase(value, "Caller") ? Utf8Mode::Caller
                                                          : Utf8Mode::No;
       if (!known) {
         Note(
             r, ConfigNoteKind::Warning,
             Format("Utf8 %s is none of No, Yes and Caller: the door reads it as No (code page 437 for every "
                    "caller). Write Utf8 No, Yes or Caller",
                    Quote(value).c_str()));
       }
       NoMoreWords(r, value, "Write No, Yes or Caller alone");
     }},
    {"QwkId",
     [](LineReader& r) {
       std::string value;
       if (Value(r, value)) ReadQwkId(value);
     }},
    {"QwkBoard", [](LineReader& r) { TextValue(r, gSiteConfig.qwkBoardName, kQwkTextCapacity); }},
    {"QwkPlace", [](LineReader& r) { TextValue(r, gSiteConfig.qwkPlace, kQwkTextCapacity); }},
    {"QwkPhone", [](LineReader& r) { TextValue(r, gSiteConfig.qwkPhone, kQwkPhoneCapacity); }},
    {"QwkSysop", [](LineReader& r) { TextValue(r, gSiteConfig.qwkSysopName, kQwkSysopCapacity); }},
    {"QwkPacker",
     [](LineReader& r) {
       // A Packer line's name, '_' for a blank as in the line itself; the
       // line may stand below this one.
       std::string value;
       if (!Value(r, value)) return;
       gSiteConfig.qwkPackerName = TableToken(value, kEntryNameCapacity);
       NoMoreWords(r, value, "Give the name of one Packer line, '_' for a blank");
     }},
    {"QwkWelcome", [](LineReader& r) { NameValue(r, gSiteConfig.qwkWelcomeFile); }},
    {"QwkNews", [](LineReader& r) { NameValue(r, gSiteConfig.qwkNewsFile); }},
    {"QwkGoodbye", [](LineReader& r) { NameValue(r, gSiteConfig.qwkGoodbyeFile); }},
    {"MaxPacketSize", [](LineReader& r) { ReadKilobytes(r, gSiteConfig.maxPacketBytes); }},
    {"CallTimeLimit", ReadCallTimeLimit},
    {"NetAddress", [](LineReader& r) { NameValue(r, gSiteConfig.netAddress); }},
    {"Origin", [](LineReader& r) { TextValue(r, gSiteConfig.originText, kEchoTextCapacity); }},
    {"TearLine", [](LineReader& r) { TextValue(r, gSiteConfig.tearLine, kEchoTextCapacity); }},
    {"EchoTossLog", [](LineReader& r) { NameValue(r, gSiteConfig.echoTossLog); }},
    {"MaxRepSize", [](LineReader& r) { ReadKilobytes(r, gSiteConfig.maxReplyPacketBytes); }},
    {"MaxRepUnpacked", [](LineReader& r) { ReadKilobytes(r, gSiteConfig.maxReplyUnpackedBytes); }},
    {"MaxReplies",
     [](LineReader& r) {
       std::string value;
       if (!Value(r, value)) return;
       // 0 or no number keeps the default; one packet never posts without end.
       const unsigned long n = LeadingDigits(value, 65535);
       if (n != 0) gSiteConfig.maxReplies = static_cast<uint32_t>(n);
       NoMoreWords(r, value, "Give one number");
       if (n == 0) {
         Note(r, ConfigNoteKind::Warning,
              Format(
                  "MaxReplies %s is no number from 1: it is ignored and %u replies a packet hold. Give 1 to "
                  "65535",
                  Quote(value).c_str(), static_cast<unsigned>(gSiteConfig.maxReplies)));
       } else if (value.find_first_not_of("0123456789") != std::string::npos || CAtol(value) > 65535) {
         Note(r, ConfigNoteKind::Warning,
              Format("MaxReplies %s is read as %lu. Give 1 to 65535", Quote(value).c_str(), n));
       }
     }},
    {"TransferIdle",
     [](LineReader& r) {
       std::string value;
       if (!Value(r, value)) return;
       // Seconds; anything outside 10 to 3600 keeps the default.
       const long seconds = value.find_first_not_of("0123456789") == std::string::npos ? CAtol(value) : 0;
       NoMoreWords(r, value, "Give one number");
       if (seconds >= 10 && seconds <= 3600) {
         gSiteConfig.transferIdleSeconds = static_cast<uint16_t>(seconds);
       } else {
         Note(r, ConfigNoteKind::Warning,
              Format("TransferIdle %s is no number of seconds from 10 to 3600: it is ignored and a transfer "
                     "ends after %u seconds of standing still. Give 10 to 3600",
                     Quote(value).c_str(), static_cast<unsigned>(gSiteConfig.transferIdleSeconds)));
       }
     }},
    {"NetmailPrivilege",
     [](LineReader& r) {
       std::string value;
       if (!Value(r, value)) return;
       bool hadDigit = false;
       const unsigned long n = LeadingDigits(value, 32767, &hadDigit);
       if (hadDigit) gSiteConfig.netmailPrivilege = static_cast<int32_t>(n);
       NoMoreWords(r, value, "Give one number");
       if (!hadDigit) {
         Note(r, ConfigNoteKind::Warning,
              Format(
                  "NetmailPrivilege %s is no number: it is ignored, and the netmail area's own rule says who "
                  "may send netmail. Give a privilege, such as 10",
                  Quote(value).c_str()));
       }
     }},
};

constexpr size_t kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];
// The line each keyword was last given on in this read (0: not yet).
int gLastLineOf[kKeywordCount] = {};

// An earlier line of a keyword that a later one replaces is not in effect.
void NoteReplacedLine(const KeywordRule& rule, const LineReader& r) {
  int& last = gLastLineOf[&rule - kKeywords];
  if (!rule.addsUp && last != 0 && last != r.number && gJudging) {
    gNotes.push_back(ConfigNote{
        last, ConfigNoteKind::Warning,
        Format("%s is given again on line %d, which holds: this line is not in effect. Keep one %s line",
               std::string(rule.name).c_str(), r.number, std::string(rule.name).c_str())});
  }
  last = r.number;
}

const KeywordRule* RuleFor(std::string_view keyword) {
  for (const KeywordRule& rule : kKeywords) {
    if (EqualsNoCase(rule.name, keyword)) return &rule;
  }
  return nullptr;
}

// Whether `typed` could be a slip for `keyword`: its letters in order within
// the keyword (MaxMessages, MaximumMessages), or one letter wrong.
bool LooksLike(std::string_view typed, std::string_view keyword) {
  if (typed.size() < 4) return false;
  size_t at = 0;
  for (char c : keyword) {
    if (at < typed.size() && ToLowerAscii(typed[at]) == ToLowerAscii(c)) ++at;
  }
  if (at == typed.size()) return true;
  if (typed.size() != keyword.size()) return false;
  int differ = 0;
  for (size_t i = 0; i < typed.size(); ++i) differ += ToLowerAscii(typed[i]) != ToLowerAscii(keyword[i]);
  return differ <= 1;
}

void NoteUnknownKeyword(const LineReader& r) {
  std::string hint;
  for (const KeywordRule& rule : kKeywords) {
    if (LooksLike(r.keyword, rule.name)) {
      hint = Format(" Did you mean %s?", std::string(rule.name).c_str());
      break;
    }
  }
  Note(r, ConfigNoteKind::Warning,
       Format("%s is no keyword of the door: the line is ignored.%s Begin a comment with ';'",
              Quote(r.keyword).c_str(), hint.c_str()));
}

// `piece`: the line is the rest of a longer one, which its own note names.
void ApplyLine(const std::string& line, int number, bool lineKeywordsOnly, bool piece) {
  LineReader r;
  r.rest = line;
  r.number = number;
  // A first word that begins with ';' makes the line a comment, a keyword
  // switched off included.
  if (!NextToken(r.rest, kKeywordDelimiters, r.keyword) || r.keyword[0] == ';') return;
  const KeywordRule* rule = RuleFor(r.keyword);
  if (rule == nullptr) {
    if (!lineKeywordsOnly && !piece) NoteUnknownKeyword(r);
    return;
  }
  if (lineKeywordsOnly && !rule->lineKeyword) return;
  NoteReplacedLine(*rule, r);
  rule->read(r);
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
  second = ThisRun().programDirectory + FileNamePart(path);
  found = path;
  if (FileOpen(file, path, mode) == OpenResult::Ok) return true;
  found = second;
  return FileOpen(file, second, mode) == OpenResult::Ok;
}

// CR, LF and CR LF all end a line: a file saved with CR alone must not be
// read as one line (its Packer and Protos lines would be lost). The text
// stream has made CR LF a "\n" already. A longer line is read in pieces of
// kLineLength, each piece a line of its own.
void ApplyLines(File& file, bool lineKeywordsOnly) {
  std::string line;
  int number = 1;
  size_t length = 0;  // of the whole line, its pieces together
  auto endOfLine = [&] {
    if (length > kLineLength && gJudging) {
      gNotes.push_back(ConfigNote{
          number, ConfigNoteKind::Warning,
          Format("it is %zu characters long; from character %zu on it is read as a line of its own. Keep "
                 "every line within %zu characters",
                 length, kLineLength + 1, kLineLength)});
    }
    ++number;
    length = 0;
  };
  char chunk[4096];
  for (int64_t got; (got = FileRead(file, chunk, sizeof chunk)) > 0;) {
    for (int64_t k = 0; k < got; ++k) {
      const char c = chunk[k];
      line += c;
      const bool ends = c == '\n' || c == '\r';
      if (!ends) ++length;
      if (ends || line.size() == kLineLength) {
        ApplyLine(line, number, lineKeywordsOnly, length > line.size());
        line.clear();
      }
      if (ends) endOfLine();
    }
  }
  if (!line.empty()) ApplyLine(line, number, lineKeywordsOnly, length > line.size());
  if (length > 0) endOfLine();
}

}  // namespace

const SiteConfig& Site() { return gSiteConfig; }

void SetSiteConfig(const SiteConfig& config) { gSiteConfig = config; }

const std::vector<ConfigNote>& SiteConfigNotes() { return gNotes; }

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
  gSiteConfig.menuHelpFileName.clear();
  gSiteConfig.sysopHelpFileName.clear();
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
  gSiteConfig.qwkPackerName.clear();
  gSiteConfig.qwkWelcomeFile.clear();
  gSiteConfig.qwkNewsFile.clear();
  gSiteConfig.qwkGoodbyeFile.clear();
  gSiteConfig.maxPacketBytes = defaults.maxPacketBytes;
  gSiteConfig.netAddress.clear();
  gSiteConfig.originText.clear();
  gSiteConfig.tearLine = DefaultTearLine();
  gSiteConfig.echoTossLog.clear();
  gSiteConfig.maxReplyPacketBytes = 512 * 1024;
  gSiteConfig.maxReplyUnpackedBytes = 2048 * 1024;
  gSiteConfig.maxReplies = 500;
  gSiteConfig.transferIdleSeconds = defaults.transferIdleSeconds;
  gSiteConfig.netmailPrivilege = -1;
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
  gNotes.clear();
  for (int& line : gLastLineOf) line = 0;
  File file;
  if (!OpenSiteConfig(path, file, found, second)) return false;
  gJudging = true;
  ApplyLines(file, false);
  gJudging = false;
  // A replaced line is noted when its successor is read: line order again.
  std::stable_sort(gNotes.begin(), gNotes.end(),
                   [](const ConfigNote& a, const ConfigNote& b) { return a.line < b.line; });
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

bool PackerMakesZip(const PackerEntry& packer) {
  const size_t slash = packer.program.find_last_of('/');
  const std::string base = packer.program.substr(slash == std::string::npos ? 0 : slash + 1);
  if (base == "zip") return true;
  // 7-Zip makes a ZIP archive only when told to.
  std::string arguments;
  for (char c : packer.arguments) arguments += ToLowerAscii(c);
  return (base == "7z" || base == "7za") && arguments.find("-tzip") != std::string::npos;
}

uint8_t QwkPackerIndex() {
  const std::vector<PackerEntry>& list = gSiteConfig.packers;
  // The index of a caller's choice is one byte.
  const size_t most = std::min<size_t>(list.size(), 255);
  auto find = [&](auto&& matches) -> uint8_t {
    for (size_t i = 0; i < most; ++i) {
      if (matches(list[i])) return static_cast<uint8_t>(i + 1);
    }
    return 0;
  };
  // The sysop's own line may be a script around zip; what it makes is
  // looked at when it has packed.
  if (!gSiteConfig.qwkPackerName.empty())
    return find([](const PackerEntry& p) { return EqualsNoCase(p.name, gSiteConfig.qwkPackerName); });
  if (const uint8_t named = find([](const PackerEntry& p) { return EqualsNoCase(p.name, "Zip"); }))
    return named;
  return find(PackerMakesZip);
}

const PackerEntry* QwkPackerEntry() { return PackerEntryFor(QwkPackerIndex()); }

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
