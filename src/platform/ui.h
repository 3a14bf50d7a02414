// What the logic asks of the user: OK boxes, Yes/No questions and folder pickers.
// The windowed program answers with widgets, the command line with stderr lines,
// tests with a scripted stand-in. Texts are UTF-8.
#pragma once

#include <optional>
#include <string>

namespace qv {

// Caption of every message box the tool shows unless a text says otherwise.
inline constexpr const char kProgramTitle[] = "Quorvel";

class Ui {
 public:
  virtual ~Ui() = default;

  // A modal box with an OK button.
  virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
  // A modal Yes/No question; true for Yes.
  virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
  // A folder picker; nullopt when the user cancels.
  virtual std::optional<std::string> PickFolder(const std::string& title) = 0;

  void Tell(const std::string& text) { ShowMessage(text, kProgramTitle); }
};

}  // namespace qv
