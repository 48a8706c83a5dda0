// Sending the archive: the estimate and the confirmation, and real Zmodem
// transfers with sz on the door's side of a pseudo-terminal and rz on the
// caller's side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "ArchiveFixture.h"
#include "CallerEdit.h"
#include "archive/Archive.h"
#include "harness/Installed.h"
#include "harness/Receiver.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Line.h"

namespace {

TEST(TransferTemplateTest, ExpandsEachPlaceholderInTurn) {
  struct Case {
    const char* arguments;
    const char* tail;
  };
  const Case cases[] = {
      {" handle %p sz %a", " handle 5 sz  MAIL07.ZIP "},
      {" -b%b -p%P %A", " -b2400 -p 5  MAIL07.ZIP "},
      {" -q %a <&%p >&%p", " -q MAIL07.ZIP <& 5 >& 5 "},
      // A piece with nothing after its letter ends the expansion.
      {" %a %p", " MAIL07.ZIP  5 "},
      {" %a%p", " MAIL07.ZIP "},
      // A letter that is no placeholder is kept as written, once.
      {" -x %zoom %a", " -x %zoom  MAIL07.ZIP "},
      {" 50%", " 50% "},
      {"%a", "MAIL07.ZIP "},
      {" plain", " plain"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(ExpandTransferTemplate(c.arguments, "MAIL07.ZIP", 2400, 5), c.tail);
  }
}

struct SendArchiveTest : ArchiveFixture {
  void SetUp() override {
    ArchiveFixture::SetUp();
    SetArchiveName("MAIL00.ZIP");
    SetArchivePending(true);
  }
  void Archive(size_t size) {
    std::string data(size, '\0');
    std::mt19937 random(7);
    for (char& c : data) c = static_cast<char>(random());
    WriteWholeFile(dir / ArchiveName(), data);
  }
};

TEST_F(SendArchiveTest, ALocalRunCountsAnAcceptedDownloadWithoutRunningAnything) {
  struct Case {
    const char* answer;
    uint16_t lineSpeed;
    size_t size;
    int result;
    const char* estimate;
  };
  const Case cases[] = {
      {"yes\r", 2400, 100000, 1, "It will take about 8 minute(s) to download"},
      {"Y\r", 2400, 5000, 1, "It will take about 1 minute(s) to download"},
      {"h\r", 0, 900000, 1, "It will take about 1 minute(s) to download"},
      {" ;y\r", 2400, 10, 1, "about 1 minute(s)"},
      {"n\r", 2400, 10, 0, "about 1 minute(s)"},
      {"x\r", 2400, 10, 0, "about 1 minute(s)"},
      {"\r", 2400, 10, 0, "about 1 minute(s)"},
  };
  // A program that would leave a trace, had it run.
  Script("trace", "echo ran > ran.txt");
  AddProtocolEntry({"Trace", "trace", "_%a"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    SetCallerProtocolIndex(1);
    EditCurrentCaller([&](CallerConfigRecord& r) { r.downloadCount = 4; });
    EditHostUser([&](HostUserRecord& r) { r.lineSpeed = c.lineSpeed; });
    Archive(c.size);
    Keys(c.answer);
    EXPECT_EQ(SendArchive(), c.result);
    EXPECT_EQ(CurrentCaller().downloadCount, 4 + c.result);
    EXPECT_NE(Screen().find(Format("Packed message file (MAIL00.ZIP) is %zu bytes", c.size)),
              std::string::npos);
    EXPECT_NE(Screen().find(c.estimate), std::string::npos) << Screen();
    EXPECT_FALSE(PathExists(dir / "ran.txt"));
  }
}

TEST_F(SendArchiveTest, TheTransferProgramsExitStatusDecidesAndHangUpEndsTheCallEitherWay) {
  struct Case {
    const char* protocol;
    const char* answer;
    int result;
  };
  const Case cases[] = {
      {"Good", "y\r", 1},
      {"Broken", "y\r", 0},
      {"Good", "H\r", 1},
      {"Broken", "h\r", 0},
  };
  // Both see the archive by the name the template gives them.
  Script("goodxfer", "[ \"$1\" = MAIL00.ZIP ] && [ -s \"$1\" ]");
  Script("brokenxfer", "[ \"$1\" = MAIL00.ZIP ] && exit 4; exit 9");
  AddProtocolEntry({"Good", "goodxfer", "_%a"});
  AddProtocolEntry({"Broken", "brokenxfer", "_%a"});
  EditRunOptions([&](RunOptions& options) { options.callMode = Remote; });
  Archive(3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.protocol) + " " + c.answer);
    gDoor.CallerGone = false;
    SetCallerProtocolIndex(std::string(c.protocol) == "Good" ? 1 : 2);
    EditCurrentCaller([&](CallerConfigRecord& r) { r.downloadCount = 4; });
    WriteWholeFile(dir / "max.log", "");
    Keys(c.answer);
    EXPECT_EQ(SendArchive(), c.result);
    EXPECT_EQ(CurrentCaller().downloadCount, 4 + c.result);
    EXPECT_TRUE(Logged('=', std::string("Transmit MAIL00.ZIP using ") + c.protocol));
    EXPECT_EQ(Logged('!', "Error code from xfer program: 4"), c.result == 0);
    EXPECT_EQ(gDoor.CallerGone, ToUpperAscii(c.answer[0]) == 'H');
    // Sent or not, the archive stays for the menu to clear or offer again.
    EXPECT_TRUE(PathExists(dir / "MAIL00.ZIP"));
    if (!gDoor.CallerGone) {
      const char* said = c.result ? "No errors occured during transfer." : "The download did not complete";
      EXPECT_NE(Screen().find(said), std::string::npos) << Screen();
    }
  }
}

TEST_F(SendArchiveTest, WithoutAProtocolOrAChoiceNothingRuns) {
  EditRunOptions([&](RunOptions& options) { options.callMode = Remote; });
  Archive(100);
  Keys("y\r");
  EXPECT_EQ(SendArchive(), 0);
  EXPECT_NE(Screen().find("no transfer method is set up"), std::string::npos);
  // "Always ask", and the caller goes before answering.
  Script("trace", "echo ran > ran.txt");
  AddProtocolEntry({"Trace", "trace", "_%a"});
  Keys("");
  EXPECT_EQ(SendArchive(), 0);
  EXPECT_EQ(CurrentCaller().protocolIndex, 0);
  EXPECT_EQ(CurrentCaller().downloadCount, 0);
  EXPECT_FALSE(PathExists(dir / "ran.txt"));
}

TEST_F(SendArchiveTest, ATransferProgramThatIsNotThereEndsTheRun) {
  AddProtocolEntry({"Gone", "no-such-xfer", "_%a"});
  EditRunOptions([&](RunOptions& options) { options.callMode = Remote; });
  SetCallerProtocolIndex(1);
  Archive(100);
  Keys("y\r");
  // The sysop is told which program on standard error, when the console
  // is no terminal (as under ctest).
  const std::string toSysop = isatty(1) ? ""
                                        : std::string(
                                              "ruckpak: Error executing xfer program: the transfer program "
                                              "no-such-xfer of Protos Gone is not on the "
                                              "PATH \\(.*\\) nor in the system directory\n");
  EXPECT_EXIT(SendArchive(), ::testing::ExitedWithCode(2), toSysop);
  EXPECT_TRUE(Logged('!', "Error code from xfer program: 2"));
  EXPECT_TRUE(Logged('!', "Error executing xfer program"));
}

// The caller's side of a pseudo-terminal: rz on a socket pair of its own,
// with the bytes relayed both ways. rz's output is held back until the door
// announces the download, so that nothing of it is read as the answer.
struct Caller {
  int master = -1;
  int relayEnd = -1;
  pid_t rz = -1;
  int rzStatus = -1;
  size_t toReceiver = 0;  // bytes relayed from the door to rz
  std::atomic<bool> senderDone{false};
  std::atomic<size_t> killAfter{0};  // kill rz once this much arrived (0: never)
  std::thread relay;

