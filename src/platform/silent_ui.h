// A Ui that tells nobody: work done ahead of a job (reading and converting its
// pictures, peeking at its blocks), whose failures the job meets again and tells
// itself. Thread-safe.
#pragma once

#include "platform/ui.h"

namespace qv {

class SilentUi final : public Ui {
 public:
  void ShowMessage(const std::string&, const std::string&) override {}
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> PickFolder(const std::string&) override { return std::nullopt; }
};

}  // namespace qv
