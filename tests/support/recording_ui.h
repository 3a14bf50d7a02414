// A scripted stand-in for the user: records every box and question, answers
// questions and pickers from queues (No and Cancel when a queue runs dry).
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace qv::test {

class RecordingUi : public Ui {
 public:
  struct Shown {
    std::string text;
    std::string caption;
    bool question = false;
  };

  void ShowMessage(const std::string& text, const std::string& caption) override {
    shown.push_back({text, caption, false});
  }
  bool AskYesNo(const std::string& text, const std::string& caption) override {
    shown.push_back({text, caption, true});
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  std::optional<std::string> PickFolder(const std::string& title) override {
    pickerTitles.push_back(title);
    if (folders.empty()) return std::nullopt;
    auto f = folders.front();
    folders.pop_front();
    return f;
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& s : shown) t.push_back(s.text);
    return t;
  }
  void Clear() { shown.clear(); }

  std::vector<Shown> shown;
  std::deque<bool> answers;
  std::deque<std::optional<std::string>> folders;
  std::vector<std::string> pickerTitles;
};

}  // namespace qv::test