  bool Start(const std::string& receiveDirectory, std::string& slaveName) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    slaveName = ptsname(master);
    rz = StartReceiver(receiveDirectory, relayEnd);
    return rz > 0;
  }

  void ThisRun() {
    relay = std::thread([this] { Relay(); });
  }

  void Relay() {
    std::string seen;
    bool announced = false;
    bool rzGone = false;
    bool suppliedOO = false;
    int64_t doneAt = -1;
    for (;;) {
      if (!rzGone) {
        int status = 0;
        if (waitpid(rz, &status, WNOHANG) == rz) {
          rzGone = true;
          rzStatus = status;
          // A caller whose receiver died cancels the transfer at the terminal.
          const char cancel[] = "\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18";
          if (write(master, cancel, sizeof cancel - 1) < 0) break;
        }
      }
      if (senderDone && rzGone) break;
      if (senderDone && doneAt < 0) doneAt = ProcessClockMs();
      if (doneAt >= 0 && !rzGone) {
        // sz flushes the line as it ends, so its closing "OO" may be lost.
        if (!suppliedOO && ProcessClockMs() - doneAt > 1000) {
          if (send(relayEnd, "OO", 2, MSG_NOSIGNAL) < 0) break;
          suppliedOO = true;
        }
        if (ProcessClockMs() - doneAt > 15000) kill(rz, SIGKILL);
      }
      pollfd fds[2] = {{master, POLLIN, 0}, {relayEnd, static_cast<short>(announced ? POLLIN : 0), 0}};
      if (poll(fds, 2, 20) < 0) continue;
      char buffer[4096];
      if (fds[0].revents & POLLIN) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
          if (!announced) {
            seen.append(buffer, static_cast<size_t>(n));
            announced = seen.find("Prepare to download") != std::string::npos;
          }
          // A receiver that has gone takes nothing more (no SIGPIPE here).
          if (!rzGone) send(relayEnd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
          toReceiver += static_cast<size_t>(n);
          if (killAfter != 0 && toReceiver >= killAfter && !rzGone) kill(rz, SIGKILL);
        }
      }
      if (fds[1].revents & POLLIN) {
        ssize_t n = read(relayEnd, buffer, sizeof buffer);
        if (n > 0 && write(master, buffer, static_cast<size_t>(n)) < 0) break;
      }
    }
  }

  void Finish() {
    senderDone = true;
    if (relay.joinable()) relay.join();
    if (relayEnd >= 0) close(relayEnd);
    if (master >= 0) close(master);
  }
};

