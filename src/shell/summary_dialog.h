// The window a batch job ends with: how many were written, what was skipped, and
// what was refused, each cause with the names it was told about. One window,
// not modal, instead of one box per message.
#pragma once

#include <QDialog>

#include "batch/job_report.h"

class QLabel;
class QTreeWidget;

namespace qv {

// English: "Batch job finished"
inline constexpr char kSummaryTitle[] = "批量任务完成";

class SummaryDialog : public QDialog {
  Q_OBJECT
 public:
  SummaryDialog(const JobSummary& summary, QWidget* parent = nullptr);

  QLabel* headline() const { return headline_; }
  // Top-level rows: written, skipped (names below), then one per refusal cause
  // (names below), then how the job ended.
  QTreeWidget* details() const { return details_; }

 private:
  QLabel* headline_;
  QTreeWidget* details_;
};

}  // namespace qv
