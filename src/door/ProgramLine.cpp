// The relay between the caller's line and a transfer program: the program
// never holds the line itself, so nothing it leaves behind can keep the
// caller connected, and every wait on the caller's side has an end.
#include "door/ProgramLine.h"

#include <cstdint>
#include <string>
#include <vector>

#include "base/Log.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "door/Telnet.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Relay.h"
#include "platform/Text.h"

namespace {

// Every wait is woken by the line, the program's end or a signal; this only
// bounds how late the limits below are looked at.
constexpr int kStepMs = 1000;
// A caller who takes nothing of what is queued for this long is gone, as at
// a stalled write anywhere else on the line.
constexpr int64_t kStallMs = 60000;
constexpr int kStopGraceMs = 2000;
// A ZMODEM receiver ends its session with a ZFIN header (a hex header: ZPAD
// ZDLE 'B' and the type 08) and then waits for the sender's "OO", three
// times ten seconds in lrzsz's rz. A sender that flushed its terminal as it
// ended never sends it; once the caller's side has been quiet this long
// after the ZFIN, the door says it for the sender.
constexpr char kZmodemFinHeader[] =
    "*\x18"
    "B08";
constexpr int64_t kOverAndOutAfterMs = 2000;
// A receiver that has stopped may leave its client reading the line, and a
// sender resends a block now and then (lrzsz's sz about once a minute) into
// it. A stream the receiver takes in silence moves far more than this over
// TransferIdle seconds, even at 300 bit/s.
constexpr size_t kStreamShowsMoreThan = 4096;
// Of the program's error output only the end is kept.
constexpr size_t kErrorsKept = 65536;

// Without a line (a harness, a host that gave none) there is nothing to
// relay: the program runs with the null device for its input.
LineProgramRun RunWithoutLine(const std::string& shell, const std::string& commandText, bool privateFiles) {
  LineProgramRun run;
  WatchedCommand command;
  run.result.errorNumber = CommandStart(command, shell, commandText, "", privateFiles, true);
  if (run.result.errorNumber != 0) return run;
  run.result.started = true;
  while (!command.ended) {
    CommandWatch(command, kStepMs, run.errors);
    if (!command.ended && HangupSignalled()) {
      CommandStop(command, kStopGraceMs);
      run.lineLost = true;
      gDoor.CallerGone = true;
    }
  }
  CommandFinish(command);
  run.result.exitStatus = command.exitStatus;
  return run;
}

}  // namespace

LineProgramRun RunOnLine(const std::string& shell, const std::string& commandText, bool callerSends,
                         bool privateFiles) {
  if (!gDoor.portInUse || gDoor.portHandle < 0) return RunWithoutLine(shell, commandText, privateFiles);
  LineProgramRun run;
  // What the caller was shown goes out before the program's first byte.
  PortFlushPending();
  ConsoleBeforeChild();
  RelaySession relay;
  const int line = gDoor.portHandle;
  int error = RelayStart(relay, shell, commandText, line, true, privateFiles);
  if (error != 0) {
    ConsoleAfterChild();
    run.result.errorNumber = error;
    return run;
  }
  run.result.started = true;
  const bool telnet = TelnetActive();
  const int64_t idleMs = static_cast<int64_t>(Site().transferIdleSeconds) * 1000;
  std::string toCaller;
  std::string toProgram;
  std::string reply;
  std::vector<uint8_t> decoded;
  const int64_t start = ProcessClockMs();
  // The last sign that the caller's side moves: bytes from it, or (for a
  // download) more than kStreamShowsMoreThan bytes of ours taken since the
  // sign before.
  int64_t lastSign = start;
  size_t takenSinceSign = 0;
  int64_t lastUnstuck = start;  // the line took bytes, or had none to take
  int64_t lastHeard = start;    // bytes came from the caller
  bool gone = false;
  std::string programTail;  // the last bytes from the program, for a header split over two reads
  int64_t finishedAt = -1;  // the program sent its ZFIN (an upload's receiver)
  bool overAndOut = false;  // the door said "OO" for the sender
  for (;;) {
    RelayTraffic traffic;
    const size_t queued = toCaller.size();
    RelayStep(relay, line, kStepMs, toCaller, toProgram, traffic);
    const size_t taken = queued - toCaller.size();
    run.errors += traffic.errors;
    if (run.errors.size() > 2 * kErrorsKept) {
      run.errors.erase(0, run.errors.size() - kErrorsKept);
    }
    if (!traffic.fromProgram.empty()) {
      if (telnet) {
        TelnetEncode(reinterpret_cast<const uint8_t*>(traffic.fromProgram.data()), traffic.fromProgram.size(),
                     toCaller);
      } else {
        toCaller += traffic.fromProgram;
      }
    }
    if (!traffic.fromPeer.empty()) {
      if (telnet) {
        decoded.resize(traffic.fromPeer.size());
        size_t count = TelnetDecode(gTelnet, TelnetUse::Program,
                                    reinterpret_cast<const uint8_t*>(traffic.fromPeer.data()),
                                    traffic.fromPeer.size(), decoded.data(), reply);
        toProgram.append(reinterpret_cast<const char*>(decoded.data()), count);
        toCaller += reply;
        reply.clear();
      } else {
        toProgram += traffic.fromPeer;
      }
    }
    const int64_t now = ProcessClockMs();
    if (!traffic.fromPeer.empty()) lastHeard = now;
    if (callerSends && !traffic.fromProgram.empty() && finishedAt < 0) {
      programTail += traffic.fromProgram;
      if (programTail.find(kZmodemFinHeader) != std::string::npos) finishedAt = now;
      if (programTail.size() > 8) programTail.erase(0, programTail.size() - 8);
    }
    if (finishedAt >= 0 && !overAndOut && !relay.programEnded && now - finishedAt > kOverAndOutAfterMs &&
        now - lastHeard > kOverAndOutAfterMs) {
      toProgram += "OO";
      overAndOut = true;
    }
    takenSinceSign += taken;
    if (!traffic.fromPeer.empty() || (!callerSends && takenSinceSign > kStreamShowsMoreThan)) {
      lastSign = now;
      takenSinceSign = 0;
    }
    if (traffic.peerProgress || toCaller.empty()) lastUnstuck = now;
    if (traffic.peerClosed || HangupSignalled() || now - lastUnstuck > kStallMs) {
      gone = true;
      break;
    }
    if (relay.programEnded && relay.terminalDone && toCaller.empty()) break;
    // The sender's side has stopped when nothing comes from it; a receiver
    // of a stream may say nothing for long, and has stopped when the line
    // takes no more than a resent block or two of ours either.
    if (!relay.programEnded && now - lastSign > idleMs) {
      run.idle = true;
      break;
    }
  }
  if (gone || run.idle) {
    // A transfer cut off is not a delivery, whatever the program says as it
    // is ended.
    run.lineLost = gone && !relay.programEnded;
    RelayStop(relay, kStopGraceMs);
    if (gone) gDoor.CallerGone = true;
  }
  RelayClose(relay, &run.errors);
  run.result.exitStatus = relay.exitStatus;
  ConsoleAfterChild();
  if (run.idle) {
    const unsigned seconds = Site().transferIdleSeconds;
    DoorPuts(
        Format("\r\n\r\nThe transfer was ended: nothing moved on your side for %u seconds.\r\n", seconds));
    LogLine(Format("Transfer ended: the caller's side stood still for %u seconds", seconds), '!');
  }
  return run;
}
