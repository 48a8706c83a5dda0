// Clocks and sleeping. Readings are 64-bit, so nothing wraps however long the
// machine has been up.
#include "platform/Clock.h"

#include <errno.h>
#include <time.h>

#include "platform/Text.h"

namespace {

int64_t MonotonicMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The start is taken while the program is loaded, before main runs, and is
// the same value for a caller that asks during that loading.
int64_t ProcessStartMs() {
  static const int64_t start = MonotonicMs();
  return start;
}
[[maybe_unused]] const int64_t gProcessStartMs = ProcessStartMs();

}  // namespace

int64_t ProcessClockMs() { return MonotonicMs() - ProcessStartMs(); }

int64_t WallClockMs() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int64_t CalendarTime() { return static_cast<int64_t>(time(nullptr)); }

LocalTime ToLocalTime(int64_t calendarTime) {
  LocalTime out;
  time_t t = static_cast<time_t>(calendarTime);
  tm parts;
  if (!localtime_r(&t, &parts)) return out;
  out.year = parts.tm_year + 1900;
  out.month = parts.tm_mon + 1;
  out.day = parts.tm_mday;
  out.hour = parts.tm_hour;
  out.minute = parts.tm_min;
  out.second = parts.tm_sec;
  out.weekday = parts.tm_wday;
  return out;
}

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

const char* MonthAbbreviation(int month) {
  return month >= 1 && month <= 12 ? kMonths[month - 1] : kMonths[0];
}

int MonthNumber(std::string_view name) {
  for (int m = 0; m < 12; ++m) {
    if (EqualsNoCase(name, kMonths[m])) return m + 1;
  }
  return 0;
}

std::string CDateText(int64_t calendarTime) {
  static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  LocalTime lt = ToLocalTime(calendarTime);
  // A time the C library cannot convert reads as zeros; the names stay in range.
  const char* day = (lt.weekday >= 0 && lt.weekday < 7) ? kDays[lt.weekday] : kDays[0];
  const char* month = MonthAbbreviation(lt.month);
  // Unlike asctime, the day of the month has a leading zero, not a blank.
  return Format("%s %s %02d %02d:%02d:%02d %d\n", day, month, lt.day, lt.hour, lt.minute, lt.second, lt.year);
}

void SleepMs(int64_t ms) {
  if (ms <= 0) return;
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
