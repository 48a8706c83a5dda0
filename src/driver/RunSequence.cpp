// The run sequence: start-up in its fixed order, the hand-over to the main
// menu, and the end of the call, with the new caller's help and the waits of
// the end of the call.
#include <cstdint>
#include <string>

#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "capture/PendingArchive.h"
#include "config/ActivityMarker.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "driver/Driver.h"
#include "menus/Menus.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Text.h"
#include "rep/Reply.h"

namespace {

// A local call captures without the configured limit.
constexpr int16_t kLocalMessageLimit = 9999;
// Characters counted per message when the line speed sets the limit.
constexpr uint32_t kBytesPerMessage = 500;

}  // namespace

int16_t LineSpeedMessageLimit(uint32_t bytesPerMinute, uint16_t minutesLeft, uint16_t lineSpeed,
                              int16_t configuredLimit) {
  uint64_t estimate = static_cast<uint64_t>(bytesPerMinute) * minutesLeft / kBytesPerMessage;
  // The limit is an unsigned 16-bit count (up to 65535), so an estimate
  // below it fits the field too.
  uint32_t configured = static_cast<uint16_t>(configuredLimit);
  if (estimate < configured && lineSpeed != 0) return static_cast<int16_t>(static_cast<uint16_t>(estimate));
  return configuredLimit;
}

void LoadRunSettings() {
  SetStartClock(ProcessClockMs());
  std::string start = CurrentDirectory();
  if (start.empty() || start.back() != '/') start += '/';
  SetStartDirectory(start);

  ResetSiteConfig();
  ClearRunConfigFlags(0xFFFF);
  ReadSiteConfig(ThisRun().configFileName);
  if (ThisRun().taskNumber != 0 && !Logging().fileName.empty()) {
    PutTaskNumberInLogName(ThisRun().taskNumber);
  }

  if (ReadHostParameters(ThisRun().hostParameterFileName) < 0) {
    FatalErrorAbout(3, "Error opening PRM file!\r\n",
                    AboutFile("the host parameter file", ThisRun().hostParameterFileName));
  }
  if (ChangeToDirectory(HostSystemDirectory()) != 0) {
    // Nothing for the caller; the sysop is told which directory.
    ReportToSysop("The system directory cannot be entered",
                  Format("%s, named in %s: %s", HostSystemDirectory().c_str(),
                         FullPath(ThisRun().hostParameterFileName).c_str(), LastFileFailure().c_str()));
    EndRun(2);
  }
  // From here on relative names are relative to the host's system directory.

  if (ThisRun().callMode == Local) SetMaximumMessages(kLocalMessageLimit);
  CreateActivityMarker();
  if (ThisRun().taskNumber != 0 && !ThisRun().summaryFileName.empty()) {
    SetSummaryFileName(ThisRun().summaryFileName + Format(".%03d", ThisRun().taskNumber));
  }
  // Formed once, so that every capture, the packer and the end of the run
  // use the same names.
  FormTaskFileNames();
  MarkTaskFileNamesFormed();
  // A copy on this line that was killed left its work files, private mail
  // among them; they go before this run claims an archive name.
  RemoveLeftWorkFiles({Site().textFileName, ThisRun().statsFileName, ThisRun().summaryFileName,
                       Format("tmprck%02d", static_cast<int>(ThisRun().taskNumber))});
  // Its folders too: a QWK packet of the caller's mail, and what an upload
  // brought in from outside.
  RemoveFolderTree(QwkFolderName());
  RemoveFolderTree(ReplyFolderName());
}

void FormTaskFileNames() {
  if (ThisRun().taskNumber == 0) return;
  FormTaskTextFileName(ThisRun().taskNumber);
  if (!ThisRun().statsFileName.empty()) {
    SetStatsFileName(ThisRun().statsFileName + Format(".%d", static_cast<int>(ThisRun().taskNumber)));
  }
}

