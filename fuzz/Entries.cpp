// The fuzz entries over the program's readers of outside input.
#include "Entries.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>

#include "base/Fatal.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "capture/CaptureState.h"
#include "capture/CaptureWriter.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "door/Telnet.h"
#include "driver/Driver.h"
#include "platform/CharacterSet.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Line.h"
#include "platform/Text.h"
#include "qwk/Qwk.h"
#include "rep/Reply.h"
#include "samplehost/SampleHost.h"

namespace {

// Line and keyboard inputs are kept below the pipe and socket buffers.
constexpr size_t kMaxStreamInput = 4096;

void WriteInput(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string gWorkDirectory;

void RemoveWorkDirectory() {
  std::error_code ec;
  if (!gWorkDirectory.empty()) std::filesystem::remove_all(gWorkDirectory, ec);
}

// A private working directory for the whole process, with the fixed files
// that the readers need beside the fuzzed one.
void EnterWorkDirectory() {
  if (!gWorkDirectory.empty()) {
    if (chdir(gWorkDirectory.c_str()) != 0) abort();
    return;
  }
  char pattern[] = "/tmp/ruckpak-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) abort();
  gWorkDirectory = pattern;
  atexit(RemoveWorkDirectory);
  // A fatal error takes the program's own way out, with the end-of-run work
  // that the run's start-up hands down.
  InstallRunEndSteps();
  signal(SIGPIPE, SIG_IGN);
  std::filesystem::create_directories("a");
  std::filesystem::create_directories("m");
  SampleMessage message;
  message.from = "Some One";
  message.to = "Sample Caller";
  message.subject = "Seed";
  message.text = "Hello\r";
  for (unsigned n = 1; n <= 3; ++n) WriteStoredMessage("a/", n, message);
  WriteHostParameterFile("Max.Prm", gWorkDirectory, "User.bbs", "AREA.DAT", "AREA.IDX");
}

void ResetDoor() {
  gDoor = DoorState();
  gDoor.portInUse = false;
  // No page pause: the whole input is shown.
  gDoor.pageLength = 0x7FFF;
}

// What ends the run in the program's fatal path: here it returns to the
// entry, so that the fuzzer sees every reader's coverage in its own process.
struct RunEnded {
  int code;
};

[[noreturn]] void ThrowRunEnded(int code) { throw RunEnded{code}; }

int OpenDescriptorCount() {
  int count = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++count;
  }
  return count;
}

// Runs `body`, a reader that may end the run (FatalError -> EndRun). Its
// report to the caller goes to /dev/null; an end of the run, whatever its
// code, is a result. Every file the reader opened is closed again, fatal
// end or not. The door's state starts afresh each time: the fatal report
// counts its lines towards a page pause that would wait for a key.
template <typename Body>
void UntilRunEnds(Body body) {
  SetProcessEnd(ThrowRunEnded);
  // The same end-of-run work as the program's: the area file and the other
  // files the reader opened are closed again by it.
  InstallRunEndSteps();
  fflush(stdout);
  int saved = dup(1);
  int quiet = open("/dev/null", O_WRONLY);
  if (saved < 0 || quiet < 0) abort();
  dup2(quiet, 1);
  close(quiet);
  int before = OpenDescriptorCount();
  ResetDoor();
  try {
    body();
  } catch (const RunEnded& ended) {
    // Only the program's exit codes end a run.
    if (ended.code < 0 || ended.code > 7) abort();
  }
  ResetDoor();
  int after = OpenDescriptorCount();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  if (after > before) abort();
}

// Standard input becomes a pipe that holds `keys` and then ends.
void KeyboardFrom(const uint8_t* keys, size_t size) {
  int p[2];
  if (pipe(p) != 0) abort();
  if (size > 0 && write(p[1], keys, size) != static_cast<ssize_t>(size)) abort();
  close(p[1]);
  dup2(p[0], 0);
  close(p[0]);
}

void CheckCursor() {
  if (LocalCursorColumn() < 0 || LocalCursorColumn() >= 80 || LocalCursorRow() < 0 || LocalCursorRow() >= 25)
    abort();
}

}  // namespace