struct ZmodemTest : SendArchiveTest {
  TempDir received;
  Caller caller;
  int slave = -1;

  void SetUp() override {
    SendArchiveTest::SetUp();
    ASSERT_TRUE(Installed({"sz", "rz"}));
    std::string slaveName;
    ASSERT_TRUE(caller.Start(received.path, slaveName));
    slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    gDoor.portInUse = true;
    gDoor.portHandle = slave;
    gDoor.remoteOutput = true;
    gDoor.remoteInput = true;
    ASSERT_NE(LineAttach(slave), LineKind::None);
    EditRunOptions([&](RunOptions& options) { options.callMode = Remote; });
    EditHostUser([&](HostUserRecord& r) { r.lineSpeed = 9600; });
    AddProtocolEntry({"Zmodem", "sz", "_-q_%a_<&%p_>&%p"});
    SetCallerProtocolIndex(1);
    EditCurrentCaller([&](CallerConfigRecord& r) { r.downloadCount = 6; });
    // The caller types the answer on the line.
    ASSERT_EQ(write(caller.master, "y\r", 2), 2);
  }
  void TearDown() override {
    caller.Finish();
    if (caller.rz > 0 && caller.rzStatus == -1) {
      kill(caller.rz, SIGKILL);
      waitpid(caller.rz, nullptr, 0);
    }
    LineDiscardOutput();
    LineRelease();
    if (slave >= 0) close(slave);
    gDoor = DoorState{};
    SendArchiveTest::TearDown();
  }
};

TEST_F(ZmodemTest, TheCallerReceivesTheArchiveAsPacked) {
  Archive(200000);
  caller.ThisRun();
  EXPECT_EQ(SendArchive(), 1);
  caller.Finish();
  EXPECT_EQ(CurrentCaller().downloadCount, 7);
  ASSERT_TRUE(WIFEXITED(caller.rzStatus));
  EXPECT_EQ(WEXITSTATUS(caller.rzStatus), 0);
  EXPECT_EQ(ReadWholeFile(received / "MAIL00.ZIP"), ReadWholeFile(dir / "MAIL00.ZIP"));
  EXPECT_TRUE(Logged('=', "Transmit MAIL00.ZIP using Zmodem"));
}

TEST_F(ZmodemTest, AnAbortedTransferKeepsTheArchivePending) {
  Archive(4000000);
  caller.killAfter = 100000;
  caller.ThisRun();
  EXPECT_EQ(SendArchive(), 0);
  caller.Finish();
  EXPECT_EQ(CurrentCaller().downloadCount, 6);
  EXPECT_TRUE(ArchivePending());
  EXPECT_TRUE(PathExists(dir / "MAIL00.ZIP"));
  EXPECT_TRUE(Logged('!', "Error code from xfer program:"));
}

}  // namespace
