// The window a batch job ends with: how many were written, what was skipped, and
// what was refused, each cause with the names it was told about. One window,
// not modal, instead of one box per message.
#pragma once

#include <QDialog>

#include "batch/job_report.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace qv {

// English: "Batch job finished"
inline constexpr char kSummaryTitle[] = "批量任务完成";

class SummaryDialog : public QDialog {
  Q_OBJECT
 public:
  // What to do with the packs of a stopped import.
  enum class Answer { Save, Keep, Drop };

  // `offerSave`: a stopped import left packs; the dialog says so and offers
  // "保存", "保留到下次" (default; also closing the window) and "放弃" instead of
  // "关闭", emitting answered once.
  SummaryDialog(const JobSummary& summary, QWidget* parent = nullptr, bool offerSave = false);

  // The answer buttons (null without offerSave).
  QPushButton* saveButton() const { return save_; }
  QPushButton* keepButton() const { return keep_; }
  QPushButton* dropButton() const { return drop_; }

  QLabel* headline() const { return headline_; }
  // Top-level rows: written, skipped (names below), then one per refusal cause
  // (names below), then how the job ended.
  QTreeWidget* details() const { return details_; }

 signals:
  void answered(Answer answer);

 private:
  QLabel* headline_;
  QTreeWidget* details_;
  QPushButton* save_ = nullptr;
  QPushButton* keep_ = nullptr;
  QPushButton* drop_ = nullptr;
  bool answered_ = false;
};

}  // namespace qv
