// A scripted stand-in for the browser's screen: records every text, picture and
// sound request, answers every question and dialog from queues (No, Cancel when a
// queue runs dry). The front ends' tests reuse it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "presenter/host.h"

namespace qv::test {

// Implements both Ui and Host. Each call either appends to a public record or pops a queued
// answer, so a test fills the queues before it drives the code and reads the records afterwards.
class ScriptedHost : public Host {
 public:
  struct Shown {
    std::string text;
    std::string caption;
    bool question = false;
  };
  struct Dialog {
    bool save = false;  // save dialog; otherwise open dialog
    FileDialogRequest request;
  };
  // None until the first ShowPicture, ShowBackground or ShowNothing, so a test can tell a screen
  // that was never drawn from one that was cleared.
  enum class View { None, Picture, Background, Nothing };

  // ---- Ui
  void ShowMessage(const std::string& text, const std::string& caption) override {
    shown.push_back({text, caption, false});
  }
  bool AskYesNo(const std::string& text, const std::string& caption) override {
    shown.push_back({text, caption, true});
    // With the queue empty the fallback false is returned, which reads as No.
    return Take(answers, false);
  }
  std::optional<std::string> PickFolder(const std::string& title) override {
    pickerTitles.push_back(title);
    return Take(folders, std::optional<std::string>());
  }

  // ---- Host
  void SetTitle(const std::string& t) override { titles.push_back(t); }
  void ShowPicture(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height) override {
    view = View::Picture;
    // The span only borrows the caller's buffer, so the bytes are copied to stay inspectable after
    // the call.
    pixels.assign(bgra.begin(), bgra.end());
    pictureWidth = width;
    pictureHeight = height;
    ++pictureCount;
  }
  void ShowBackground() override {
    view = View::Background;
    // The pixels are dropped so that no stale picture is compared, but pictureWidth, pictureHeight
    // and pictureCount keep their last values.
    pixels.clear();
  }
  void ShowNothing() override {
    view = View::Nothing;
    pixels.clear();
  }
  void SetStatusText(const std::string& text) override { statuses.push_back(text); }
  void StopSound() override { soundEvents.push_back("stop"); }
  void PlaySound(const std::string& wavPath) override { soundEvents.push_back("play " + wavPath); }
  std::optional<std::string> AskOpenFile(const FileDialogRequest& request) override {
    dialogs.push_back({false, request});
    return Take(openFiles, std::optional<std::string>());
  }
  std::optional<std::string> AskSaveFile(const FileDialogRequest& request) override {
    dialogs.push_back({true, request});
    return Take(saveFiles, std::optional<std::string>());
  }
  std::optional<std::string> AskNumber() override {
    ++numberDialogs;
    return Take(numbers, std::optional<std::string>());
  }
  void Repaint() override { ++repaints; }

  // ---- Inspection
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& s : shown) t.push_back(s.text);
    return t;
  }
  // Returns the most recent title, or an empty string if none was ever set.
  std::string title() const { return titles.empty() ? std::string() : titles.back(); }
  std::string status() const { return statuses.empty() ? std::string() : statuses.back(); }
  // Resets the texts, titles, statuses, sounds, dialogs and number count. Picker titles, repaints,
  // the view, the pixels and every answer queue are left as they are.
  void Clear() {
    shown.clear();
    titles.clear();
    statuses.clear();
    soundEvents.clear();
    dialogs.clear();
    numberDialogs = 0;
  }

  // Answers, taken from the front.
  std::deque<bool> answers;
  // A queued nullopt answers Cancel at that point, just as an empty queue does, while later
  // entries still follow.
  std::deque<std::optional<std::string>> folders;
  std::deque<std::optional<std::string>> openFiles;
  std::deque<std::optional<std::string>> saveFiles;
  std::deque<std::optional<std::string>> numbers;

  // Records.
  std::vector<Shown> shown;
  std::vector<std::string> pickerTitles;
  std::vector<std::string> titles;
  std::vector<std::string> statuses;
  std::vector<std::string> soundEvents;
  std::vector<Dialog> dialogs;
  int numberDialogs = 0;
  int repaints = 0;
  View view = View::None;
  std::vector<std::uint8_t> pixels;  // the picture on screen
  std::uint32_t pictureWidth = 0;
  std::uint32_t pictureHeight = 0;
  int pictureCount = 0;

 private:
  // D is converted to T, so callers may pass false or an empty optional as the fallback. The front
  // element is moved out and then popped.
  template <typename T, typename D>
  static T Take(std::deque<T>& queue, D fallback) {
    if (queue.empty()) return T(fallback);
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
  }
};

}  // namespace qv::test