std::string PackAreaInput(const std::string& areaData, const std::string& index,
                          const std::string& lastread) {
  std::string packed(4, '\0');
  PutLe16(reinterpret_cast<uint8_t*>(packed.data()), static_cast<uint16_t>(areaData.size()));
  PutLe16(reinterpret_cast<uint8_t*>(packed.data()) + 2, static_cast<uint16_t>(index.size()));
  return packed + areaData + index + lastread;
}

void FuzzSiteConfig(const uint8_t* data, size_t size) {
  EnterWorkDirectory();
  WriteInput("Ruckpak.cfg", data, size);
  ResetSiteConfig();
  ReadSiteConfig("Ruckpak.cfg");
  PutTaskNumberInLogName(7);
}

void FuzzHostParameters(const uint8_t* data, size_t size) {
  EnterWorkDirectory();
  WriteInput("Fuzz.Prm", data, size);
  UntilRunEnds([] {
    if (ReadHostParameters("Fuzz.Prm") < 0) abort();
    std::string all = HostSystemDirectory() + HostUserFile() + HostAreaDataFile() + HostAreaIndexFile();
    if (all.find('\0') != std::string::npos) abort();
  });
}

void FuzzHostUser(const uint8_t* data, size_t size) {
  EnterWorkDirectory();
  WriteInput("Lastuser.bbs", data, size);
  UntilRunEnds([] { LoadHostUserRecord("Lastuser.bbs"); });
  // The same bytes as the host's caller file, walked with record lengths
  // that the length code of a last-user record can announce.
  WriteInput("User.bbs", data, size);
  File users;
  if (FileOpen(users, "User.bbs", FileMode{}) != OpenResult::Ok) abort();
  gHostRecordLength = size == 0 ? 0 : 20u * (data[0] % 13u);
  std::string firstName = FieldText(data, std::min<size_t>(size, 36));
  IsActiveHostCaller(firstName, users);
  IsActiveHostCaller("Sample Caller", users);
  FileClose(users);
}

void FuzzAreaData(const uint8_t* data, size_t size) {
  EnterWorkDirectory();
  if (size < 4) return;
  size_t areaSize = std::min<size_t>(GetLe16(data), size - 4);
  size_t indexSize = std::min<size_t>(GetLe16(data + 2), size - 4 - areaSize);
  WriteInput("AREA.DAT", data + 4, areaSize);
  WriteInput("AREA.IDX", data + 4 + areaSize, indexSize);
  WriteInput("a/lastread.bbs", data + 4 + areaSize + indexSize, size - 4 - areaSize - indexSize);
  UntilRunEnds([] {
    if (ReadHostParameters("Max.Prm") < 0) abort();
    HostUserRecord host;
    host.privilege = 5;
    host.keyBits = 0x0F;
    host.lastreadIndex = 1;
    SetHostUser(host);
    CallerConfigRecord caller;
    caller.selectedAreas.fill(0xFF);
    SetCurrentCaller(caller, CallerIndex());
    AllocateMessageTextBuffer();
    OpenAreaDataFile();
    LoadAreaTable();
    for (const AreaEntry& entry : gCapture.areaTable) {
      if (entry.startMessage > entry.highMessage || entry.newCount > entry.highMessage) abort();
    }
    for (uint16_t n : {0, 1, 2, 3, 1000}) LoadAreaEntry(n);
    HighestMessageNumber("a/");
    CloseAreaDataFile();
  });
}

