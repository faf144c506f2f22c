// One measured figure of a benchmark: its samples in milliseconds, with the best and
// the median that the benchmarks print and divide.
#pragma once

#include <algorithm>
#include <vector>

struct Series {
  const char* name;
  std::vector<double> ms;
  double Best() const { return *std::min_element(ms.begin(), ms.end()); }
  double Median() const {
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};
