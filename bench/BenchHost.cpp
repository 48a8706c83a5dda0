/*
 * Writes message areas to disk, points the program's globals at them for one local caller, and
 * keeps the figures for the summary. BuildBenchHost records in the host what it wrote;
 * WriteHostView turns that record into area files and a parameter file, which StartBenchCall then
 * reads. StartBenchCall replaces the site configuration whole, so SetBenchMessageLimit and
 * UseBenchZipPacker, which edit it, must come after it and before EndBenchCall. The figures are
 * kept apart from the calls and last until the process ends.
 */
#include "BenchHost.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "archive/Archive.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "capture/CaptureState.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "driver/Driver.h"
#include "platform/Text.h"
#include "samplehost/SampleHost.h"

namespace {

const char kCallerName[] = "Bench Caller";
const char* const kSenders[] = {"Alice Archer", "Bob Baker", "Carol Cooper", "Dave Dyer"};
const char* const kSubjects[] = {"New modem", "Re: Weekend poll", "Echo rules", "Offline readers"};

std::vector<Figure> gFigures;

}  // namespace

void BuildBenchHost(BenchHost& host, int areas, int newMessages, size_t bytes) {
  host.areas = areas;
  host.newMessages = newMessages;
  for (int k = 0; k < areas; ++k) {
    std::string directory = host.dir.path + "/areas/" + std::to_string(k + 1) + "/";
    std::filesystem::create_directories(directory);
    // newMessages spread evenly; message 1 is the one the pointer stands on.
    int fresh = newMessages / areas + (k < newMessages % areas ? 1 : 0);
    // Ten new messages over 4 areas give fresh 3, 3, 2, 2 and high 4, 4, 3, 3.
    int high = fresh + 1;
    for (int m = 1; m <= high; ++m) {
      SampleMessage message;
      message.from = kSenders[(k + m) % 4];
      message.to = m % 4 == 0 ? std::string(kCallerName) : std::string("All");
      message.subject = kSubjects[(k * 3 + m) % 4];
      if (m > 1 && m % 3 == 0) message.replyTo = static_cast<uint16_t>(m - 1);
      // The step of 7919 keeps this number different for every message while no area holds more
      // than 7919.
      message.text = SampleMessageText(static_cast<uint32_t>(k * 7919 + m), bytes);
      WriteStoredMessage(directory, static_cast<unsigned>(m), message);
    }
    // Index 2 must match the lastreadIndex that StartBenchCall gives the host user.
    WriteLastread(directory, 2, 1);
    // Both lists are appended to, entry k for area k + 1, so the host passed in must not have been
    // built before.
    host.areaDirectories.push_back(directory);
    host.highMessage.push_back(high);
  }
  WriteHostView(host, areas);
}

std::string WriteHostView(const BenchHost& host, int areas) {
  std::vector<SampleArea> list;
  for (int k = 0; k < areas && k < host.areas; ++k) {
    SampleArea area;
    area.number = static_cast<uint16_t>(k + 1);
    area.description = "Bench area " + std::to_string(k + 1);
    area.directory = host.areaDirectories[static_cast<size_t>(k)];
    area.echomail = k % 2 == 1;
    list.push_back(area);
  }
  std::string suffix;
  // A view of 100 areas out of 1000 gets AREA-100.DAT, AREA-100.IDX and Max-100.Prm beside the
  // full host's files, which keep the plain names.
  if (areas != host.areas) suffix.append("-").append(std::to_string(areas));
  std::string parameterFile = host.dir / ("Max" + suffix + ".Prm");
  WriteAreaFiles(host.dir / ("AREA" + suffix + ".DAT"), host.dir / ("AREA" + suffix + ".IDX"), list);
  WriteHostParameterFile(parameterFile, host.dir.path + "/", host.dir / "User.bbs",
                         host.dir / ("AREA" + suffix + ".DAT"), host.dir / ("AREA" + suffix + ".IDX"));
  return parameterFile;
}

