// Blue Wave packets: whether the site offers them and the caller takes one,
// and the name of the caller's next packet.
#include "bluewave/BlueWave.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "config/SiteConfig.h"
#include "platform/Clock.h"

namespace {

// Days since 1 January 1970 of a date of the proleptic Gregorian calendar.
int32_t DaysSince1970(int year, int month, int day) {
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

bool BlueWaveOffered() { return Site().qwkId.size() >= 2; }

bool WantsBlueWavePacket() { return BlueWaveOffered() && CurrentCaller().mailFormat == kMailFormatBlueWave; }

BlueWavePacketName NextBlueWavePacketName(int64_t now) {
  const LocalTime t = ToLocalTime(now);
  BlueWavePacketName next;
  next.day = DaysSince1970(t.year, t.month, t.day);
  next.digit = BwPacketDigit(next.day, CallerBlueWaveDay(), CurrentCaller().blueWaveDigit);
  next.name = BwPacketName(Site().qwkId, t.weekday, next.digit);
  return next;
}
