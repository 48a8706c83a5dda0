/*
 * Checks how programs are looked up and started, using real files and the real /bin/sh. One test
 * plants small scripts in temporary directories and swaps PATH and the working directory around
 * its lookups; the others run one-line shell commands and read the outcome from the returned
 * CommandResult. Those settings and the signal state outlive a test, so the code that changes them
 * puts them back.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "harness/TempDir.h"
#include "platform/Process.h"

namespace {

void MakeProgram(const std::string& path, mode_t mode) {
  WriteWholeFile(path, "#!/bin/sh\nexit 0\n");
  chmod(path.c_str(), mode);
}

// Sets PATH and the working directory for one test and puts them back.
struct SearchSetting {
  std::string oldPath;
  std::string oldCwd;
  SearchSetting(const std::string& path, const std::string& cwd) {
    const char* p = getenv("PATH");
    oldPath = p ? p : "";
    oldCwd = std::filesystem::current_path().string();
    setenv("PATH", path.c_str(), 1);
    std::filesystem::current_path(cwd);
  }
  ~SearchSetting() {
    setenv("PATH", oldPath.c_str(), 1);
    std::filesystem::current_path(oldCwd);
  }
};

TEST(ProcessTest, FindProgramLooksAlongThePathThenInTheCurrentDirectory) {
  TempDir bin, work, other;
  MakeProgram(bin / "pack", 0755);
  MakeProgram(bin / "plain", 0644);
  std::filesystem::create_directory(bin / "folder");
  MakeProgram(other / "pack", 0755);
  MakeProgram(work / "dsz", 0755);
  MakeProgram(work / "pack", 0755);  // planted beside the host's files
  // The PATH has a missing directory, an empty entry, bin and other, in that order. An empty entry
  // traditionally means the current directory, but work's own "pack" must still lose to the one in
  // bin.
  SearchSetting setting(other.path + "/nothing::" + bin.path + ":" + other.path, work.path);
  EXPECT_EQ(FindProgram("pack"), bin / "pack");
  EXPECT_EQ(FindProgram("dsz"), work / "dsz");
  // This one has no execute bit; the folder below is refused for not being a file.
  EXPECT_EQ(FindProgram("plain"), "");
  EXPECT_EQ(FindProgram("folder"), "");
  EXPECT_EQ(FindProgram("missing"), "");
  EXPECT_EQ(FindProgram(""), "");
  // A name with a '/' is taken as given.
  EXPECT_EQ(FindProgram("./dsz"), "./dsz");
  EXPECT_EQ(FindProgram(other / "pack"), other / "pack");
  EXPECT_EQ(FindProgram(bin / "plain"), "");
}

TEST(ProcessTest, SpawnRedirectsOutputAndReportsTheExitStatus) {
  TempDir dir;
  std::string listing = dir / "tmprck01";
  // These 24 bytes are longer than the 18 the command writes, so a file opened without truncation
  // would keep a tail.
  WriteWholeFile(listing, "old listing that must go");
  CommandResult r = SpawnAndWait("/bin/sh", "echo 'packed  two files'; exit 3", listing);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exitStatus, 3);
  EXPECT_EQ(ReadWholeFile(listing), "packed  two files\n");
  r = SpawnAndWait("/bin/sh", "kill -TERM $$", "");
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exitStatus, 128 + SIGTERM);
}

TEST(ProcessTest, ChildGetsDefaultSignalsAndAnEmptyMask) {
  // The program itself ignores SIGPIPE and may block signals; the child must not.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  sigprocmask(SIG_BLOCK, &block, &oldMask);
  // With an inherited SIG_IGN or mask the shell would outlive its own signal and reach exit 0.
  CommandResult pipeResult = SpawnAndWait("/bin/sh", "kill -PIPE $$; exit 0", "");
  CommandResult maskResult = SpawnAndWait("/bin/sh", "kill -USR1 $$; exit 0", "");
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGPIPE, &old, nullptr);
  EXPECT_EQ(pipeResult.exitStatus, 128 + SIGPIPE);
  EXPECT_EQ(maskResult.exitStatus, 128 + SIGUSR1);
}

TEST(ProcessTest, AShellThatDoesNotExistIsAFailedStart) {
  TempDir dir;
  CommandResult r = SpawnAndWait(dir / "no-such-shell", "echo hi", "");
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.errorNumber, ENOENT);
  // The shell exists here; opening the output file is what fails.
  r = SpawnAndWait("/bin/sh", "echo hi", dir / "no-such-dir/out");
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.errorNumber, 0);
}

}  // namespace
