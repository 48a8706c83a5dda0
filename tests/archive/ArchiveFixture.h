// A system directory for one packing or sending test: the working directory
// is a fresh temporary directory, the run's records are reset, the log is a
// file there, and keys for the local keyboard come from a pipe.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "CallerEdit.h"
#include "archive/Archive.h"
#include "base/Log.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "capture/CaptureState.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "driver/Driver.h"
#include "harness/Program.h"
#include "harness/TempDir.h"
#include "platform/Console.h"
#include "platform/Text.h"

struct ArchiveFixture : ::testing::Test {
  TempDir dir;
  std::string oldCwd;
  int savedStdin = -1;

  void SetUp() override {
    oldCwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path);
    SetSiteConfig(SiteConfig{});
    SetLogSettings(2, dir / "max.log");
    SetRunOptions(RunOptions{});
    EditRunOptions([&](RunOptions& options) { options.callMode = Local; });
    SetCurrentCaller(CallerConfigRecord{}, CallerIndex());
    SetHostUser(HostUserRecord{});
    gDoor = DoorState{};
    gDoor.portInUse = false;
    gCapture.areaTable.assign(2, AreaEntry{});
    gCapture.areaTable[0].number = 1;
    gCapture.areaTable[0].updateLastread = 1;
    gCapture.areaTable[1].number = 4;
    gCapture.areaTable[1].updateLastread = 1;
    gCapture.capturedCount = 3;
    gCapture.statsFileCreated = true;
    SetArchiveName("");
    SetArchiveFolder("");
    SetArchivePending(false);
    WriteWholeFile(dir / "RckMsgs.txt", "Captured messages for the caller\r\n");
    WriteWholeFile(dir / "MsgStats", "Area 1: 0003\r\n");
    Keys("");
  }

  void TearDown() override {
    ReleaseArchiveName();
    ConsoleStop();
    if (savedStdin >= 0) {
      dup2(savedStdin, 0);
      close(savedStdin);
    }
    std::filesystem::current_path(oldCwd);
  }

  // The local keyboard types `text` and then ends.
  void Keys(const std::string& text) {
    if (savedStdin < 0) savedStdin = dup(0);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(p[1]);
    dup2(p[0], 0);
    close(p[0]);
    ConsoleStart(true);
  }

  // A program in the system directory, found there by its bare name.
  void Script(const std::string& name, const std::string& body) {
    WriteWholeFile(dir / name, "#!/bin/sh\n" + body + "\n");
    chmod((dir / name).c_str(), 0755);
  }

  std::string Screen() const {
    std::string text;
    for (int row = 0; row < kScreenRows; ++row) text += ScreenRowText(row) + "\n";
    return text;
  }

  // A log line with this marker whose text holds `text`.
  bool Logged(char marker, const std::string& text) const {
    std::istringstream log(ReadWholeFile(dir / "max.log"));
    std::string line;
    while (std::getline(log, line)) {
      if (!line.empty() && line[0] == marker && line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  bool AnyMarkLeft() const {
    for (const AreaEntry& entry : gCapture.areaTable) {
      if (entry.updateLastread != 0) return true;
    }
    return false;
  }
};
