// What the C runtime alone answers, the same on every system: the host's local time.
#include <ctime>

#include "platform/platform.h"

namespace zelfs::platform {

std::int64_t LocalTimeToUnix(int year, int month, int day, int hour, int minute, int second) {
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

} // namespace zelfs::platform
