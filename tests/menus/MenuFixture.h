// One caller at the menus for a test: the run's records reset to "Ann
// Caller" with an hour left at privilege 5, no areas and no pending archive;
// and the pieces of a test host the menus read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CallerEdit.h"
#include "archive/Archive.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "capture/CaptureState.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "driver/Driver.h"
#include "harness/TempDir.h"
#include "menus/MenuSession.h"
#include "platform/Clock.h"
#include "samplehost/SampleHost.h"

struct MenuFixture : ::testing::Test {
  void SetUp() override {
    SetSiteConfig(SiteConfig{});
    HostUserRecord host;
    host.name = "Ann Caller";
    host.minutesLeft = 60;
    host.privilege = 5;
    SetHostUser(host);
    SetCurrentCaller(CallerConfigRecord{}, CallerIndex());
    gCapture.areaTable.clear();
    SetArchivePending(false);
    SetArchiveName("");
    SetArchiveFolder("");
    EditRunOptions([&](RunOptions& options) { options.startClock = ProcessClockMs(); });
  }
  void TearDown() override {
    CloseTestAreaData();
    gCapture.areaTable.clear();
  }
};

// Area `number` of a test host, its message directory dir/a<number>/.
inline SampleArea TestArea(const TempDir& dir, uint16_t number, const std::string& description) {
  SampleArea area;
  area.number = number;
  area.description = description;
  area.directory = dir / ("a" + std::to_string(number)) + "/";
  return area;
}

// AREA.DAT and AREA.IDX of `areas` in dir, AREA.DAT open for the operation.
inline void WriteTestAreas(const TempDir& dir, const std::vector<SampleArea>& areas) {
  WriteAreaFiles(dir / "AREA.DAT", dir / "AREA.IDX", areas);
  OpenTestAreaData(dir / "AREA.DAT");
}

// A pending archive on disk, as the packer leaves it.
inline std::string PendingTestArchive(const TempDir& dir) {
  const std::string archive = dir / "RCK00001.ZIP";
  WriteWholeFile(archive, "PK");
  SetArchiveName(archive);
  SetArchivePending(true);
  return archive;
}
