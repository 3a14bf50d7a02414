// A console reporter that also keeps each run's bytes per second, so that a bench
// can print its ratios against the baseline measured in the same process.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace qv::bench {

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) speed[r.benchmark_name()] = it->second.value;
    }
  }
  std::map<std::string, double> speed;
};

}  // namespace qv::bench
