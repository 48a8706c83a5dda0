// Blue Wave packets from the capture: the packet's name by the board's day
// and the packets the caller was delivered that day.
#include <gtest/gtest.h>

#include "CallerEdit.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "config/SiteConfig.h"
#include "platform/Clock.h"

namespace {

// Noon of Sunday 3 January 2027 (UTC): the same date in any time zone of
// the test machines.
constexpr int64_t kSundayNoon = 1798977600;
constexpr int32_t kSundayDay = 20821;  // days since 1970

TEST(BlueWavePacketName, TheDigitCountsThePacketsDeliveredThatDay) {
  EditSiteConfig([&](SiteConfig& site) { site.qwkId = "HARBOUR"; });
  SetCurrentCaller(CallerConfigRecord{}, 0);
  ASSERT_EQ(ToLocalTime(kSundayNoon).weekday, 0);
  BlueWavePacketName first = NextBlueWavePacketName(kSundayNoon);
  EXPECT_EQ(first.name, "HARBOUR.SU0") << "a record written before keeps no packet";
  EXPECT_EQ(first.day, kSundayDay);
  EXPECT_EQ(NextBlueWavePacketName(kSundayNoon).name, "HARBOUR.SU0") << "nothing delivered, nothing counted";

  NoteBlueWavePacketDelivered(first.day, first.digit);
  EXPECT_EQ(CallerBlueWaveDay(), kSundayDay);
  EXPECT_EQ(NextBlueWavePacketName(kSundayNoon + 3600).name, "HARBOUR.SU1");
  NoteBlueWavePacketDelivered(kSundayDay, 9);
  EXPECT_EQ(NextBlueWavePacketName(kSundayNoon).name, "HARBOUR.SU0") << "9 wraps to 0";
  const BlueWavePacketName monday = NextBlueWavePacketName(kSundayNoon + 86400);
  EXPECT_EQ(monday.name, "HARBOUR.MO0") << "a new day starts at 0";
  EXPECT_EQ(monday.day, kSundayDay + 1);
}

}  // namespace
