// Offering the packed archive to the caller and sending it with the
// transfer program of the caller's protocol.
#include <string>

#include "archive/Archive.h"
#include "base/Fatal.h"
#include "base/Log.h"
#include "base/Run.h"
#include "callers/CallerFile.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "door/ProgramLine.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "prompts/Prompts.h"

namespace {

constexpr size_t kAnswerLength = 80;
constexpr int kErrorNoEntry = 2;  // the system's "no such file" error number
constexpr int64_t kAfterTransferQuietMs = 500;
constexpr int64_t kAfterTransferMostMs = 3000;

// The transfer program could not be started at all: the run ends, and no
// pointer moves.
[[noreturn]] void TransferDidNotStart(int errorNumber, const std::string& concerns) {
  DoorPuts("\r\nOh Oh! Xfer program had some kind of error\r\n");
  LogLine(Format("Error code from xfer program: %d", errorNumber), '!');
  DoorPuts("Popping you back to Maximus!\r\n\r\n");
  FatalErrorAbout(2, "Error executing xfer program", concerns);
}

// The archive reached the caller: a Blue Wave packet's name is taken, and
// the next packet of the day gets the next digit.
void CountDelivery() {
  CountCallerDownload();
  if (ArchivePacketDay() >= 0) NoteBlueWavePacketDelivered(ArchivePacketDay(), ArchivePacketDigit());
}

}  // namespace

std::string ExpandTransferTemplate(const std::string& arguments, const std::string& archiveName,
                                   uint16_t lineSpeed, int portHandle) {
  size_t percent = arguments.find('%');
  std::string tail = arguments.substr(0, percent);
  while (percent != std::string::npos) {
    size_t start = percent + 1;
    size_t next = arguments.find('%', start);
    std::string piece = arguments.substr(start, next == std::string::npos ? std::string::npos : next - start);
    const char letter = piece.empty() ? '\0' : ToLowerAscii(piece[0]);
    if (letter == 'a') {
      tail += archiveName;
    } else if (letter == 'b') {
      tail += Format("%d", static_cast<int>(lineSpeed));
    } else if (letter == 'p') {
      tail += Format("%d", portHandle);
    } else {
      // Not a placeholder of ours: the sysop's text goes through as written.
      tail += '%';
      if (!piece.empty()) tail += piece[0];
    }
    const std::string rest = piece.size() > 1 ? piece.substr(1) : std::string();
    tail += rest;
    tail += ' ';
    if (rest.empty()) break;
    percent = next;
  }
  return tail;
}

int SendArchive() {
  const bool remote = ThisRun().callMode == Remote;
  const ProtocolEntry* protocol = nullptr;
  if (!Site().protocols.empty()) {
    const uint8_t storedIndex = CurrentCaller().protocolIndex;
    if (storedIndex == 0) {
      // Here 0 is an answer too: it stands for the first protocol.
      ChooseProtocol(false);
      if (Door().CallerGone) {
        SetCallerProtocolIndex(0);
        return 0;
      }
    }
    protocol = ProtocolEntryFor(CurrentCaller().protocolIndex);
    SetCallerProtocolIndex(storedIndex);
  }
  if (!protocol && remote) {
    DoorPuts("\r\nSorry, no transfer method is set up on this system.\r\n");
    return 0;
  }

  const int64_t found = PathFileSize(ArchivePath());
  const uint64_t size = found > 0 ? static_cast<uint64_t>(found) : 0;
  DoorPuts(Format("\r\nPacked message file (%s) is %lu bytes\r\n", ArchiveName().c_str(),
                  static_cast<unsigned long>(size)));
  const uint32_t rate = TransferBytesPerMinute();
  long minutes = rate == 0 ? 0 : static_cast<long>(size / rate);
  if (minutes <= 0) minutes = 1;
  DoorPuts(Format("It will take about %ld minute(s) to download\r\n", minutes));
  DoorPuts("Are you sure you want to download it? [y,N] -> ");
  std::string answer;
  DoorGetLine(answer, kAnswerLength);
  DoorPuts("\r\n");
  const std::string word = FirstWord(answer, " \r\n;");
  if (word.empty()) return 0;
  const char choice = ToUpperAscii(word[0]);
  if (choice != 'Y' && choice != 'H') return 0;

  if (!remote) {
    CountDelivery();
    return 1;
  }
  // The caller hangs up once the transfer is over, whatever its outcome.
  if (choice == 'H') DoorEndCall();

  const std::string program = FindProgram(protocol->program);
  const std::string tail = ExpandTransferTemplate(protocol->arguments, ArchiveName(), HostUser().lineSpeed,
                                                  ChildLineDescriptor(Door().portHandle));
  LogLine(Format("Transmit %s using %s", ArchiveName().c_str(), protocol->name.c_str()), '=');
  DoorPuts(Format("Prepare to download %s using %s \r\n", ArchiveName().c_str(), protocol->name.c_str()));
  DoorConsoleLine(Format("Command line: %s %s\n", program.c_str(), tail.c_str()));
  const std::string shell = CommandProcessor();
  if (program.empty() || shell.empty()) {
    TransferDidNotStart(kErrorNoEntry, Format("the %s %s of Protos %s is not on the PATH (%s)%s",
                                              program.empty() ? "transfer program" : "command processor",
                                              program.empty() ? protocol->program.c_str() : "/bin/sh",
                                              protocol->name.c_str(), ProgramSearchPath().c_str(),
                                              program.empty() ? " nor in the system directory" : ""));
  }
  // The door relays the line to the program (speaking telnet for it on a
  // telnet line). Its error output is read as it is passed on to the
  // console: lrzsz's sz exits 0 when the caller's rz skipped the file (it
  // had one of that name), and says so only there.
  // A packet is sent from its folder, under the name the readers expect.
  const std::string command = InArchiveFolder(ShellWord(program) + tail);
  const LineProgramRun run = RunOnLine(shell, command, false, false);
  const CommandResult& result = run.result;
  const bool lineLost = run.lineLost;
  const std::string& errors = run.errors;
  if (!result.started) {
    TransferDidNotStart(result.errorNumber,
                        Format("the transfer program %s could not be started: %s", program.c_str(),
                               SystemErrorText(result.errorNumber).c_str()));
  }
  // The caller's receiver ends its session with headers and XON bytes that
  // may still be on their way: they would be read as the next answer.
  if (Door().portInUse) PortDrainInput(kAfterTransferQuietMs, kAfterTransferMostMs);
  const bool skipped = errors.find("skipped: " + ArchiveName()) != std::string::npos;
  if (result.exitStatus != 0 || lineLost || skipped) {
    DoorPuts("\r\nThe download did not complete. Your packed messages are kept for another try.\r\n");
    if (skipped) {
      DoorPuts(
          "Your program skipped the file: it already has a file of that name. Move that file away "
          "first.\r\n");
      LogLine(Format("Transfer of %s skipped by the caller's receiver", ArchiveName().c_str()), '!');
    } else {
      LogLine(Format("Error code from xfer program: %d", result.exitStatus), '!');
    }
    return 0;
  }
  DoorPuts("\r\nNo errors occured during transfer.\r\n");
  CountDelivery();
  return 1;
}
