// The carrier watch over a real pseudo-terminal pair and a real socket pair.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "door/Door.h"
#include "platform/Console.h"
#include "platform/Line.h"

namespace {

enum class Transport { Pty, Socket };

struct CarrierTest : ::testing::TestWithParam<Transport> {
  void SetUp() override {
    if (GetParam() == Transport::Pty) {
      peer = posix_openpt(O_RDWR | O_NOCTTY);
      ASSERT_GE(peer, 0);
      ASSERT_EQ(grantpt(peer), 0);
      ASSERT_EQ(unlockpt(peer), 0);
      door = open(ptsname(peer), O_RDWR | O_NOCTTY);
    } else {
      int sv[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
      door = sv[0];
      peer = sv[1];
    }
    ASSERT_GE(door, 0);
    gDoor = DoorState{};
    gDoor.portInUse = true;
    gDoor.portHandle = door;
    gDoor.carrierWatch = true;
    ASSERT_NE(LineAttach(door), LineKind::None);
  }
  void TearDown() override {
    LineDiscardOutput();
    LineRelease();
    if (door >= 0) close(door);
    ClosePeer();
    gDoor = DoorState{};
  }
  void ClosePeer() {
    if (peer >= 0) close(peer);
    peer = -1;
  }
  int door = -1;
  int peer = -1;
};

std::string TransportName(const ::testing::TestParamInfo<Transport>& info) {
  return info.param == Transport::Pty ? "Pty" : "Socket";
}

TEST_P(CarrierTest, TheCallEndsWhenTheOtherEndCloses) {
  EXPECT_TRUE(PortCarrier());
  DoorCheckCarrier();
  EXPECT_FALSE(gDoor.CallerGone);
  ClosePeer();
  EXPECT_FALSE(PortCarrier());
  DoorCheckCarrier();
  EXPECT_TRUE(gDoor.CallerGone);
}

TEST_P(CarrierTest, WithoutTheWatchALowCarrierNeverEndsTheCall) {
  gDoor.carrierWatch = false;
  ClosePeer();
  DoorCheckCarrier();
  DoorCheckCarrier();
  EXPECT_FALSE(gDoor.CallerGone);
}

TEST_P(CarrierTest, OutputGatheredBeforeTheCheckReachesTheCaller) {
  for (char c : std::string("see you")) PortWriteByte(static_cast<uint8_t>(c));
  DoorCheckCarrier();
  char buffer[64];
  pollfd p{peer, POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 2000), 0);
  ssize_t n = read(peer, buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "see you");
  EXPECT_FALSE(gDoor.CallerGone);
}

// Output a pseudo-terminal takes whole stands for a carrier reading of that
// one check only; the other end closing is found by the next check, with
// output waiting then and without.
TEST_P(CarrierTest, AHangUpAfterOutputWithNothingWaitingIsFound) {
  PortWriteRun(reinterpret_cast<const uint8_t*>("hello"), 5);
  DoorCheckCarrier();
  EXPECT_FALSE(gDoor.CallerGone);
  ClosePeer();
  DoorCheckCarrier();
  EXPECT_TRUE(gDoor.CallerGone);
}

TEST_P(CarrierTest, AHangUpWithOutputWaitingIsFound) {
  PortWriteRun(reinterpret_cast<const uint8_t*>("hello"), 5);
  DoorCheckCarrier();
  EXPECT_FALSE(gDoor.CallerGone);
  PortWriteRun(reinterpret_cast<const uint8_t*>("again"), 5);
  ClosePeer();
  DoorCheckCarrier();
  EXPECT_TRUE(gDoor.CallerGone);
}

// Keys the door has not read yet leave the line readable; the end behind
// them is still found, by the first check after it.
TEST_P(CarrierTest, AHangUpBehindUnreadKeysIsFound) {
  ASSERT_EQ(write(peer, "xy", 2), 2);
  for (int i = 0; i < 3; ++i) {
    DoorCheckCarrier();
    ASSERT_FALSE(gDoor.CallerGone);
  }
  ClosePeer();
  DoorCheckCarrier();
  EXPECT_TRUE(gDoor.CallerGone);
}

// A transfer program shares the line; what happens while it runs is read
// by the first check after it.
TEST_P(CarrierTest, AHangUpDuringAChildProcessIsFoundAfterIt) {
  DoorCheckCarrier();
  LineBeforeChild();
  ClosePeer();
  LineAfterChild();
  DoorCheckCarrier();
  EXPECT_TRUE(gDoor.CallerGone);
}

INSTANTIATE_TEST_SUITE_P(Transports, CarrierTest, ::testing::Values(Transport::Pty, Transport::Socket),
                         TransportName);

// A caller's program that closes only its sending side has hung up too.
TEST(CarrierSocketTest, AHalfClosedSocketEndsTheCall) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  gDoor = DoorState{};
  gDoor.portInUse = true;
  gDoor.portHandle = sv[0];
  gDoor.carrierWatch = true;
  ASSERT_EQ(LineAttach(sv[0]), LineKind::Socket);
  DoorCheckCarrier();
  DoorCheckCarrier();
  ASSERT_FALSE(gDoor.CallerGone);
  ASSERT_EQ(shutdown(sv[1], SHUT_WR), 0);
  DoorCheckCarrier();
  EXPECT_TRUE(gDoor.CallerGone);
  LineRelease();
  close(sv[0]);
  close(sv[1]);
  gDoor = DoorState{};
}

TEST(CarrierWatchTest, AWatchedPortThatIsNotInUseEndsTheCallAtTheFirstCheck) {
  gDoor = DoorState{};
  gDoor.portInUse = false;
  gDoor.carrierWatch = true;
  DoorCheckCarrier();
  EXPECT_TRUE(gDoor.CallerGone);
  gDoor = DoorState{};
}

// The signal handlers stay for the life of a process, so each signal is
// raised in a child of its own. Without the watch only the signal can end it.
TEST(CarrierWatchTest, HangupAndTerminateSignalsEndTheCall) {
  for (int signalNumber : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(signalNumber);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      gDoor = DoorState{};
      gDoor.portInUse = false;
      gDoor.carrierWatch = false;
      SignalsInstall();
      DoorCheckCarrier();
      if (gDoor.CallerGone) _exit(2);
      raise(signalNumber);
      DoorCheckCarrier();
      _exit(gDoor.CallerGone ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the signal was not caught";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
