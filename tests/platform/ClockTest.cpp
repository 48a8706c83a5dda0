#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <string>

#include "platform/Clock.h"

namespace {

// Runs with the time zone set to UTC and puts the old one back.
struct UtcZone {
  std::string old;
  bool had = false;
  UtcZone() {
    const char* tz = getenv("TZ");
    had = tz != nullptr;
    if (had) old = tz;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~UtcZone() {
    if (had) {
      setenv("TZ", old.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
};

TEST(ClockTest, DateTextHasEnglishNamesAndATwoDigitDay) {
  UtcZone utc;
  struct Case {
    int64_t time;
    const char* text;
  };
  const Case cases[] = {
      {662901362, "Thu Jan 03 11:16:02 1991\n"},
      {1735171199, "Wed Dec 25 23:59:59 2024\n"},
      {951782400, "Tue Feb 29 00:00:00 2000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CDateText(c.time), c.text);
  }
  LocalTime lt = ToLocalTime(662901362);
  EXPECT_EQ(lt.year, 1991);
  EXPECT_EQ(lt.month, 1);
  EXPECT_EQ(lt.day, 3);
  EXPECT_EQ(lt.hour, 11);
  EXPECT_EQ(lt.minute, 16);
  EXPECT_EQ(lt.second, 2);
  EXPECT_EQ(lt.weekday, 4);
}

TEST(ClockTest, CurrentYearIsTheLocalYear) {
  UtcZone utc;
  using namespace std::chrono;
  year_month_day today{floor<days>(system_clock::now())};
  EXPECT_EQ(CurrentYear(), static_cast<int>(today.year()));
}

TEST(ClockTest, ClocksAdvanceAcrossASleep) {
  int64_t process = ProcessClockMs();
  int64_t wall = WallClockMs();
  // Counted from the start of this process, not from the machine's boot.
  EXPECT_GE(process, 0);
  EXPECT_LT(process, 10 * 60 * 1000);
  SleepMs(60);
  EXPECT_GE(ProcessClockMs() - process, 60);
  EXPECT_GE(WallClockMs() - wall, 50);
  EXPECT_LE(CalendarTime() - WallClockMs() / 1000, 1);
  SleepMs(-5);  // a negative interval returns at once
}

}  // namespace