void FuzzStoredMessage(const uint8_t* data, size_t size) {
  EnterWorkDirectory();
  WriteInput("m/1.MSG", data, size);
  AllocateMessageTextBuffer();
  AreaEntry entry;
  entry.number = 1;
  entry.path = "m/";
  entry.highMessage = 1;
  for (int flags : {0, kSkipOthersPrivate}) {
    File text;
    FileMode mode{FileAccess::ReadWrite, true, true, true, FileShare::DenyNone};
    if (FileOpen(text, "out.txt", mode) != OpenResult::Ok) abort();
    CaptureContext context;
    context.callerName = "Sample Caller";
    const std::unique_ptr<CaptureWriter> writer = MakeTextCaptureWriter(&text);
    CaptureMessage(1, flags, *writer, entry, context);
    FileClose(text);
    // No written body line is longer than 79 characters (the header block
    // ends with the empty line after "Date:").
    std::ifstream in("out.txt", std::ios::binary);
    std::string line;
    bool dateSeen = false;
    bool inBody = false;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (inBody && line.size() > 79) abort();
      if (line.rfind("Date:", 0) == 0) dateSeen = true;
      if (dateSeen && line.empty()) inBody = true;
    }
  }
  // The same message into a QWK packet: whole 128-byte records, each block
  // count within the file, and a date in the header's own layout.
  std::unique_ptr<CaptureWriter> packet = MakeQwkCaptureWriter();
  packet->BeginRun(CalendarTime());
  CaptureContext context;
  context.callerName = "Sample Caller";
  const CaptureResult result = CaptureMessage(1, 0, *packet, entry, context);
  packet->FinishRun(0);
  if (packet->Failure().failed) abort();
  packet.reset();
  std::ifstream in(QwkFolderName() + "/MESSAGES.DAT", std::ios::binary);
  const std::string dat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (dat.size() % kQwkBlockSize != 0) abort();
  if (result == CaptureResult::Captured) {
    if (dat.size() < 2 * kQwkBlockSize) abort();
    const uint8_t* header = reinterpret_cast<const uint8_t*>(dat.data()) + kQwkBlockSize;
    const unsigned long blocks =
        LeadingDigits(std::string_view(reinterpret_cast<const char*>(header) + 116, 6));
    if (blocks < 1 || (1 + blocks) * kQwkBlockSize != dat.size()) abort();
    if (header[10] != '-' || header[13] != '-' || header[18] != ':') abort();
  }
  QwkRemoveFolder(QwkFolderName());
}

void FuzzCallerFile(const uint8_t* data, size_t size) {
  EnterWorkDirectory();
  WriteInput("Ruckpak.usr", data, size);
  File file;
  if (FileOpen(file, "Ruckpak.usr", FileMode{}) != OpenResult::Ok) abort();
  CallerConfigRecord record;
  std::string firstName = FieldText(data, std::min<size_t>(size, 36));
  FindCallerRecord(file, firstName, record);
  FindCallerRecord(file, "Sample Caller", record);
  FindFreeCallerSlot(file);
  if (CountCallerRecords(file) < 0) abort();
  FileClose(file);
  // Every whole record decodes and encodes back to the same 412 bytes.
  for (size_t at = 0; at + kCallerRecordSize <= size; at += kCallerRecordSize) {
    DecodeCallerConfigRecord(data + at, record);
    uint8_t again[kCallerRecordSize];
    EncodeCallerConfigRecord(record, again);
    if (std::memcmp(again, data + at, kCallerRecordSize) != 0) abort();
    CallerName(record);
    for (unsigned area : {0u, 15u, 16u, 1023u, 1024u}) IsAreaSelected(record, area);
  }
}

void FuzzDoorOutput(const uint8_t* data, size_t size) {
  EnterWorkDirectory();
  if (size == 0) return;
  ResetDoor();
  gDoor.ansiEnabled = (data[0] & 1) != 0;
  KeyboardFrom(nullptr, 0);
  ConsoleStart(true);
  // Up to the first NUL: the bytes as the caller's output; the rest as one
  // escape sequence parsed whole and its command carried out.
  const uint8_t* end = data + size;
  const uint8_t* nul = std::find(data + 1, end, uint8_t{0});
  for (const uint8_t* p = data + 1; p < nul; ++p) {
    DoorPutc(*p);
    CheckCursor();
  }
  if (nul < end) {
    std::string sequence = "\x1b[";
    sequence.append(reinterpret_cast<const char*>(nul + 1),
                    std::min<size_t>(static_cast<size_t>(end - nul - 1), 78));
    AnsiCommand command;
    if (AnsiParse(sequence, command)) LocalAnsiApply(command);
    CheckCursor();
  }
  ConsoleStop();
}

