// The carrier of a real modem can flicker; a pseudo-terminal or a socket
// cannot (once the other end is closed it never comes back). The readings
// of the modem's signals are the one thing replaced here, at link time
// (--wrap, see extra.cmake): the door, the port driver and the line are the
// real ones, on a real socket pair.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "door/Door.h"
#include "door/DoorTestSupport.h"
#include "platform/Clock.h"

namespace {

// Readings to give, in order; once they run out, `afterwards` holds.
std::vector<bool> gReadings;
size_t gNext = 0;
bool gAfterwards = true;
bool gScripted = false;
size_t gAsked = 0;

void Script(std::vector<bool> readings, bool afterwards) {
  gReadings = std::move(readings);
  gNext = 0;
  gAfterwards = afterwards;
  gAsked = 0;
  gScripted = true;
}

std::vector<bool> Low(size_t n) { return std::vector<bool>(n, false); }

}  // namespace

extern "C" int __real__Z14LineModemInputRh(uint8_t& signals);

extern "C" int __wrap__Z14LineModemInputRh(uint8_t& signals) {
  if (!gScripted) return __real__Z14LineModemInputRh(signals);
  ++gAsked;
  bool high = gNext < gReadings.size() ? gReadings[gNext++] : gAfterwards;
  signals = high ? 0x80 : 0x00;
  return 0;
}

struct CarrierFlicker : SocketDoor {
  void TearDown() override {
    gScripted = false;
    SocketDoor::TearDown();
  }
};

TEST_F(CarrierFlicker, ShortDropsDoNotEndTheCall) {
  struct Case {
    const char* what;
    size_t lowReadings;  // low readings in a row, then high
    bool gone;
  };
  const Case cases[] = {
      {"one low reading", 1, false},
      {"300 low readings", 300, false},
      {"500 low, the 501st high", 500, false},
      {"501 low readings", 501, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gDoor.CallerGone = false;
    Script(Low(c.lowReadings), true);
    DoorCheckCarrier();
    EXPECT_EQ(gDoor.CallerGone, c.gone);
    // The debounce is 501 readings back to back and no more.
    EXPECT_EQ(gAsked, c.gone ? 501u : c.lowReadings + 1);
  }
}

TEST_F(CarrierFlicker, RepeatedFlickerAcrossManyStringsKeepsTheCall) {
  // Low for 400 readings, high for one, over and over: every check finds
  // the carrier back before the debounce runs out.
  std::vector<bool> readings;
  for (int round = 0; round < 20; ++round) {
    auto low = Low(400);
    readings.insert(readings.end(), low.begin(), low.end());
    readings.push_back(true);
  }
  Script(readings, true);
  std::string sent;
  for (int i = 0; i < 20; ++i) {
    std::string line = "line " + std::to_string(i) + "\r\n";
    DoorPuts(line);
    sent += line;
  }
  EXPECT_FALSE(gDoor.CallerGone);
  EXPECT_EQ(Received(), sent);
}

TEST_F(CarrierFlicker, ADropInsideAStringEndsTheCallAtTheNextString) {
  // High when the first string starts, low from then on: the string that
  // was begun goes out whole, the next one not at all. Output is gathered
  // for a few milliseconds between two looks at the line, so each string
  // here comes later than that.
  Script({true}, false);
  SleepMs(10);
  DoorPuts("first string, written whole\r\n");
  EXPECT_FALSE(gDoor.CallerGone);
  SleepMs(10);
  DoorPuts("second string");
  EXPECT_TRUE(gDoor.CallerGone);
  EXPECT_EQ(Received(), "first string, written whole\r\n");
}

TEST_F(CarrierFlicker, LocalModeNeverWatchesTheCarrier) {
  gDoor.carrierWatch = false;
  Script({}, false);
  DoorPuts("still here\r\n");
  DoorCheckCarrier();
  EXPECT_FALSE(gDoor.CallerGone);
  EXPECT_EQ(gAsked, 0u);
}
