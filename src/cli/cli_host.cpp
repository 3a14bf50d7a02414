/*
 * Turns the core's message boxes and questions into single lines on stderr, and keeps the progress
 * bar off those lines. ShowMessage translates a box, drops a first line that repeats the current
 * place, flattens it with OneLine and counts it by cause. After kLinesPerCause lines of one cause
 * it only counts, and WriteSummary later lists each cause with its count and resets. Line and Note
 * clear the bar before writing, and the bar comes back on its next Update.
 */
#include "cli/cli_host.h"
#include "text/translate.h"

#include <unistd.h>

#include <cstdio>

namespace qv::cli {

std::string OneLine(const std::string& text) {
  // Trailing line breaks and blanks are cut first, so a text ending in "\n " gets no trailing ";
  // ".
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == ' ')) --end;
  std::string line;
  line.reserve(end);
  for (std::size_t i = 0; i < end; ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    // Skipping the '\r' of a "\r\n" pair leaves its '\n' to be written once; a lone '\r' falls
    // through to "\\r".
    if (c == '\r' && i + 1 < end && text[i + 1] == '\n') continue;  // "\r\n" is one break
    switch (c) {
      case '\\': line += "\\\\"; break;
      // "a\nb" gives "a; b", "a:\nb" gives "a: b", and after a full-width colon nothing is added.
      case '\n':
        // A colon introduces the lines that follow (a list of names): no "; " after it.
        line += line.ends_with("：") ? "" : line.ends_with(":") ? " " : "; ";
        break;
      case '\r': line += "\\r"; break;
      case '\t': line += "\\t"; break;
      default:
        // Other control bytes become \xNN, e.g. 0x1B as "\x1B"; bytes 0x80 and up are copied, so
        // UTF-8 passes unchanged.
        if (u < 0x20 || u == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", u);
          line += hex;
        } else {
          line += c;
        }
    }
  }
  return line;
}

std::string WithoutPlace(const std::string& text, const std::string& place) {
  // Only a text longer than the place and starting with it can lose a line: place "a.png" and text
  // "a.png\r\nsize" give "size", while "a.png: size" is returned whole.
  if (place.empty() || text.size() <= place.size() || text.compare(0, place.size(), place) != 0) return text;
  std::size_t rest = place.size();
  if (text[rest] == '\r') ++rest;
  if (rest >= text.size() || text[rest] != '\n') return text;
  return text.substr(rest + 1);
}

ProgressBar::ProgressBar() : enabled_(::isatty(STDERR_FILENO) == 1) {}

void ProgressBar::Update(std::uint64_t done, std::uint64_t total, const std::string& text, bool force) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first draw and forced draws are never throttled; any other call within 100 ms of the last
  // draw is dropped.
  if (!force && shown_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  constexpr int kWidth = 30;
  std::string line = "\r";
  if (total > 0) {
    const std::uint64_t clamped = done < total ? done : total;
    // done 7 of total 20 gives 7*30/20 = 10 '#', 20 '-' and 35%; a done past total is drawn as
    // full.
    const int filled = int(clamped * kWidth / total);
    line += '[';
    line.append(std::size_t(filled), '#');
    line.append(std::size_t(kWidth - filled), '-');
    line += "] ";
    char percent[16];
    std::snprintf(percent, sizeof percent, "%3d%%  ", int(clamped * 100 / total));
    line += percent;
  }
  line += text;
  // Erasing to the end of the line removes whatever a longer earlier text left behind.
  line += "\033[K";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  shown_ = true;
}

void ProgressBar::Clear() {
  if (!enabled_ || !shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

void CliHost::Line(const std::string& text) {
  progress_.Clear();
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void CliHost::ShowMessage(const std::string& text, const std::string& caption) {
  ++messages;
  const std::string own = OneLine(WithoutPlace(Tr(text), place_));
  const std::string cause = caption == kProgramTitle ? own : Tr(caption) + ": " + own;
  // The map gives each cause its slot in causes_, so the counts keep the order in which causes
  // first came.
  auto [it, added] = causeIndex_.try_emplace(cause, causes_.size());
  if (added) causes_.emplace_back(cause, 0);
  // With kLinesPerCause 10, the 11th box of one cause is counted but not written.
  if (++causes_[it->second].second > kLinesPerCause) {
    heldBack_ = true;
    return;
  }
  Line(place_.empty() ? cause : OneLine(place_) + ": " + cause);
}

void CliHost::WriteSummary() {
  if (heldBack_) {
    // English: "Problems by cause (only the first %d lines of each are listed above):"
    Note(Tr("问题汇总（每种只列出前 ") + std::to_string(kLinesPerCause) + Tr(" 条）："));
    // English: "  %d times: <text>"
    for (const auto& [cause, count] : causes_) Note("  " + std::to_string(count) + Tr(" 次：") + cause);
  }
  causes_.clear();
  causeIndex_.clear();
  heldBack_ = false;
}

bool CliHost::AskYesNo(const std::string& text, const std::string& caption) {
  ++messages;
  Line(OneLine(Tr(caption) + ": " + Tr(text)) + Tr(answerYes ? " -> 是" : " -> 否"));
  return answerYes;
}

std::optional<std::string> CliHost::PickFolder(const std::string&) { return std::nullopt; }

void CliHost::Note(const std::string& text) {
  progress_.Clear();
  const std::string line = Tr(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace qv::cli
