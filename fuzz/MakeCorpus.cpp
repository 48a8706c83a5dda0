// Writes the small seed corpora of the fuzz targets under the directory
// given (fuzz/corpus), from the sample-host builder: run it again after a
// layout changes. Usage: fuzz_make_corpus DIRECTORY
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../tests/rep/RepWriter.h"
#include "Entries.h"
#include "callers/CallerFile.h"
#include "platform/Text.h"
#include "samplehost/SampleHost.h"

namespace {

// Both are set in main before the first Seed call and then only read. Files are built in gScratch,
// read back whole, cut or altered in memory and written below gOut, so the altered seeds never
// disturb the scratch files that later seeds read.
std::string gOut;
std::string gScratch;

// A file that cannot be opened reads as an empty string, with no error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The target must be a name RunFuzzEntry knows, since it becomes the corpus directory. A second
// run overwrites seeds of the same name but leaves behind those whose name is no longer used here.
void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(gOut + "/" + target);
  std::ofstream out(gOut + "/" + target + "/" + name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::string CallerRecord(const std::string& name, uint8_t inUse, uint16_t flags) {
  CallerConfigRecord r;
  PutFieldText(r.name.data(), r.name.size(), name);
  r.inUse = inUse;
  r.flags = flags;
  r.callCount = 3;
  r.packerIndex = 1;
  r.protocolIndex = 1;
  SetAreaSelected(r, 1, true);
  SetAreaSelected(r, 17, true);
  // Sized beforehand, because the encoder writes through a bare pointer and cannot grow the
  // string.
  std::string bytes(kCallerRecordSize, '\0');
  EncodeCallerConfigRecord(r, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  gOut = argv[1];
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and is copied
  // only after the call.
  char pattern[] = "/tmp/ruckpak-corpus-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  gScratch = pattern;
  const std::string s = gScratch + "/";

  SampleHostOptions options;
  options.areas = 3;
  options.messagesPerArea = 4;
  options.bytesPerMessage = 600;
  BuildSampleHost(gScratch, options);
  std::string cfg = ReadFile(s + "Ruckpak.cfg");
  Seed("site_config", "sample.cfg", cfg);
  Seed("site_config", "keywords.cfg",
       "TxtFile Mail.txt\r\nCfgFile Callers.usr\r\nLogFile C:\\MAX\\MAX.LOG\r\nNewUserHelp help.txt\r\n"
       "MaximumMessages 50\r\nMsgHeader head.txt\r\nMaxAreaScan 200\r\nSkipAreas 3 7 9\r\n"
       "Packer Arc arc MAIL.ARC _a_%a_%f\r\nProtos Xmodem sx _%a\r\n\x1a");
  Seed("host_parameters", "sample.prm", ReadFile(s + "Max.Prm"));
  Seed("host_parameters", "fixed-part-only.prm", ReadFile(s + "Max.Prm").substr(0, 807));
  // Seeds that take the fatal path, so that it is covered from the start.
  std::string otherVersion = ReadFile(s + "Max.Prm");
  otherVersion[1] = 8;
  Seed("host_parameters", "other-version.prm", otherVersion);

  SampleCaller caller;
  caller.name = "Sample Caller";
  caller.lastreadIndex = 2;
  Seed("host_user", "short-record.bbs", Bytes(EncodeHostUserRecord(caller)));
  // The same caller is changed in place, so the long record and the cut one below both carry this
  // length code and the deleted mark.
  caller.lengthCode = 12;
  caller.deleted = true;
  Seed("host_user", "long-record.bbs", Bytes(EncodeHostUserRecord(caller)));
  Seed("host_user", "user-file.bbs", ReadFile(s + "User.bbs"));
  Seed("host_user", "cut-record.bbs", Bytes(EncodeHostUserRecord(caller)).substr(0, 200));

  std::vector<SampleArea> areas;
  // Each area differs: 1 is plain, 2 is locked and echomail, 3 has no directory.
  for (uint16_t n = 1; n <= 3; ++n) {
    SampleArea area;
    area.number = n;
    area.description = "Area " + std::to_string(n);
    area.directory = n == 3 ? "" : "a/";
    area.lockBits = n == 2 ? 1 : 0;
    area.echomail = n == 2;
    areas.push_back(area);
  }
  WriteAreaFiles(s + "AREA.DAT", s + "AREA.IDX", areas);
  // The explicit length is needed because the text begins with a zero byte. As little-endian
  // 16-bit values the six bytes are 0, 2 and 7.
  std::string lastread = std::string("\x00\x00\x02\x00\x07\x00", 6);
  Seed("area_data", "three-areas",
       PackAreaInput(ReadFile(s + "AREA.DAT"), ReadFile(s + "AREA.IDX"), lastread));
  std::string noLength = ReadFile(s + "AREA.DAT");
  noLength[4] = noLength[5] = 0;
  Seed("area_data", "no-record-length", PackAreaInput(noLength, ReadFile(s + "AREA.IDX"), lastread));
  // Overwrites the same two files, so the seeds above must have read them by now. The lastread
  // part is cut to three bytes, which ends it halfway through its second value.
  WriteAreaFiles(s + "AREA.DAT", s + "AREA.IDX", areas, 1000);
  Seed("area_data", "long-records",
       PackAreaInput(ReadFile(s + "AREA.DAT"), ReadFile(s + "AREA.IDX"), lastread.substr(0, 3)));

  SampleMessage message;
  message.from = "Some One";
  message.to = "Sample Caller";
  message.subject = "Seed message";
  message.text = SampleMessageText(7, 900);
  WriteStoredMessage(s, 1, message);
  Seed("stored_message", "personal.msg", ReadFile(s + "1.MSG"));
  // The message is reused, so sender and subject carry over from the first one.
  message.to = "Another Caller";
  message.attributes = 1;
  message.text = std::string(200, 'x') + "\r" + std::string(90, 'y') + " z\x8d\n\x01MSGID: 1\r";
  WriteStoredMessage(s, 2, message);
  Seed("stored_message", "private-long-lines.msg", ReadFile(s + "2.MSG"));

  // Numbers above 32767 (little endian, less 32768, ahead of the message).
  Seed("stored_message_high", "number-40000.msg", std::string("\x40\x1f", 2) + ReadFile(s + "1.MSG"));
  // FF 7F is 32767, and 32768 more gives 65535, the highest 16-bit number. In the seed above, 40
  // 1F is 8000 and gives 40000.
  Seed("stored_message_high", "number-65535.msg", std::string("\xff\x7f", 2) + ReadFile(s + "2.MSG"));

  // The same sender and text in UTF-8, named by the CHRS kludge, and a
  // long one whose box character straddles the end of the first read.
  message.from = "Ren\xC3\xA9 M\xC3\xBCller";
  message.to = "Sample Caller";
  message.attributes = 0;
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
  // and the C of CHRS is one.
  message.text =
      "\x01"
      "CHRS: UTF-8 4\rCaf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90 \xE2\x82\xAC\r";
  WriteStoredMessage(s, 3, message);
  Seed("stored_message", "utf8-chrs.msg", ReadFile(s + "3.MSG"));
  // The kludge line with its return is 15 bytes, and 32752 x's bring the text to 32767. The box
  // character's three bytes then stand at offsets 32767 to 32769, across the 32768 mark.
  message.text =
      "\x01"
      "CHRS: UTF-8 4\r" +
      std::string(32767 - 15, 'x') + "\xE2\x94\x80 after\r";
  WriteStoredMessage(s, 4, message);
  Seed("stored_message", "utf8-straddling.msg", ReadFile(s + "4.MSG"));
  // The character sets by the first byte: 1 UTF-8, 2 Latin-1, 3 code page
  // 850, and the cut at the middle (0x80) or near the end (0xF0).
  Seed("character_set", "utf8-cut",
       std::string("\x81\x01"
                   "CHRS: UTF-8 4\rCaf\xC3\xA9 \xE2\x95\x94 \xF0\x9F\x98\x80 \xC0\xAF \xE2\x94"));
  Seed("character_set", "latin1",
       std::string("\xF2"
                   "caf\xE9 \xA9 \x8D \x93 \xEC"));
  Seed("character_set", "cp850", std::string("\x83\x82\x9B\xBD\xC4\xD5\x8D"));

  // The unused, nameless record stands between two used ones, so a reader has to step over it to
  // reach the third.
  Seed("caller_file", "two-callers.usr",
       CallerRecord("Sample Caller", 1, 0) + CallerRecord("", 0, 0) + CallerRecord("Third Caller", 1, 2));
  Seed("caller_file", "partial.usr", CallerRecord("Sample Caller", 1, 4).substr(0, 300));

  Seed("door_output", "colours-and-ansi",
       std::string("\x01Hello\x03"
                   "3 there\x1b[2J\x1b[10;20HX\x1b[1;33;44mY\x1b[s\x1b[u\x1b[K\r\n\tT",
                   52) +
           std::string(1, '\0') + "5;7H");
  // Thirty line feeds overrun a 25-row screen and 100 letters an 80-column line; the last letter
  // is then put in the bottom right cell. The leading zero byte is added separately because a
  // plain literal would end at it.
  Seed("door_output", "scroll",
       std::string(1, '\0') + std::string(30, '\n') + std::string(100, 'z') + "\x1b[25;80Hq");
  Seed("door_input", "line-typed",
       "\x05"
       "abc\b\bd\r1 2 3\x18x\r");
  // A zero byte followed by H or P is how a DOS keyboard reports the up and down arrows.
  Seed("door_input", "keyboard-typed",
       std::string("\x00"
                   "yes\r\x00H\x00P\x7f\rq\r",
                   12));
  // A client's opening: its offers, a window size with a doubled 0xFF, keys
  // with CR LF and CR NUL, in reads of three bytes; and a transfer's bytes.
  Seed("telnet", "opening-keys",
       std::string("\x06\xff\xfb\x1f\xff\xfb\x18\xff\xfa\x1f\x00\x84\x00\xff\xff\xff\xf0"
                   "1 2\r\n3\r\x00\xff\xfd\x01\xff\xfa\x18\x00xterm\xff\xf0q\r\n",
                   42));
  // Two asterisks, 0x18 and B open a ZMODEM hex header, here after a telnet offer of binary mode
  // and a doubled FF.
  Seed("telnet", "program-bytes",
       std::string("\x01\xff\xfb\x00\x18\xff\xff**\x18"
                   "B0100\r\n\x8a\x11",
                   19));

  Seed("show_file", "codes.txt",
       "\x01"
       "A line\x01\r\n\x02"
       "Centred\r\n\x03"
       "4Colour\x1b[1mBold\x1b[0m\n" +
           std::string(120, 'w') + " end\r\n\x1a tail");

  RepReply plain;
  RepReply echo;
  echo.conference = 2;
  echo.to = "Someone";
  echo.subject = "Re: the meeting";
  echo.replyTo = 4;
  echo.text =
      "Subject: A subject longer than the header holds\n\nSee you there.\n\x01MSGID: 1:1/1 1\n"
      " * Origin: mine (1:1/1)\nSEEN-BY: 1/1\n";
  RepReply control;
  control.to = "RUCKPAK";
  control.subject = "ADD";
  control.status = '*';
  Seed("reply_packet", "three-replies.msg", RepMessagesFile("MYBBS", {plain, echo, control}));
  RepReply pastEnd;
  // The count is set by hand to claim far more blocks than the reply has.
  pastEnd.blockCount = 99;
  Seed("reply_packet", "block-count-past-the-end.msg", RepMessagesFile("MYBBS", {plain, pastEnd}));

  std::error_code ec;
  // With the error code passed in, a failed cleanup does not throw, and the run still succeeds
  // because the seeds are already written.
  std::filesystem::remove_all(gScratch, ec);
  return 0;
}
