// A Ui for benchmarks: messages go to stderr (a benchmark should show none), every
// question is answered No and every picker cancelled.
#pragma once

#include <cstdio>

#include "platform/ui.h"

namespace qv::bench {

class QuietUi : public Ui {
 public:
  void ShowMessage(const std::string& text, const std::string&) override {
    std::fprintf(stderr, "message: %s\n", text.c_str());
  }
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> PickFolder(const std::string&) override { return std::nullopt; }
};

}  // namespace qv::bench
