// Clocks and sleeping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct LocalTime {
  int year = 0;   // e.g. 1991
  int month = 0;  // 1-12
  int day = 0;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 0;  // 0 = Sunday
};

int64_t ProcessClockMs();  // monotonic, milliseconds since the process started
int64_t WallClockMs();     // CLOCK_REALTIME in milliseconds
int64_t CalendarTime();    // time()
LocalTime ToLocalTime(int64_t calendarTime);
// "Jan" .. "Dec" for 1-12; "Jan" for any other number.
const char* MonthAbbreviation(int month);
// 1-12 for "Jan" .. "Dec" in any letter case; 0 for anything else.
int MonthNumber(std::string_view name);
int CurrentYear();  // the local year, for the date check
// "Thu Jan 03 11:16:02 1991\n": English names, two-digit day.
std::string CDateText(int64_t calendarTime);
void SleepMs(int64_t ms);
