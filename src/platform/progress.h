// How far a long piece of work has come, and whether the user wants it stopped:
// the one interface through which the package rewrite, the codec, the demo maker
// and the batch jobs report, whatever shows it (the window's progress dialog, the
// command line's bar on stderr, a test's record).
//
// Threads: Report and Cancelled are called on the thread that does the work; an
// implementation that shows on another thread hands the values over itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace qv {

class Progress {
 public:
  virtual ~Progress() = default;
  // `done` of `total` units (total 0: not known); `label` says what is being done
  // in the current language, and may be empty.
  virtual void Report(std::uint64_t done, std::uint64_t total, const std::string& label) = 0;
  // True once the user asked the work to stop; the work stops at its next safe
  // point. A work that cannot stop does not ask.
  virtual bool Cancelled() const { return false; }
};

// A Progress that hands every report to a function (may be empty: nothing is
// reported); never cancelled.
class ProgressFunction final : public Progress {
 public:
  using Function = std::function<void(std::uint64_t done, std::uint64_t total, const std::string& label)>;
  explicit ProgressFunction(Function report) : report_(std::move(report)) {}
  void Report(std::uint64_t done, std::uint64_t total, const std::string& label) override {
    if (report_) report_(done, total, label);
  }

 private:
  Function report_;
};

}  // namespace qv