void RunSequence() {
  // How to talk on the line is known before its first byte is read: a telnet
  // client negotiates the moment it connects, before the banner's key wait.
  ReadLineKeywords(ThisRun().configFileName);
  DoorUseTelnet(Site().telnet);
  DoorUseAnsiDetect(Site().ansiDetect);
  DoorStartup();
  if (ThisRun().remoteRequested) {
    DoorLogonRemote();
    DoorDetectAnsi();
  } else {
    DoorLogonLocal();
  }
  if (!Door().CallerGone) {
    DoorClearScreen();
    DoorBanner();
  }

  LoadRunSettings();
  DoorUseTelnet(Site().telnet);
  LoadHostUserRecord(ThisRun().lastUserFileName);
  std::string hostCallerName = HostUser().name;

  if (ThisRun().callMode < Local) {
    // No line handed over: the sysop is at the console, not a remote caller.
    SetCallMode(Door().portInUse ? Remote : Local);
  }
  // The caller's time holds from here: a caller who keeps the line busy with
  // keys is ended when it is used up.
  const int32_t allowed = CallMinutesAllowed(HostUser().minutesLeft, HostUser().privilege,
                                             ThisRun().callMode == Local, Site().callTimeLimit);
  if (allowed >= 0) DoorSetTimeLimit(ThisRun().startClock + static_cast<int64_t>(allowed) * 60000);
  // No more messages than this call has the minutes to send.
  const auto minutesForTransfer = static_cast<uint16_t>(allowed >= 0 ? allowed : HostUser().minutesLeft);
  SetMaximumMessages(LineSpeedMessageLimit(TransferBytesPerMinute(), minutesForTransfer, HostUser().lineSpeed,
                                           Site().maximumMessages));

  // Nothing about a caller is made or logged for a line that never carried a
  // key from one: a host that started the door on a dead line, or a caller
  // who dropped at the banner.
  const bool answered = Door().callerKeySeen;
  bool newCaller = false;
  if (answered) {
    newCaller = LoadCallerRecord(hostCallerName);
    ChooseCharset(false);
    // Only after the caller file is closed: the help waits for the caller,
    // and the other lines must be able to save meanwhile.
    if (newCaller) ShowNewCallerHelp();
    if (!Door().CallerGone) NoteCallerPastBanner();
    OpenAreaDataFile();
    AllocateMessageTextBuffer();
    ValidateCallerChoices();
    Welcome();
  }
  LogLine(Format("Begin, v%2.2f", kProgramVersion), '+');
  if (answered) {
    LogLine(Format(newCaller ? "New User: %s logging on" : "User: %s logging on", hostCallerName.c_str()),
            ':');
  }
  if (!Site().qwkIdRefused.empty()) {
    LogLine(Format("QwkId %s is not 1 to 8 letters or digits: no QWK packets", Site().qwkIdRefused.c_str()),
            '!');
  }
  if (answered) {
    if (RunConfigFlags() & (NeedsConfig | AreasChanged)) {
      ConfigurationDialog();
    } else {
      DoorPuts("\r\nScanning your message areas. Hang on....");
      DoorShowNow();
      CheckAvailableAreas(LoadAreaTable());
    }
    MainMenu();
  }

  // The end of the call: goodbye first, then the pointers.
  DoorPuts("\r\n\r\n");
  if (!Site().signOutMessage.empty()) {
    DoorPuts(Site().signOutMessage);
    DoorPuts("\r\n");
  }
  if (!Door().CallerGone && ThisRun().callMode == Remote) {
    DoorPuts("Heading back to Maximus. Please wait a sec....\r\n");
  }
  if (CapturedCount() != 0) UpdateLastread();
  if (ThisRun().callMode == Remote) {
    WaitSeconds(3);
    PortFlushOutput();
    // A caller who hung up during the goodbye has ended the call as a
    // hang-up too.
    DoorCheckCarrier();
  }
  // A caller whose time was used up is still on the line: a normal end.
  if (Door().CallerGone && !Door().timeUp) {
    LogLine("User requested hangup", '#');
    PortSetDtr(false);
    WaitSeconds(4);
    PortSetDtr(true);
    EndRun(5);
  }
  EndRun(0);
}

void ShowNewCallerHelp() {
  if (ShowTextFile(Site().newHelpFileName) >= 0) {
    DoorPressAKey();
    DoorNewLine();
  }
}

void WaitSeconds(uint16_t seconds) {
  // The interval is held in 16 bits of milliseconds: at most 65 seconds.
  uint16_t intervalMs = static_cast<uint16_t>(seconds * 1000u);
  // What the caller was told goes out before the wait, not after it.
  PortFlushPending();
  ConsoleDraw();
  int64_t end = ProcessClockMs() + intervalMs;
  for (int64_t now = ProcessClockMs(); now < end; now = ProcessClockMs()) SleepMs(end - now);
}
