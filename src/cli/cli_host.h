// The command line's Ui: every message box becomes one line on stderr, answered
// OK; the game-running question is answered by --close-game; a folder picker is
// cancelled (the commands hand their folders over themselves). The command line
// works on the package model and has no presenter: nothing is drawn or played.
// While a long job runs and stderr is a terminal, a progress bar stands on
// stderr's last line.
//
// A box about a block or a job file starts with its place ("数据块 1234: 数据块读取
// 失败！"), and names that file only there ("00000040_00001.png: 图片大小为…").
// Of one cause (the text without the place) only the first kLinesPerCause lines
// are written; the rest are counted, and the job ends with a summary by cause.
//
// The texts handed over (boxes, questions, notes) are the core's texts of record;
// each is written in the current language (Tr). A text put together from pieces is
// translated by whoever puts it together.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace qv::cli {

// `text` on one line, for people: its trailing line breaks and blanks (the "\n "
// that ends many texts of record) dropped, each inner line break ("\n", "\r\n")
// written as "; " (after a colon, which introduces what follows, as nothing after
// "：" and a blank after ":"),
// backslash and other control characters as C escapes ("\\", "\r", "\t", "\xNN");
// everything else, UTF-8 included, as it is.
std::string OneLine(const std::string& text);

// A message's text without its first line when that line is `place`: texts about a
// file name it on their first line ("%s\n图片大小为…"), and the line already starts
// with the place. `text` itself otherwise.
std::string WithoutPlace(const std::string& text, const std::string& place);

// A one-line progress bar on stderr, drawn only when stderr is a terminal. Redraws
// at most about ten times a second.
class ProgressBar {
 public:
  ProgressBar();
  bool enabled() const { return enabled_; }
  // `done` of `total` (total 0: no bar, only the text).
  void Update(std::uint64_t done, std::uint64_t total, const std::string& text, bool force = false);
  // Removes the bar from the screen; the next Update draws it again.
  void Clear();

 private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

class CliHost : public Ui {
 public:
  explicit CliHost(ProgressBar& progress) : progress_(progress) {}

  // ---- Ui
  void ShowMessage(const std::string& text, const std::string& caption) override;
  bool AskYesNo(const std::string& text, const std::string& caption) override;
  std::optional<std::string> PickFolder(const std::string& title) override;

  // Writes one line of the command's own to stderr (the bar is cleared first), in
  // the current language.
  void Note(const std::string& text);

  // What the next boxes are about: a block ("数据块 12") or a file name; empty for
  // none. Their lines start with it and ": ".
  void SetPlace(std::string place) { place_ = std::move(place); }

  // Lines written per cause (box text) before the rest are only counted.
  static constexpr int kLinesPerCause = 10;
  // When some lines were held back: a header line, then one line per cause in the
  // order they first came, with how often it came; nothing otherwise. The counts
  // start again afterwards.
  void WriteSummary();

  // The answer to Yes/No questions (the game-running question): --close-game.
  bool answerYes = false;
  // Boxes shown so far; a command compares it before and after its job.
  int messages = 0;

 private:
  // Writes `text`, already on one line (OneLine), to stderr.
  void Line(const std::string& text);
  ProgressBar& progress_;
  std::string place_;
  std::vector<std::pair<std::string, int>> causes_;  // text and how often, in order of first coming
  std::map<std::string, std::size_t> causeIndex_;
  bool heldBack_ = false;
};

}  // namespace qv::cli
