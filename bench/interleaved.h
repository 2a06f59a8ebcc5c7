// Two ways of doing the same work, measured side by side in one process: run after run,
// one then the other, each run's CPU time (this process's, kernel time included) taken,
// and the medians compared. Interleaving keeps a noisy machine's drift out of the ratio.
#pragma once

#include <algorithm>
#include <ctime>
#include <functional>
#include <utility>
#include <vector>

namespace zelfs::bench {

inline double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The medians of first's and second's CPU seconds over runs interleaved runs.
inline std::pair<double, double> InterleavedMedians(const std::function<void()>& first,
                                                    const std::function<void()>& second, int runs) {
  std::vector<double> first_times;
  std::vector<double> second_times;
  for (int run = 0; run < runs; ++run) {
    double start = CpuSeconds();
    first();
    first_times.push_back(CpuSeconds() - start);
    start = CpuSeconds();
    second();
    second_times.push_back(CpuSeconds() - start);
  }
  return {Median(first_times), Median(second_times)};
}

} // namespace zelfs::bench
