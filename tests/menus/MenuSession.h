// Plays a remote caller against one menu operation, in-process: the door's
// line is one end of a socket pair, the test holds the other. The operation
// runs on a worker thread and blocks on its key waits like a real call; the
// test thread answers each prompt once its text has arrived, answers the
// door's "[Press a Key]" pauses, and records every byte the caller received.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CallerEdit.h"
#include "capture/Capture.h"
#include "capture/CaptureState.h"
#include "door/Door.h"
#include "driver/Driver.h"
#include "platform/Files.h"
#include "platform/Line.h"

struct CallerStep {
  std::string waitFor;  // text the caller must have received (since the last step)
  std::string send;     // keys then typed
};

// "[Press a Key]" and the 13 backspaces that blank it, without ANSI.
inline std::string WithoutPauses(std::string text) {
  const std::string pause = "[Press a Key]";
  std::string rub;
  for (int i = 0; i < 13; ++i) rub += "\b \b";
  for (size_t at; (at = text.find(pause)) != std::string::npos;) {
    size_t end = at + pause.size();
    if (text.compare(end, rub.size(), rub) == 0) end += rub.size();
    text.erase(at, end - at);
  }
  return text;
}

inline size_t CountOf(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(piece, at)) != std::string::npos; at += piece.size()) ++n;
  return n;
}

// Runs `operation` as the door's remote caller plays `steps`. After the last
// step the caller hangs up when `hangUp` is set (the line reads end of
// stream), otherwise it waits for the operation to return. Returns what the
// caller received, pauses removed.
inline std::string PlayCaller(const std::function<void()>& operation, const std::vector<CallerStep>& steps,
                              bool hangUp = false) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
    ADD_FAILURE() << "socketpair";
    return {};
  }
  const int line = pair[0];
  const int peer = pair[1];
  gDoor = DoorState{};
  gDoor.portInUse = true;
  gDoor.portHandle = line;
  gDoor.remoteOutput = true;
  gDoor.remoteInput = true;
  gDoor.carrierWatch = true;  // a hang-up is seen as a carrier loss
  EditRunOptions([&](RunOptions& options) { options.callMode = Remote; });
  LineAttach(line);

  std::atomic<bool> finished{false};
  std::thread worker([&] {
    operation();
    PortFlushPending();
    finished = true;
  });

  std::string received;
  size_t stepStart = 0;  // where the current step's text is looked for
  size_t pauseScan = 0;
  size_t next = 0;
  bool hungUp = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    pollfd p{peer, POLLIN, 0};
    if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
      char buffer[4096];
      const ssize_t got = read(peer, buffer, sizeof buffer);
      if (got > 0) received.append(buffer, static_cast<size_t>(got));
    } else if (finished) {
      break;
    }
    for (size_t at; (at = received.find("[Press a Key]", pauseScan)) != std::string::npos;) {
      pauseScan = at + 1;
      (void)!write(peer, "\x01", 1);
    }
    if (next < steps.size()) {
      const size_t at = received.find(steps[next].waitFor, stepStart);
      if (at != std::string::npos) {
        stepStart = at + steps[next].waitFor.size();
        (void)!write(peer, steps[next].send.data(), steps[next].send.size());
        ++next;
      }
    } else if (hangUp && !hungUp) {
      shutdown(peer, SHUT_WR);
      hungUp = true;
    }
    if (std::chrono::steady_clock::now() > deadline && !hungUp) {
      ADD_FAILURE() << "the caller waited in vain; step " << next << " of " << steps.size() << "; received:\n"
                    << received;
      shutdown(peer, SHUT_WR);
      hungUp = true;
    }
  }
  worker.join();
  LineRelease();
  close(peer);
  close(line);
  if (next < steps.size()) ADD_FAILURE() << "step " << next << " never came; received:\n" << received;
  gDoor = DoorState{};
  return WithoutPauses(received);
}

// AREA.DAT of a test host, open for the operation as the run keeps it open.
inline void OpenTestAreaData(const std::string& path) {
  if (FileIsOpen(gCapture.areaDataFile)) FileClose(gCapture.areaDataFile);
  FileMode mode;
  ASSERT_EQ(FileOpen(gCapture.areaDataFile, path, mode), OpenResult::Ok);
  gCapture.areaRecordLength = 980;
}

inline void CloseTestAreaData() {
  if (FileIsOpen(gCapture.areaDataFile)) FileClose(gCapture.areaDataFile);
  gCapture.areaRecordLength = 0;
}
