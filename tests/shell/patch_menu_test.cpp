// 文件 → create patch, restore originals, apply patch, through the dialogs.
#include <QAbstractButton>
#include <QAction>
#include <QInputDialog>

#include <QTreeWidgetItem>

#include "package/byte_order.h"
#include "shell/game_folder_tree.h"
#include "shell/main_window.h"
#include "shell/package_view.h"
#include "shell_fixture.h"

namespace qv::shelltest {
namespace {

// Answers a text prompt: the test fails unless the modal is a QInputDialog, and otherwise the text
// is set and the dialog accepted.
ModalScript::Responder EnterText(QString text) {
  return [text](QWidget* widget) {
    auto* dialog = qobject_cast<QInputDialog*>(widget);
    ASSERT_NE(dialog, nullptr) << widget->metaObject()->className();
    dialog->setTextValue(text);
    dialog->accept();
  };
}

TEST_F(ShellTest, PatchItemsMakeAPatchRestoreTheOriginalsAndApplyThePatchAgain) {
  Start();
  OpenPackage();
  FocusView();
  // Keeps the game files from before the edit, so restoring the originals can be checked byte for
  // byte.
  const Bytes index = ReadFile(gameFolder_ / "DATA0.VLK"), data = ReadFile(gameFolder_ / "DATA1.VLK");
  const auto bmp = temp_ / "red.bmp";
  WriteFile(bmp, SolidBmp(8, 4, 10, 20, 200));
  script_->Then(ChooseFile(bmp));
  Key(frame().view(), Qt::Key_I);
  // Saves the imported edit into the game files; those bytes are what applying the patch must
  // reproduce.
  Key(frame().view(), Qt::Key_S);
  const Bytes savedIndex = ReadFile(gameFolder_ / "DATA0.VLK"), savedData = ReadFile(gameFolder_ / "DATA1.VLK");
  ASSERT_NE(savedData, data);
  // Finds a menu action by its object name.
  auto item = [this](const char* name) { return frame().findChild<QAction*>(QString::fromLatin1(name)); };

  const auto patch = temp_ / "red.qvpatch";
  // Creating a patch asks for the file and then for a name.
  script_->Then(ChooseFile(patch));
  script_->Then(EnterText(QStringLiteral("红色")));
  item("createPatch")->trigger();
  ASSERT_TRUE(std::filesystem::exists(patch));
  EXPECT_EQ(script_->boxes.back(), "Quorvel|补丁已写入：1 个数据块。");

  script_->Then(ClickButton(QMessageBox::Yes));
  // Restore is answered Yes, which puts both game files back as they were and drops the red
  // picture from the view.
  item("restoreOriginals")->trigger();
  EXPECT_EQ(ReadFile(gameFolder_ / "DATA0.VLK"), index);
  EXPECT_EQ(ReadFile(gameFolder_ / "DATA1.VLK"), data);
  EXPECT_NE(frame().view()->canvas()->image().pixelColor(0, 0), QColor(200, 20, 10));

  // The list of blocks comes before anything is written; applying ends in Save.
  script_->Then(ChooseFile(patch));
  // The apply prompt must list each block as applicable in its detailed text before Yes lets
  // anything be written.
  script_->Then([](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(box, nullptr);
    EXPECT_NE(box->detailedText().toStdString().find("数据块 1：可以应用"), std::string::npos);
    box->button(QMessageBox::Yes)->click();
  });
  item("applyPatch")->trigger();
  // Applying saves, so both files match the saved bytes again.
  EXPECT_EQ(ReadFile(gameFolder_ / "DATA0.VLK"), savedIndex);
  EXPECT_EQ(ReadFile(gameFolder_ / "DATA1.VLK"), savedData);
  EXPECT_EQ(frame().view()->canvas()->image().pixelColor(0, 0), QColor(200, 20, 10));
  // No modal appeared without a queued responder.
  EXPECT_TRUE(script_->unexpected.empty());
}

// A loose file of the game: its first Save keeps it whole, and 还原原始数据 puts it
// back byte for byte through a Save.
TEST_F(ShellTest, RestoreOriginalsGivesBackALooseFile) {
  Start();
  const Bytes index = ReadFile(gameFolder_ / "DATA0.VLK"), data = ReadFile(gameFolder_ / "DATA1.VLK");
  ASSERT_GE(index.size(), 64u);
  // Reads two little-endian 64-bit values from the index, at byte 32 and at byte 48. They are used
  // as the offset and length of a span of the data file.
  const std::uint64_t offset = LoadLE64(index.data() + 32), length = LoadLE64(index.data() + 32 + 16);
  ASSERT_LE(offset + length, data.size());
  // The span is written out as a loose file of the game folder, to be opened on its own.
  const Bytes original(data.begin() + std::ptrdiff_t(offset), data.begin() + std::ptrdiff_t(offset + length));
  const auto loose = gameFolder_ / "pic.bin";
  WriteFile(loose, original);
  WriteSettings(gameFolder_.string());
  frame().OnCommand(Command::Open);
  QTreeWidgetItem* item = frame().folderTree()->FindItem("pic.bin");
  ASSERT_NE(item, nullptr);
  // Selecting the loose file opens it on its own, and the edit and Save then rewrite it.
  frame().folderTree()->setCurrentItem(item);
  FocusView();
  const auto bmp = temp_ / "red.bmp";
  WriteFile(bmp, SolidBmp(8, 4, 10, 20, 200));
  script_->Then(ChooseFile(bmp));
  Key(frame().view(), Qt::Key_I);
  Key(frame().view(), Qt::Key_S);
  ASSERT_NE(ReadFile(loose), original);

  // The restore prompt's default is No; Yes restores the loose file through a Save.
  script_->Then(ExpectDefaultThenClick(QMessageBox::No, QMessageBox::Yes));
  frame().findChild<QAction*>(QStringLiteral("restoreOriginals"))->trigger();
  // The loose file is back byte for byte, and the view no longer shows the edit.
  EXPECT_EQ(ReadFile(loose), original);
  EXPECT_EQ(script_->boxes.back(), "Quorvel|已还原原始数据。");
  EXPECT_NE(frame().view()->canvas()->image().pixelColor(0, 0), QColor(200, 20, 10));
  EXPECT_TRUE(script_->unexpected.empty());
}

}  // namespace
}  // namespace qv::shelltest
