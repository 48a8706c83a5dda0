// The message base of the sample host: AREA.DAT and its index, stored
// messages in the FTS-0001 layout, lastread files, and the whole host.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "msgbase/MessageBase.h"
#include "platform/Text.h"
#include "samplehost/SampleHost.h"

namespace {

// Replaces the whole file, so a caller must pass the complete contents. The directory has to exist
// already. Binary mode keeps the bare \r and \n bytes of message texts from being translated on
// platforms that do so.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A small deterministic generator: the same seed gives the same host on
// every machine and library.
struct Random {
  // Must not be zero: the shifts and XORs in Next would then return zero forever.
  uint64_t state;
  // The added constant gives seed 0 a non-zero state. The multiplier is odd, so different seeds
  // start from different states.
  explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state >> 11);
  }
  // Gives 0 to n - 1. For n == 0 it returns 0 without a draw, which avoids a division by zero and
  // leaves the state as it was.
  size_t Below(size_t n) { return n == 0 ? 0 : Next() % n; }
};

// Entries must not be empty, because Sentence writes to the first character. Adding or removing a
// word changes the modulus in Word, and with it the texts that existing seeds give.
const char* const kWords[] = {
    "the",     "modem",   "board",   "message", "echo",   "net",     "node",    "point",  "sysop",
    "caller",  "upload",  "archive", "door",    "packet", "mail",    "offline", "reader", "reply",
    "thread",  "weekend", "baud",    "line",    "busy",   "signal",  "config",  "batch",  "driver",
    "printer", "disk",    "hard",    "drive",   "floppy", "format",  "copy",    "file",   "area",
    "network", "zone",    "hub",     "feed",    "and",    "of",      "to",      "is",     "was",
    "for",     "with",    "that",    "it",      "on",     "nightly", "tosser",  "scan",   "poll",
    "session", "crash",   "hold",    "route",   "origin", "tear"};

const char* const kNames[] = {"Alice Archer", "Bob Baker", "Carol Cooper", "Dave Dyer",
                              "Erin Ellis",   "Frank Fox", "Grace Gale",   "Henry Hale"};
const char* const kSubjects[] = {"New modem",       "Re: Weekend poll", "Echo rules",      "Help with config",
                                 "Offline readers", "Re: Crash mail",   "Disk space",      "Nodelist update",
                                 "Door games",      "Re: Baud rates",   "Archive formats", "Hello all"};
const char* const kDescriptions[] = {"General chatter", "Sysop's corner", "Programming", "Modems and lines",
                                     "Offline mail",    "For sale",       "Local news",  "Games",
                                     "Help desk",       "Announcements"};

std::string Word(Random& random) { return kWords[random.Below(sizeof kWords / sizeof kWords[0])]; }

// Yields at least one word, even when words is 0, and ends with a full stop.
std::string Sentence(Random& random, size_t words) {
  std::string s = Word(random);
  s[0] = ToUpperAscii(s[0]);
  for (size_t k = 1; k < words; ++k) {
    s += ' ';
    s += Word(random);
  }
  return s + ".";
}

// Callers append file names directly to the result, so it has to end in a slash. An empty path
// becomes "/".
std::string Slash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace

// Both files are built in one pass, so entry k of the index belongs to record k of the data file.
// An empty list leaves two empty files.
void WriteAreaFiles(const std::string& areaDataPath, const std::string& areaIndexPath,
                    const std::vector<SampleArea>& areas, uint16_t recordLength) {
  std::vector<uint8_t> data;
  std::vector<uint8_t> index;
  for (size_t k = 0; k < areas.size(); ++k) {
    const SampleArea& area = areas[k];
    AreaRecord fields;
    // An area without a name is stored under its number, so area 7 becomes "7".
    fields.name = area.name.empty() ? std::to_string(area.number) : area.name;
    fields.path = area.directory;
    fields.tag = area.tag;
    fields.description = area.description;
    fields.privilege = area.privilege;
    fields.lockBits = area.lockBits;
    // attributeBits can only add to the flags; it cannot clear the echomail bit that area.echomail
    // sets.
    fields.attribute =
        static_cast<uint16_t>((area.echomail ? kAreaEchomailAttribute : 0) | area.attributeBits);
    const std::vector<uint8_t> record = EncodeAreaRecord(fields, recordLength);
    // Taken before the record is appended, so it is the offset where this record starts. With
    // records of 200 bytes the entries would hold 0, 200, 400.
    uint32_t position = static_cast<uint32_t>(data.size());
    data.insert(data.end(), record.begin(), record.end());
    uint8_t entry[kAreaIndexRecordSize];
    EncodeAreaIndexRecord(position, entry);
    index.insert(index.end(), entry, entry + sizeof entry);
  }
  WriteBytes(areaDataPath, data);
  WriteBytes(areaIndexPath, index);
}

