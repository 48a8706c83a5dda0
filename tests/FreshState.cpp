// Every test of every suite starts from the state of a fresh process: each
// layer's reset runs before the test, so no test depends on the ones that ran
// before it (the suites are run shuffled).
#include <gtest/gtest.h>

#include "base/Run.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "config/HostFiles.h"
#include "door/Door.h"
#include "platform/Console.h"
#include "platform/Line.h"
#include "rep/Reply.h"
#include "sysop/Sysop.h"

namespace {

struct FreshState : ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    ResetConsole();
    ResetLine();
    ResetBaseState();
    ResetConfigState();
    ResetDoorState();
    ResetCallerState();
    ResetCaptureState();
    ResetSysopState();
    ResetReplyState();
  }
};

const bool kInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshState);
  return true;
}();

}  // namespace