void StartBenchCall(const BenchHost& host, const std::string& parameterFile, int areas, bool qwk) {
  if (areas < 0) areas = host.areas;
  if (chdir(host.dir.path.c_str()) != 0) std::perror(host.dir.path.c_str());
  SiteConfig site;
  if (qwk) site.qwkId = "BENCH";
  site.maximumMessages = 9999;  // the limit of a local call
  site.maxAreaScan = 9999;
  site.textFileName = host.dir / "RckMsgs.txt";
  SetSiteConfig(site);
  RunOptions options;
  options.callMode = Local;
  options.statsFileName = host.dir / "MsgStats";
  options.summaryFileName = host.dir / "Summary";
  SetRunOptions(options);
  HostUserRecord hostUser;
  hostUser.name = kCallerName;
  hostUser.privilege = 5;
  hostUser.lastreadIndex = 2;
  SetHostUser(hostUser);
  CallerConfigRecord caller;
  caller.name.fill(0);
  // Stopping one short of the array's size leaves a zero byte at the end, whatever the name's
  // length.
  for (size_t k = 0; kCallerName[k] != '\0' && k + 1 < caller.name.size(); ++k) {
    caller.name[k] = static_cast<uint8_t>(kCallerName[k]);
  }
  caller.mailFormat = qwk ? kMailFormatQwk : kMailFormatText;
  SetCurrentCaller(caller, CallerIndex());
  for (int k = 1; k <= areas; ++k) SelectCallerArea(static_cast<unsigned>(k), true);
  SetArchivePending(false);
  gCapture.areaTable.clear();
  gDoor = DoorState{};
  gDoor.portInUse = false;
  gDoor.pageLength = INT16_MAX;
  // The parameter file names the area data file, so it is read before that file is opened.
  ReadHostParameters(parameterFile.empty() ? host.dir / "Max.Prm" : parameterFile);
  OpenAreaDataFile();
  AllocateMessageTextBuffer();
}

void SetBenchMessageLimit(int limit) {
  SiteConfig site = Site();
  // The bits are kept and the sign is not: 50000 is stored as -15536.
  site.maximumMessages = static_cast<int16_t>(static_cast<uint16_t>(limit));
  SetSiteConfig(site);
}

void UseBenchZipPacker() {
  SiteConfig site = Site();
  site.packers.clear();
  // The emptied list is stored first, so that the entry added next is the only one and has index
  // 1.
  SetSiteConfig(site);
  AddPackerEntry({"Zip", "zip", "MAIL.ZIP", "_-q_-j_%a_%f"});
  SetCallerPackerIndex(1);
}

void EndBenchCall() {
  CloseAreaDataFile();
  gCapture.areaTable.clear();
  gMessageTextBuffer.clear();
}

// A benchmark function may be run several times while its iteration count is settled; a later
// figure of the same name replaces the earlier one in its place.
void RecordFigure(const Figure& figure) {
  for (Figure& f : gFigures) {
    if (f.name == figure.name) {
      f = figure;
      return;
    }
  }
  gFigures.push_back(figure);
}

void PrintFigures() {
  std::printf("\n%-52s %13s %10s  %-6s %s\n", "Figure", "Measured", "Goal", "", "");
  for (const Figure& f : gFigures) {
    if (f.goal == 0) {
      // A figure shown beside another, with no goal of its own.
      std::printf("%-52s %9.2f %-3s %10s  %-6s %s\n", f.name.c_str(), f.value, f.unit.c_str(), "-", "",
                  f.note.c_str());
      continue;
    }
    // A range takes precedence over goalIsUpperBound: with 0.9 to 1.1, 1.05 is met and 0.85 is
    // missed. An upper bound includes the goal itself, a lower bound does not.
    bool met = f.goalLow > 0        ? f.goalLow <= f.value && f.value <= f.goal
               : f.goalIsUpperBound ? f.value <= f.goal
                                    : f.value > f.goal;
    std::string goal = f.goalLow > 0 ? Format("%.2f-%.2f", f.goalLow, f.goal)
                                     : Format("%s%.2f", f.goalIsUpperBound ? "<=" : "> ", f.goal);
    std::printf("%-52s %9.2f %-3s %10s  %-6s %s\n", f.name.c_str(), f.value, f.unit.c_str(), goal.c_str(),
                met ? "met" : "MISSED", f.note.c_str());
  }
  std::fflush(stdout);
}