// The directory must exist and end in a slash, since the number is appended to it as is: message 5
// becomes "5.MSG". The text follows the header unchanged, so its closing zero byte must already be
// in message.text.
void WriteStoredMessage(const std::string& directory, unsigned number, const SampleMessage& message) {
  StoredHeader header;
  header.from = message.from;
  header.to = message.to;
  header.subject = message.subject;
  header.date = message.date;
  header.originNode = message.originNode;
  header.originNet = message.originNet;
  header.replyTo = message.replyTo;
  header.attributes = message.attributes;
  header.nextReply = message.nextReply;
  std::vector<uint8_t> bytes(kStoredMessageHeaderSize, 0);
  EncodeStoredHeader(header, bytes.data());
  bytes.insert(bytes.end(), message.text.begin(), message.text.end());
  WriteBytes(directory + std::to_string(number) + ".MSG", bytes);
}

// The size asked for is a minimum. Control line, greeting and trailer are present even for 0
// bytes, and the last piece added may run past the target.
std::string SampleMessageText(uint32_t seed, size_t bytes) {
  Random random(seed);
  std::string text = Format("\x01MSGID: 1:234/%u %08x\r", static_cast<unsigned>(random.Below(900) + 1),
                            static_cast<unsigned>(random.Next()));
  std::string trailer = "--- Ruckpak sample 1.00\r * Origin: The Sample Board (1:234/5)\r";
  trailer += "SEEN-BY: 234/5 6 7 100/1\rSEEN-BY: 100/2 3\r\x01PATH: 234/5 100/1\r";
  // Added separately because a zero inside the literal would end the string there. It counts
  // towards the size.
  trailer.push_back('\0');
  text += Format("Hi %s,\r\r", kNames[random.Below(sizeof kNames / sizeof kNames[0])]);
  // The trailer is counted before it is appended, so the finished text, not just the body, reaches
  // the target. Each pass adds at least one line, so the loop ends.
  while (text.size() + trailer.size() < bytes) {
    switch (random.Below(5)) {
      case 0:  // a paragraph typed as one long line, wrapped by the reader
        text += Sentence(random, 12) + " " + Sentence(random, 10) + " " + Sentence(random, 9) + "\r\r";
        break;
      case 1:  // lines joined by soft returns, as some editors store them
        text += Sentence(random, 6) + "\x8D\n" + Sentence(random, 5) + "\x8D\n" + Sentence(random, 4) + "\r";
        break;
      case 2:  // a quoted line
        text += " > " + Sentence(random, 7) + "\r";
        break;
      // Takes the values 3 and 4, so about two in five pieces are plain lines, of 3 to 10 words.
      default:
        text += Sentence(random, 3 + random.Below(8)) + "\r";
        break;
    }
  }
  return text + trailer;
}

