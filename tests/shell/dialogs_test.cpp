// The go-to dialog's field and the file dialogs' filters.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "shell/main_window.h"
#include "shell/qt_host.h"
#include "shell/picture_picker_dialog.h"
#include "shell_fixture.h"

namespace qv::shelltest {
namespace {

TEST(SelPicDlg, StartsAtOneAndTypesOnlyDigits) {
  PicturePickerDialog dialog;
  EXPECT_EQ(dialog.windowTitle().toStdString(), "输入数值");
  dialog.show();
  QLineEdit* field = dialog.field();
  EXPECT_EQ(field->text().toStdString(), "1");
  EXPECT_EQ(field->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  field->clear();
  QTest::keyClicks(field, "a1-2 3x");
  EXPECT_EQ(field->text().toStdString(), "123");
  // Pasted text goes in as it is; the browser reads the number from it.
  field->clear();
  QApplication::clipboard()->setText("-5");
  field->paste();
  EXPECT_EQ(field->text().toStdString(), "-5");
  dialog.okButton()->click();
  EXPECT_EQ(dialog.number().toStdString(), "-5");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  dialog.show();
  EXPECT_EQ(field->text().toStdString(), "1");  // again "1" when it opens again
  dialog.cancelButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(QtHost, QuestionsThatDestroyDefaultToNo) {
  QtHost host;
  ModalScript script;
  // Ending the running game, dropping edits, restoring the originals: No unless chosen.
  script.Then(ExpectDefaultThenClick(QMessageBox::No, QMessageBox::Yes));
  EXPECT_TRUE(host.AskYesNo(kGameRunningQuestion, kGameRunningCaption));
  script.Then(ExpectDefaultThenClick(QMessageBox::No, QMessageBox::No));
  EXPECT_FALSE(host.AskBeforeDestroying("还原将丢弃 1 个数据块未保存的修改，确定吗？", kProgramTitle));
  // A question whose Yes keeps everything stays as it was.
  script.Then(ExpectDefaultThenClick(QMessageBox::Yes, QMessageBox::Yes));
  EXPECT_TRUE(host.AskYesNo(kCloseUnsavedQuestion, kProgramTitle));
  EXPECT_TRUE(script.Idle());
  EXPECT_EQ(script.boxes.size(), 3u);
}

TEST(QtHost, FileDialogFiltersInQtForm) {
  const std::pair<std::string, QStringList> cases[] = {
      {kPictureFilter, {"位图文件(*.bmp)", "所有文件(*)"}},
      {kSoundFilter, {"声音文件(*.ogg)", "所有文件(*)"}},
      {kPictureImportFilter,
       {"所有图片(*.bmp *.png *.tga *.dds)", "位图文件(*.bmp)", "PNG图片(*.png)", "TGA图片(*.tga)", "DDS纹理(*.dds)",
        "所有文件(*)"}},
      {kSoundImportFilter, {"所有声音(*.ogg *.wav)", "声音文件(*.ogg)", "WAV声音(*.wav)", "所有文件(*)"}},
      {"Pictures|*.bmp;*.dib||", {"Pictures(*.bmp *.dib)"}},
      {"", {}},
  };
  for (const auto& [filter, expected] : cases) EXPECT_EQ(QtHost::NameFilters(filter), expected) << filter;
}

}  // namespace
}  // namespace qv::shelltest
