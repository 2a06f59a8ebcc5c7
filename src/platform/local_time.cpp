// What the C runtime alone answers, the same on every system: the host's local time.
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/platform.h"

namespace zelfs::platform {

namespace {

std::int64_t MakeTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1; // whether summer time was in force then: the system knows
  const std::time_t seconds = std::mktime(&local);
  return seconds == static_cast<std::time_t>(-1) ? -1 : static_cast<std::int64_t>(seconds);
}

} // namespace

// mktime costs a microsecond or more (it searches the zone's rules, under a lock), and a
// listing asks it for every entry; an archive's times fall in few hours, and within one
// hour the offset from UTC is one (zones change it on the hour). So the start of each hour
// asked is kept, a few per thread, and the minutes and seconds are added to it; a change
// of TZ starts again.
std::int64_t LocalTimeToUnix(int year, int month, int day, int hour, int minute, int second) {
  if (minute < 0 || minute > 59 || second < 0 || second > 59) {
    return MakeTime(year, month, day, hour, minute, second);
  }
  struct Hour {
    std::int64_t key = -1;
    std::int64_t start = 0;
  };
  thread_local Hour hours[64];
  thread_local std::string zone;
  const char* tz = std::getenv("TZ");
  if (zone != (tz != nullptr ? tz : "\x01")) {
    zone = tz != nullptr ? tz : "\x01"; // unset is no zone a TZ can name
    for (Hour& each : hours) {
      each = Hour();
    }
  }
  const std::int64_t key = ((static_cast<std::int64_t>(year) * 16 + month) * 32 + day) * 32 + hour;
  Hour& kept = hours[static_cast<std::uint64_t>(key) % 64];
  if (kept.key != key) {
    const std::int64_t start = MakeTime(year, month, day, hour, 0, 0);
    if (start == -1) {
      return MakeTime(year, month, day, hour, minute, second);
    }
    kept = {key, start};
  }
  return kept.start + minute * 60 + second;
}

} // namespace zelfs::platform