// Reads the old file back and changes two bytes, so slots of other callers survive. A missing file
// reads as empty.
void WriteLastread(const std::string& directory, uint16_t lastreadIndex, uint16_t value) {
  std::string path = LastreadFileName(directory, lastreadIndex);
  std::vector<uint8_t> bytes;
  {
    // The inner block closes this stream before WriteBytes truncates the same path.
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  size_t position = static_cast<size_t>(LastreadSlotOffset(lastreadIndex));
  // Grows the file only when the slot lies past its end, filling the gap with zeros. A slot at
  // offset 4 makes an empty file 6 bytes long.
  if (bytes.size() < position + 2) bytes.resize(position + 2, 0);
  PutLe16(bytes.data() + position, value);
  WriteBytes(path, bytes);
}

// Nothing already under root is removed, so higher-numbered messages of an earlier, larger run
// stay.
void BuildSampleHost(const std::string& root, const SampleHostOptions& options) {
  std::filesystem::create_directories(root);
  // Made absolute because this path is stored inside the parameter file and the area records,
  // where it must not depend on the current directory.
  const std::string system = Slash(std::filesystem::absolute(root).lexically_normal().string());
  Random random(options.seed);

  SampleCaller caller;
  caller.name = options.callerName;
  // The three callers need different indexes, or they would overwrite each other's lastread slots.
  caller.lastreadIndex = 2;
  caller.minutesLeft = options.minutesLeft;
  caller.privilege = options.privilege;
  caller.lineSpeed = options.lineSpeed;
  SampleCaller first;
  first.name = "Another Caller";
  first.lastreadIndex = 1;
  SampleCaller third;
  third.name = "Third Caller";
  third.lastreadIndex = 3;
  third.privilege = 10;

  WriteHostParameterFile(system + "Max.Prm", system, system + "User.bbs", system + "AREA.DAT",
                         system + "AREA.IDX");
  WriteHostCallerFile(system + "User.bbs", {first, caller, third});
  // Task 0 gives Lastuser.bbs, task 3 gives Lastus03.bbs.
  WriteLastUserFile(system + (options.taskNumber != 0 ? Format("Lastus%02d.bbs", options.taskNumber)
                                                      : std::string("Lastuser.bbs")),
                    caller);

  std::vector<SampleArea> areas;
  for (int n = 1; n <= options.areas; ++n) {
    SampleArea area;
    area.number = static_cast<uint16_t>(n);
    // Descriptions repeat after the tenth, so area 11 is "General chatter" again.
    area.description = kDescriptions[(n - 1) % (sizeof kDescriptions / sizeof kDescriptions[0])];
    area.directory = system + "areas/" + std::to_string(n) + "/";
    // Even areas are echomail, so area 1 is local and can take the private message.
    area.echomail = n % 2 == 0;
    areas.push_back(area);
  }
  WriteAreaFiles(system + "AREA.DAT", system + "AREA.IDX", areas);

  bool privateWritten = false;
  for (const SampleArea& area : areas) {
    std::filesystem::create_directories(area.directory);
    for (int m = 1; m <= options.messagesPerArea; ++m) {
      SampleMessage message;
      message.from = kNames[random.Below(sizeof kNames / sizeof kNames[0])];
      message.to = m % 4 == 0 ? options.callerName : std::string("All");
      message.subject = kSubjects[random.Below(sizeof kSubjects / sizeof kSubjects[0])];
      // The day stays between 1 and 28: message 27 gets 28, message 28 starts again at 1.
      message.date = Format("%02d Jan 91  %02d:%02d:%02d", 1 + m % 28, static_cast<int>(random.Below(24)),
                            static_cast<int>(random.Below(60)), static_cast<int>(random.Below(60)));
      // The first message has no predecessor to reply to.
      if (m > 1 && random.Below(3) == 0) message.replyTo = static_cast<uint16_t>(m - 1);
      // One message in the first local area is private mail for another
      // caller, which an ordinary caller's capture passes over.
      if (!area.echomail && !privateWritten && m == options.messagesPerArea / 2 + 1 && m > 1) {
        // Has to come after the recipient chosen above, which it replaces: with 14 messages this
        // is number 8, otherwise addressed to the caller. A single message is never made private.
        message.to = first.name;
        message.attributes = 0x0001;
        privateWritten = true;
      }
      // The text has its own generator, so bytesPerMessage does not disturb the draws made here.
      // Seeds within a host stay distinct while an area holds at most 131 messages.
      message.text = SampleMessageText(options.seed * 7919u + area.number * 131u + static_cast<uint32_t>(m),
                                       options.bytesPerMessage);
      WriteStoredMessage(area.directory, static_cast<unsigned>(m), message);
    }
    // The caller has read part of every area; the other callers' slots
    // hold their own pointers.
    int inside = options.messagesPerArea / 3;
    WriteLastread(area.directory, first.lastreadIndex, static_cast<uint16_t>(options.messagesPerArea));
    // A third, rounded down: 10 messages give 3, and 2 give 0.
    WriteLastread(area.directory, caller.lastreadIndex, static_cast<uint16_t>(inside));
    WriteLastread(area.directory, third.lastreadIndex, 0);
  }

  if (options.writeConfig) {
    std::ofstream cfg(system + "Ruckpak.cfg", std::ios::binary | std::ios::trunc);
    // The literals join into one string, so each line needs its own \n. By the rules written here,
    // the Zmodem arguments for MAIL.ZIP on descriptor 5 become "-q MAIL.ZIP <&5 >&5", which ties
    // input and output to the line.
    cfg << "; Ruckpak site configuration of the sample host.\n"
           ";\n"
           "; LogFile names the host log that Ruckpak appends its lines to.\n"
           "; MaximumMessages is the most messages one capture takes.\n"
           "; SignOutMsg is shown at the end of the call; '_' stands for a blank.\n"
           "; Packer: name, program, archive file, pack arguments, list arguments.\n"
           ";   In the arguments '_' is a blank, %a the archive and %f the file.\n"
           "; Protos: name, program, transfer arguments; %a is the archive and\n"
           ";   %p the caller's line by descriptor number.\n"
           ";\n"
           "LogFile Ruckpak.log\n"
           "MaximumMessages 400\n"
           "SignOutMsg Thanks_for_calling!\n"
           "Packer Zip zip MAIL.ZIP _-q_-j_%a_%f _-sf_%a\n"
           "Packer Tar tar MAIL.TAR _-rf_%a_%f _-tvf_%a\n"
           "Protos Zmodem sz _-q_%a_<&%p_>&%p\n";
  }
}