void FuzzDoorInput(const uint8_t* data, size_t size) {
  EnterWorkDirectory();
  if (size == 0) return;
  size = std::min(size, kMaxStreamInput);
  ResetDoor();
  bool fromLine = (data[0] & 1) != 0;
  gDoor.ansiEnabled = (data[0] & 2) != 0;
  size_t maxLength = 1 + data[0] / 4 % 80;
  int pair[2] = {-1, -1};
  if (fromLine) {
    KeyboardFrom(nullptr, 0);
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) abort();
    if (write(pair[0], data + 1, size - 1) != static_cast<ssize_t>(size - 1)) abort();
    // The caller has said all and hangs up; what it sent is still read.
    shutdown(pair[0], SHUT_WR);
    gDoor.portInUse = true;
    gDoor.portHandle = pair[1];
    gDoor.remoteInput = true;
    gDoor.remoteOutput = true;
    // As on a remote call: the end of the stream is seen by the carrier
    // watch once nothing is waiting.
    gDoor.carrierWatch = true;
  } else {
    KeyboardFrom(data + 1, size - 1);
  }
  ConsoleStart(true);
  std::string line;
  // Every typed byte is taken at most once, so the loop ends with the input.
  for (size_t lines = 0; !gDoor.CallerGone && lines <= size; ++lines) {
    DoorGetLine(line, maxLength);
    if (line.size() > maxLength) abort();
  }
  if (!gDoor.CallerGone) abort();
  ConsoleStop();
  if (fromLine) {
    LineRelease();
    close(pair[0]);
    close(pair[1]);
  }
  ResetDoor();
}

void FuzzShowFile(const uint8_t* data, size_t size) {
  EnterWorkDirectory();
  WriteInput("show.txt", data, size);
  ResetDoor();
  gDoor.ansiEnabled = size > 0 && (data[0] & 1) != 0;
  KeyboardFrom(nullptr, 0);
  ConsoleStart(true);
  DoorShowFile("show.txt");
  CheckCursor();
  ConsoleStop();
}

// A caller's reply packet's messages file, and every reply in it made into
// the stored message the door would post: the header, the cleaned text and,
// for echomail, the MSGID, tear and Origin lines.
void FuzzReplyPacket(const uint8_t* data, size_t size) {
  std::vector<ReplyMessage> replies;
  if (ParseReplyPacket(data, size, "MYBBS", replies) != ReplyPacketFault::None) return;
  ReplyBodyForm form;
  ParseNetAddress("2:250/10.1", form.address);
  form.msgid = true;
  form.program = "Ruckpak 1.00";
  form.tearLine = "Ruckpak 1.00";
  form.origin = "The Board";
  form.echo = (size & 1) != 0;
  form.netmail = (size & 2) != 0;
  form.destination = form.address;
  for (const ReplyMessage& reply : replies) {
    (void)ControlRequestOf(reply);
    const std::string clean = CleanReplyText(reply.text);
    StoredReply stored;
    stored.from = "Fuzz Caller";
    stored.to = StorableFieldText(reply.to);
    stored.subject = StorableFieldText(reply.subject);
    LocalTime written;
    LocalTime latest;
    latest.year = 2030, latest.month = 1, latest.day = 1;
    (void)ReplyWrittenTime(reply.date, reply.time, latest, written);
    (void)ReplyDigest(reply);
    stored.date = "01 Jan 91  00:00:00";
    stored.text = ComposeReplyBody(clean, form);
    const std::vector<uint8_t> bytes = EncodeStoredReply(stored);
    // The header is fixed and the text ends with its NUL.
    if (bytes.size() < 191 || bytes.back() != 0) __builtin_trap();
  }
}

