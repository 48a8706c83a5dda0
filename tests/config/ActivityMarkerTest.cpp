// Activity markers of the tasks that run the program on one host.
#include <gtest/gtest.h>

#include "CallerEdit.h"
#include "config/ActivityMarker.h"
#include "config/ChildProcess.h"
#include "driver/Driver.h"
#include "harness/TempDir.h"

namespace {

// Checks the marker files by which copies of the program in one directory notice each other. The
// tests that touch files enter a fresh temporary directory first, because markers are made and
// looked for in the working directory. They also set the task number before creating a marker,
// since that number ends the file name.
bool Exists(const TempDir& dir, const std::string& name) { return std::filesystem::exists(dir / name); }

TEST(ActivityMarker, NameCarriesTheTaskNumber) {
  EXPECT_EQ(ActivityMarkerName(0), "RkpkAct.000");
  EXPECT_EQ(ActivityMarkerName(3), "RkpkAct.003");
  EXPECT_EQ(ActivityMarkerName(12), "RkpkAct.012");
}

TEST(ActivityMarker, ASingleCopySeesNoOtherAndKeepsItsMarker) {
  TempDir dir;
  ScopedWorkingDirectory inside(dir.path);
  EditRunOptions([&](RunOptions& options) { options.taskNumber = 1; });
  CreateActivityMarker();
  ASSERT_TRUE(Exists(dir, "RkpkAct.001"));
  EXPECT_FALSE(OtherTaskActive());
  EXPECT_TRUE(Exists(dir, "RkpkAct.001"));
}

TEST(ActivityMarker, AnotherTasksMarkerMeansActive) {
  TempDir dir;
  ScopedWorkingDirectory inside(dir.path);
  WriteWholeFile(dir / "RkpkAct.003", "");                 // left by task 3
  std::filesystem::create_directory(dir / "RkpkAct.004");  // not an ordinary file
  EditRunOptions([&](RunOptions& options) { options.taskNumber = 1; });
  CreateActivityMarker();
  EXPECT_TRUE(OtherTaskActive());
  std::filesystem::remove(dir / "RkpkAct.003");
  // The task's own marker 001 and the directory 004 are still there, so this shows that neither of
  // them counts as another task.
  EXPECT_FALSE(OtherTaskActive());
}

TEST(ActivityMarker, CreationKeepsAnExistingMarkerAndRemovalReportsSuccess) {
  TempDir dir;
  ScopedWorkingDirectory inside(dir.path);
  EditRunOptions([&](RunOptions& options) { options.taskNumber = 2; });
  WriteWholeFile(dir / "RkpkAct.002", "x");
  CreateActivityMarker();
  // The x would be gone if creation truncated or replaced the file.
  EXPECT_EQ(ReadWholeFile(dir / "RkpkAct.002"), "x");
  EXPECT_TRUE(RemoveActivityMarker());
  EXPECT_FALSE(Exists(dir, "RkpkAct.002"));
  // The second removal finds no file, which is reported as false.
  EXPECT_FALSE(RemoveActivityMarker());
}

}  // namespace
