// Every dialog and the welcome card hold their texts uncut, in Chinese and in
// English: each label, button and list is at least as wide as its text in its own
// font. ctest runs this at 100 % and again at 150 % scale (QT_SCALE_FACTOR).
#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <functional>
#include <memory>

#include "batch/job_report.h"
#include "model/batch_job.h"
#include "model/session.h"
#include "platform/files.h"
#include "platform/silent_ui.h"
#include "shell/about_dialog.h"
#include "shell/artwork.h"
#include "shell/batch_export_dialog.h"
#include "shell/batch_import_dialog.h"
#include "shell/picture_picker_dialog.h"
#include "shell/progress_dialog.h"
#include "shell/summary_dialog.h"
#include "shell/translator.h"
#include "shell_fixture.h"

namespace qv::shelltest {
namespace {

// The widest line of `text` in `metrics`, mnemonics (&) left out.
int TextWidth(const QFontMetrics& metrics, QString text) {
  text.remove(QLatin1Char('&'));
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

// Every visible text widget of `dialog` that is narrower than its text, as
// "objectName 'text' width < needed".
std::vector<std::string> CutTexts(QDialog& dialog) {
  std::vector<std::string> cut;
  auto check = [&](QWidget* w, const QString& text, int room, int needed) {
    if (w->isVisible() && !text.isEmpty() && room < needed)
      cut.push_back(w->objectName().toStdString() + " '" + text.toStdString() + "' " + std::to_string(room) + " < " +
                    std::to_string(needed));
  };
  for (QLabel* label : dialog.findChildren<QLabel*>()) {
    if (label->text().isEmpty() || label->wordWrap()) continue;
    const int room = label->contentsRect().width() - label->indent() - 2 * label->margin();
    check(label, label->text(), label->indent() > 0 ? room : label->contentsRect().width(),
          TextWidth(label->fontMetrics(), label->text()));
  }
  for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
    // The style's own room around the text (frame, indicator, margins) is in the size hint.
    check(button, button->text(), button->width(), std::max(button->sizeHint().width(), button->minimumSizeHint().width()));
    check(button, button->text(), button->width(), TextWidth(button->fontMetrics(), button->text()));
  }
  for (QComboBox* box : dialog.findChildren<QComboBox*>())
    for (int i = 0; i < box->count(); ++i)
      check(box, box->itemText(i), box->width() - 20, TextWidth(box->fontMetrics(), box->itemText(i)));
  // Nothing sticks out of the dialog.
  for (QWidget* w : dialog.findChildren<QWidget*>())
    if (w->isVisible() && w->parentWidget() == &dialog && !dialog.rect().contains(w->geometry()))
      cut.push_back(w->objectName().toStdString() + " outside the dialog");
  return cut;
}

class DialogFitTest : public ::testing::TestWithParam<Language> {
 protected:
  void SetUp() override {
    SetLanguage(GetParam());
    InstallTranslations();
  }
  void TearDown() override {
    SetLanguage(Language::Chinese);
    InstallTranslations();
  }

  // Shows `dialog`, lets the layouts settle and checks it.
  void ExpectFits(QDialog& dialog, const char* name) {
    dialog.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(CutTexts(dialog), std::vector<std::string>{}) << name;
    dialog.hide();
  }

  SilentUi ui_;
  // The dialogs read and fill the session's job; no file is opened.
  Session session_{ui_, DefaultFileSystem(), std::filesystem::temp_directory_path()};
  BatchJob& job_ = session_.batch;
};

TEST_P(DialogFitTest, EveryDialogHoldsItsTexts) {
  {
    BatchExportDialog dialog(session_, ui_);
    ExpectFits(dialog, "export");
    job_.soundJob = 1;  // the other kind's formats
    ExpectFits(dialog, "export, sounds");
    job_.soundJob = 0;
  }
  {
    BatchImportDialog dialog(session_, ui_);
    ExpectFits(dialog, "import");
  }
  {
    ProgressDialog dialog(job_);
    ExpectFits(dialog, "progress");
  }
  {
    PicturePickerDialog dialog;
    ExpectFits(dialog, "go to");
    dialog.SetRange(1, 19999, 19999);
    ExpectFits(dialog, "go to, with its range");
  }
  {
    AboutDialog dialog;
    ExpectFits(dialog, "about");
  }
  {
    JobSummary summary;
    summary.import = true;
    summary.written = 12;
    summary.skippedCount = 1;
    summary.skipped = {"00000001_00009.png"};
    summary.cancelled = true;
    SummaryDialog dialog(summary);
    ExpectFits(dialog, "summary");
  }
}

TEST_P(DialogFitTest, WelcomeCardHoldsItsTexts) {
  const QRectF card(0, 0, kBackgroundWidth, kBackgroundHeight);
  const std::vector<WelcomeLine> lines = WelcomeCardLines();
  ASSERT_EQ(lines.size(), 6u);
  for (const WelcomeLine& line : lines) {
    const QFontMetricsF metrics(line.font);
    EXPECT_GE(line.box.width(), metrics.horizontalAdvance(line.text)) << line.text.toStdString();
    EXPECT_GE(line.box.height(), metrics.height()) << line.text.toStdString();
    EXPECT_TRUE(card.contains(line.box)) << line.text.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogFitTest, ::testing::Values(Language::Chinese, Language::English),
                         [](const auto& info) { return info.param == Language::Chinese ? "Chinese" : "English"; });

}  // namespace
}  // namespace qv::shelltest