namespace {

struct TelnetDecoded {
  std::string data;
  std::string reply;
};

// `bytes` decoded as reads of `piece` bytes each (0: one read).
TelnetDecoded DecodeInReads(TelnetState& state, TelnetUse use, const std::string& bytes, size_t piece) {
  TelnetDecoded out;
  if (piece == 0) piece = bytes.empty() ? 1 : bytes.size();
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const std::string read = bytes.substr(at, piece);
    std::vector<uint8_t> kept(read.size());
    const size_t count = TelnetDecode(state, use, reinterpret_cast<const uint8_t*>(read.data()), read.size(),
                                      kept.data(), out.reply);
    if (count > read.size()) abort();
    out.data.append(reinterpret_cast<const char*>(kept.data()), count);
  }
  return out;
}

// Every answer the door sends is a whole option command: IAC, a verb, an
// option.
void CheckTelnetReply(const std::string& reply) {
  if (reply.size() % 3 != 0) abort();
  for (size_t at = 0; at < reply.size(); at += 3) {
    const auto verb = static_cast<uint8_t>(reply[at + 1]);
    if (static_cast<uint8_t>(reply[at]) != kTelnetIac || verb < kTelnetWill) abort();
  }
}

}  // namespace

void FuzzTelnet(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const TelnetUse use = (data[0] & 1) != 0 ? TelnetUse::Program : TelnetUse::Keys;
  const size_t piece = data[0] >> 1 & 7;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  // However the reads split the stream, it decodes to the same keys, the
  // same answers and the same window.
  TelnetState whole;
  std::string offers;
  TelnetOffer(whole, offers);
  TelnetState split = whole;
  const TelnetDecoded once = DecodeInReads(whole, use, bytes, 0);
  const TelnetDecoded pieces = DecodeInReads(split, use, bytes, piece == 0 ? 1 : piece);
  if (once.data != pieces.data || once.reply != pieces.reply) abort();
  if (whole.windowRows != split.windowRows || whole.windowColumns != split.windowColumns) abort();
  if (whole.stage != split.stage || whole.subLength > kTelnetSubLength) abort();
  CheckTelnetReply(once.reply);
  // The door's own bytes come back as they were through a binary client's
  // decoder: 0xFF doubled and undoubled, nothing else touched.
  std::string encoded;
  TelnetEncode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), encoded);
  TelnetState binary;
  binary.clientOption[kTelnetBinary] = true;
  const TelnetDecoded back = DecodeInReads(binary, TelnetUse::Program, encoded, piece);
  if (back.data != bytes || !back.reply.empty()) abort();
}

void FuzzStoredMessageHigh(const uint8_t* data, size_t size) {
  EnterWorkDirectory();
  if (size < 2) return;
  const auto number = static_cast<uint16_t>(32768 + GetLe16(data) % 32768);
  std::error_code ec;
  std::filesystem::remove_all("h", ec);
  std::filesystem::create_directories("h");
  WriteInput(Format("h/%u.MSG", static_cast<unsigned>(number)), data + 2, size - 2);
  WriteInput("h/7.MSG", data + 2, size - 2);
  AllocateMessageTextBuffer();
  // The folder's highest number is the number, not a failure code.
  if (HighestMessageNumber("h/") != number) abort();
  AreaEntry entry;
  entry.number = 1;
  entry.path = "h/";
  entry.startMessage = number;
  entry.highMessage = number;
  File text;
  FileMode mode{FileAccess::ReadWrite, true, true, true, FileShare::DenyNone};
  if (FileOpen(text, "high.txt", mode) != OpenResult::Ok) abort();
  CaptureContext context;
  context.callerName = "Sample Caller";
  const std::unique_ptr<CaptureWriter> writer = MakeTextCaptureWriter(&text);
  CaptureMessage(number, 0, *writer, entry, context);
  FileClose(text);
  // In a QWK packet the header carries the number as written.
  std::unique_ptr<CaptureWriter> packet = MakeQwkCaptureWriter();
  packet->BeginRun(CalendarTime());
  CaptureContext qwk;
  qwk.callerName = "Sample Caller";
  const CaptureResult result = CaptureMessage(number, 0, *packet, entry, qwk);
  packet->FinishRun(0);
  if (packet->Failure().failed) abort();
  packet.reset();
  std::ifstream in(QwkFolderName() + "/MESSAGES.DAT", std::ios::binary);
  const std::string dat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (dat.size() % kQwkBlockSize != 0) abort();
  if (result == CaptureResult::Captured && dat.size() >= 2 * kQwkBlockSize) {
    const std::string field = dat.substr(kQwkBlockSize + 1, 7);
    if (LeadingDigits(field, 9999999) != number) abort();
  }
  QwkRemoveFolder("qwkh");
}

