// The times archives record, as seconds since 1970-01-01 00:00 UTC.
#pragma once

#include <cstdint>

namespace zelfs {

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar (month 1-12).
constexpr std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

static_assert(DaysFromCivil(1970, 1, 1) == 0 && DaysFromCivil(2000, 3, 1) == 11017 &&
                  DaysFromCivil(1969, 12, 31) == -1,
              "the civil calendar's days");

// A Windows FILETIME (100 ns ticks since 1601-01-01 UTC), as 7z records it.
constexpr std::int64_t UnixTimeOf(std::uint32_t low, std::uint32_t high) {
  const std::uint64_t ticks = std::uint64_t{high} << 32 | low;
  constexpr std::uint64_t kTo1970 = 116444736000000000; // ticks from 1601 to 1970
  return ticks >= kTo1970 ? static_cast<std::int64_t>((ticks - kTo1970) / 10000000)
                          : -static_cast<std::int64_t>((kTo1970 - ticks + 9999999) / 10000000);
}

} // namespace zelfs
