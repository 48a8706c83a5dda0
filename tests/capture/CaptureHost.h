// A small host in a temporary directory for the capture tests: AREA.DAT, its
// index and the parameter file written by the sample-host builder, area
// directories with stored messages, and the run's globals set for one caller.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CallerEdit.h"
#include "archive/Archive.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "capture/CaptureState.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "driver/Driver.h"
#include "harness/TempDir.h"
#include "platform/Line.h"
#include "samplehost/SampleHost.h"

inline std::string OnDisk(const std::string& lines) {
  std::string out;
  for (char c : lines) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct CaptureHost : ::testing::Test {
  TempDir dir;

  void SetUp() override {
    SetSiteConfig(SiteConfig{});
    SetRunOptions(RunOptions{});
    HostUserRecord host;
    host.name = "Caller Name";
    host.privilege = 5;
    host.lastreadIndex = 2;
    SetHostUser(host);
    SetCurrentCaller(CallerConfigRecord{}, CallerIndex());
    PutName("Caller Name");
    SetArchivePending(false);
    gCapture.areaTable.clear();
    gDoor = DoorState{};
    gDoor.CallerGone = true;  // nothing reaches a line unless a test asks for it
    gDoor.portInUse = false;
    EditSiteConfig([&](SiteConfig& site) { site.textFileName = dir / "RckMsgs.txt"; });
    EditRunOptions([&](RunOptions& options) {
      options.statsFileName = dir / "MsgStats";
      options.summaryFileName = dir / "Summary";
    });
    AllocateMessageTextBuffer();
  }
  void TearDown() override {
    CloseAreaDataFile();
    gCapture.areaTable.clear();
    gMessageTextBuffer.clear();
    if (peer >= 0) {
      LineRelease();
      close(peer);
      close(childEnd);
    }
  }

  void PutName(const std::string& name) {
    EditCurrentCaller([&](CallerConfigRecord& r) {
      r.name.fill(0);
      for (size_t k = 0; k < name.size() && k < r.name.size() - 1; ++k)
        r.name[k] = static_cast<uint8_t>(name[k]);
    });
  }

  std::string AreaDir(unsigned number) const { return dir.path + "/areas/" + std::to_string(number) + "/"; }

  SampleArea Area(unsigned number, const std::string& description, bool echomail = false) {
    SampleArea a;
    a.number = static_cast<uint16_t>(number);
    a.description = description;
    a.directory = AreaDir(number);
    a.echomail = echomail;
    std::filesystem::create_directories(a.directory);
    return a;
  }

  // Writes AREA.DAT, the index and Max.Prm, reads the parameters and opens
  // AREA.DAT as start-up does; every area is selected.
  void WriteHost(const std::vector<SampleArea>& areas, uint16_t recordLength = 980) {
    WriteAreaFiles(dir / "AREA.DAT", dir / "AREA.IDX", areas, recordLength);
    WriteHostParameterFile(dir / "Max.Prm", dir.path + "/", dir / "User.bbs", dir / "AREA.DAT",
                           dir / "AREA.IDX");
    ASSERT_EQ(ReadHostParameters(dir / "Max.Prm"), 1);
    OpenAreaDataFile();
    for (const SampleArea& a : areas) SelectCallerArea(a.number, true);
  }

  // Messages first..last of an area, each a short body.
  void Messages(unsigned area, unsigned first, unsigned last, const std::string& to = "All",
                uint16_t attributes = 0) {
    for (unsigned n = first; n <= last; ++n) {
      SampleMessage m;
      m.from = "Sender " + std::to_string(n);
      m.to = to;
      m.subject = "Subject " + std::to_string(n);
      m.attributes = attributes;
      m.text = "Text of message " + std::to_string(n) + ".\r";
      WriteStoredMessage(AreaDir(area), n, m);
    }
  }

  // The caller's side of the line: what DoorPuts sent is read back here.
  int peer = -1;
  int childEnd = -1;
  void ConnectCaller() {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    peer = sv[0];
    childEnd = sv[1];
    fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);
    gDoor.CallerGone = false;
    gDoor.portInUse = true;
    gDoor.portHandle = childEnd;
    gDoor.remoteOutput = true;
  }
  std::string CallerSaw() {
    PortFlushPending();
    std::string out;
    char buffer[65536];
    for (;;) {
      ssize_t got = read(peer, buffer, sizeof buffer);
      if (got <= 0) break;
      out.append(buffer, static_cast<size_t>(got));
    }
    return out;
  }
};