void FuzzCharacterSet(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const auto set = static_cast<CharacterSet>(data[0] % 4);
  const size_t length = size - 1;
  const size_t cut = length * (data[0] >> 2) / 63;
  (void)CharacterSetOfText(data + 1, length);
  // Each conversion in a buffer of its own, so that a read or write past
  // the bytes given is the sanitizer's to catch.
  std::vector<uint8_t> whole(data + 1, data + size);
  const size_t converted = ConvertToCp437(set, whole.data(), length);
  if (converted > length || (set != CharacterSet::Utf8 && converted != length)) abort();
  std::vector<uint8_t> first(data + 1, data + 1 + cut);
  size_t held = 0;
  const size_t firstConverted = ConvertToCp437(set, first.data(), cut, false, &held);
  if (firstConverted + held > cut || held > 3) abort();
  std::vector<uint8_t> rest(first.begin() + static_cast<ptrdiff_t>(firstConverted),
                            first.begin() + static_cast<ptrdiff_t>(firstConverted + held));
  rest.insert(rest.end(), data + 1 + cut, data + size);
  const size_t restConverted = ConvertToCp437(set, rest.data(), rest.size());
  if (firstConverted + restConverted != converted ||
      !std::equal(first.begin(), first.begin() + static_cast<ptrdiff_t>(firstConverted), whole.begin()) ||
      !std::equal(rest.begin(), rest.begin() + static_cast<ptrdiff_t>(restConverted),
                  whole.begin() + static_cast<ptrdiff_t>(firstConverted)))
    abort();
  // A field: converted within its width, NUL-padded behind.
  std::vector<uint8_t> field(data + 1, data + 1 + std::min<size_t>(length, 36));
  ConvertFieldToCp437(set, field.data(), field.size());
}

const char* const kFuzzTargets[] = {"site_config",    "host_parameters", "host_user",   "area_data",
                                    "stored_message", "caller_file",     "door_output", "door_input",
                                    "show_file",      "reply_packet",    "telnet",      "stored_message_high",
                                    "character_set"};
const size_t kFuzzTargetCount = sizeof kFuzzTargets / sizeof kFuzzTargets[0];

bool RunFuzzEntry(const std::string& target, const uint8_t* data, size_t size) {
  if (target == "site_config") {
    FuzzSiteConfig(data, size);
  } else if (target == "host_parameters") {
    FuzzHostParameters(data, size);
  } else if (target == "host_user") {
    FuzzHostUser(data, size);
  } else if (target == "area_data") {
    FuzzAreaData(data, size);
  } else if (target == "stored_message") {
    FuzzStoredMessage(data, size);
  } else if (target == "caller_file") {
    FuzzCallerFile(data, size);
  } else if (target == "door_output") {
    FuzzDoorOutput(data, size);
  } else if (target == "door_input") {
    FuzzDoorInput(data, size);
  } else if (target == "show_file") {
    FuzzShowFile(data, size);
  } else if (target == "reply_packet") {
    FuzzReplyPacket(data, size);
  } else if (target == "telnet") {
    FuzzTelnet(data, size);
  } else if (target == "stored_message_high") {
    FuzzStoredMessageHigh(data, size);
  } else if (target == "character_set") {
    FuzzCharacterSet(data, size);
  } else {
    return false;
  }
  return true;
}
