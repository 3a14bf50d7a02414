// Batch jobs in the windowed program: the settings dialogs, the progress dialog and
// whole jobs run on the worker thread against the generated package.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <map>
#include <set>

#include "batch/batch_procedures.h"
#include "package/byte_order.h"
#include "platform/ini.h"
#include "shell/batch_commands.h"
#include "shell/batch_export_dialog.h"
#include "shell/batch_import_dialog.h"
#include "shell/progress_dialog.h"
#include "shell/summary_dialog.h"
#include "shell/game_folder_tree.h"
#include "shell/main_window.h"
#include "shell/package_view.h"
#include "shell_fixture.h"
#include "sound/folder_conversion.h"
#include "sound/sound_leaf.h"

namespace qv::shelltest {
namespace {

namespace fs = std::filesystem;

std::set<std::string> FileNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Answers the message boxes that a running job shows (the progress dialog stays
// modal meanwhile, which the general script would take for a dialog left open).
class JobBoxes : public QObject {
 public:
  JobBoxes() {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || box == last_) return;
      last_ = box;
      texts.push_back(box->text().toStdString());
      box->button(QMessageBox::Ok)->click();
    });
    timer_.start();
  }
  std::vector<std::string> texts;

 private:
  QTimer timer_;
  QPointer<QMessageBox> last_;
};

class BatchGuiTest : public ShellTest {
 protected:
  BatchCommands& batch() { return *frame().batchCommands(); }
  BatchJob& job() { return app_->session().batch; }

  // Keeps only the first `blocks` records of the generated index: an import walks
  // every block of the file.
  void ShortenPackage(int blocks) { fs::resize_file(gameFolder_ / "DATA0.VLK", 32 + 32 * std::uintmax_t(blocks)); }

  void OpenWithSettings(const std::string& extra) {
    WriteSettings(gameFolder_.string(), extra);
    frame().OnCommand(Command::Open);
    QTreeWidgetItem* index = frame().folderTree()->FindItem("DATA0.VLK");
    ASSERT_NE(index, nullptr);
    frame().folderTree()->setCurrentItem(index);
    ASSERT_TRUE(open().fileOpen);
  }

  // Runs a batch command whose settings dialog `fill` confirms, and returns the
  // progress dialog it opened, waiting for "开始".
  template <typename Dialog>
  ProgressDialog* OpenJob(Command command, std::function<void(Dialog&)> fill) {
    script_->Then([fill](QWidget* widget) {
      auto* dialog = qobject_cast<Dialog*>(widget);
      ASSERT_NE(dialog, nullptr) << widget->metaObject()->className();
      fill(*dialog);
      dialog->okButton()->click();
    });
    frame().OnCommand(command);
    // From here the script must not answer the progress dialog: the job runs longer
    // than the script lets a dialog stay open.
    script_.reset();
    return batch().progressDialog();
  }

  // Presses "开始" and waits for the job's thread to finish.
  void RunJob(ProgressDialog* dialog) {
    ASSERT_NE(dialog, nullptr);
    JobBoxes boxes;
    bool finished = false;
    auto connection = QObject::connect(&batch(), &BatchCommands::jobFinished, [&] { finished = true; });
    dialog->startButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 300000));
    QObject::disconnect(connection);
    jobBoxes_ = boxes.texts;
    QCoreApplication::processEvents();
    script_ = std::make_unique<ModalScript>();
  }

  // Shows frame `frame` of block `block` as the user would see it.
  QImage FrameImage(int block, int frameNumber) {
    open().currentBlock = block;
    frame().view()->LoadCurrentBlock();
    open().currentFrame = frameNumber;
    frame().view()->ShowFrame();
    return frame().view()->canvas()->image();
  }

  std::vector<std::string> jobBoxes_;
};

TEST_F(BatchGuiTest, BatchItemsNeedAnOpenFileAndOpenTheirDialogs) {
  Start();
  EXPECT_FALSE(Enabling()[Command::BatchImport]);
  EXPECT_FALSE(Enabling()[Command::BatchExport]);
  EXPECT_TRUE(Enabling()[Command::BatchG1lToOgg]);
  EXPECT_TRUE(Enabling()[Command::BatchOggToG1l]);
  OpenPackage();
  const QStringList items = {QStringLiteral("批量导入..."), QStringLiteral("批量导出..."),
                             QStringLiteral("批量 g1l->ogg"), QStringLiteral("批量 ogg->g1l")};
  const Command ids[] = {Command::BatchImport, Command::BatchExport, Command::BatchG1lToOgg, Command::BatchOggToG1l};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(frame().action(ids[i])->text(), items[i]);
    EXPECT_TRUE(Enabling()[ids[i]]) << FindCommand(ids[i]).name;
  }
}

TEST_F(BatchGuiTest, ExportDialogChecksFolderThenRangeAndKeepsWhatWasTyped) {
  Start();
  OpenPackage();
  const fs::path out = temp_ / "out";
  fs::create_directories(out);
  WriteFile(temp_ / "plain-file", std::string("x"));
  struct Case {
    std::string folder, start, end, box;
  };
  const std::vector<Case> cases = {
      {(temp_ / "missing").string(), "1", "2", "Quorvel|该路径文件夹不存在，请手动创建！\n "},
      {(temp_ / "plain-file").string(), "1", "2", "Quorvel|该路径文件夹不存在，请手动创建！\n "},
      {"", "", "", "Quorvel|该路径文件夹不存在，请手动创建！\n "},
      {out.string(), "", "2", "Quorvel|序号不能为空！\n "},
      {out.string() + "//", "3", "", "Quorvel|序号不能为空！\n "},
  };
  // A press is queued: the script answers the box it brings from its own loop.
  auto press = [](QPushButton* button) { QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection); };
  for (const Case& c : cases) {
    script_->boxes.clear();
    script_->Then([&](QWidget* widget) {
      auto* dialog = qobject_cast<BatchExportDialog*>(widget);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle().toStdString(), "批量导出参数设定");
      EXPECT_EQ(dialog->rangeStartField()->text().toStdString(), "1");
      EXPECT_EQ(dialog->rangeEndField()->text().toStdString(), "1");
      dialog->rangeStartField()->setText(QString::fromStdString(c.start));
      dialog->rangeEndField()->setText(QString::fromStdString(c.end));
      dialog->folderField()->setText(QString::fromStdString(c.folder));
      // The format list follows the radio buttons: BMP first for pictures, OGG for sounds.
      EXPECT_EQ(dialog->formatBox()->count(), dialog->soundRadio()->isChecked() ? 2 : 4);
      dialog->soundRadio()->setChecked(true);
      ASSERT_EQ(dialog->formatBox()->count(), 2);
      EXPECT_EQ(dialog->formatBox()->itemText(0).toStdString(), "ogg");
      dialog->formatBox()->setCurrentIndex(1);
      press(dialog->okButton());
    });
    script_->Then(ClickButton(QMessageBox::Ok));
    script_->Then([&](QWidget* widget) {
      auto* dialog = qobject_cast<BatchExportDialog*>(widget);
      ASSERT_NE(dialog, nullptr) << "the dialog stays open after the box";
      dialog->cancelButton()->click();
    });
    frame().OnCommand(Command::BatchExport);
    EXPECT_TRUE(script_->Idle());
    EXPECT_EQ(script_->boxes, std::vector<std::string>{c.box}) << c.folder;
    EXPECT_EQ(batch().progressDialog(), nullptr);
    // The dialog's values are taken at "确定", also when a check then fails.
    // The range when both fields hold one (both within the file here).
    if (!c.start.empty() && !c.end.empty()) {
      EXPECT_EQ(job().firstBlock, std::stoi(c.start));
      EXPECT_EQ(job().lastBlock, std::stoi(c.end));
    }
    EXPECT_EQ(job().folder.string(), c.folder == out.string() + "//" ? out.string() : c.folder);
    EXPECT_EQ(job().soundJob, 1);
    EXPECT_EQ(job().soundExtension, "wav");
  }
  EXPECT_FALSE(open().busy);

  // "声音" carries over into the import dialog; a cancelled picker empties the
  // field, a missing folder is refused, and cancelling frees the tree again.
  script_->boxes.clear();
  bool busyWhileOpen = false;
  script_->Then([&](QWidget* widget) {
    auto* dialog = qobject_cast<BatchImportDialog*>(widget);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "批量导入参数设定");
    EXPECT_TRUE(dialog->soundRadio()->isChecked());
    EXPECT_FALSE(dialog->pictureRadio()->isChecked());
    busyWhileOpen = open().busy;
    dialog->folderField()->setText(QString::fromStdString(out.string()));
    press(dialog->browseButton());
  });
  script_->Then(CancelDialog());
  script_->Then([&](QWidget* widget) {
    auto* dialog = qobject_cast<BatchImportDialog*>(widget);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->folderField()->text().toStdString(), "");
    dialog->folderField()->setText(QString::fromStdString((temp_ / "missing").string()));
    dialog->pictureRadio()->setChecked(true);
    press(dialog->okButton());
  });
  script_->Then(ClickButton(QMessageBox::Ok));
  script_->Then([&](QWidget* widget) {
    auto* dialog = qobject_cast<BatchImportDialog*>(widget);
    ASSERT_NE(dialog, nullptr) << "the dialog stays open after the box";
    dialog->cancelButton()->click();
  });
  frame().OnCommand(Command::BatchImport);
  EXPECT_TRUE(script_->Idle());
  EXPECT_TRUE(busyWhileOpen);
  EXPECT_FALSE(open().busy);
  EXPECT_EQ(script_->boxes, std::vector<std::string>{"Quorvel|非法路径！\n "});
  EXPECT_EQ(job().soundJob, 0);
  EXPECT_EQ(batch().progressDialog(), nullptr);
}

TEST(ProgressDialog, TextsButtonsAndBarBeyondSixteenBits) {
  BatchJob job;
  job.mode = 0;
  ProgressDialog dialog(job);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle().toStdString(), "");
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(dialog.startButton()->text().toStdString(), "开始");
  EXPECT_EQ(dialog.abortButton()->text().toStdString(), "中止");
  EXPECT_TRUE(dialog.startButton()->isDefault());
  EXPECT_TRUE(dialog.startButton()->isEnabled());
  EXPECT_FALSE(dialog.abortButton()->isEnabled());
  EXPECT_EQ(dialog.statusLabel()->text().toStdString(), "");
  bool hasCaption = false;
  for (QLabel* label : dialog.findChildren<QLabel*>()) hasCaption |= label->text() == QStringLiteral("当前进度：");
  EXPECT_TRUE(hasCaption);

  // Escape and the close request do nothing before the job starts.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  dialog.close();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(job.cancel);

  struct Case {
    int done, total;
    std::string text;
  };
  for (const Case& c : {Case{3, 20, "导出  3/20"}, Case{69999, 70000, "导出  69999/70000"},
                        Case{65536, 65536, "导出  65536/65536"}}) {
    job.done = c.done;
    job.total = c.total;
    dialog.Refresh();
    EXPECT_EQ(dialog.statusLabel()->text().toStdString(), c.text);
    EXPECT_EQ(dialog.progressBar()->minimum(), 0);
    EXPECT_EQ(dialog.progressBar()->maximum(), c.total);
    EXPECT_EQ(dialog.progressBar()->value(), c.done);
  }

  bool started = false;
  QObject::connect(&dialog, &ProgressDialog::startPressed, [&] { started = true; });
  dialog.startButton()->click();
  EXPECT_TRUE(started);
  EXPECT_FALSE(dialog.startButton()->isEnabled());
  EXPECT_TRUE(dialog.abortButton()->isEnabled());
  QTest::keyClick(&dialog, Qt::Key_Escape);  // Escape means "中止"
  EXPECT_TRUE(job.cancel);
  EXPECT_TRUE(dialog.isVisible());
  dialog.Finish();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  // An import shows its statusLine and stops as an export does, also on a close
  // request, which leaves the dialog open until the job ends.
  BatchJob importJob;
  importJob.mode = 1;
  importJob.SetStatusLine("正在处理......");
  ProgressDialog importDialog(importJob);
  importDialog.show();
  importDialog.startButton()->click();
  EXPECT_TRUE(importDialog.abortButton()->isEnabled());
  importDialog.close();
  EXPECT_TRUE(importJob.cancel);
  EXPECT_TRUE(importDialog.isVisible());
  importJob.cancel = false;
  QTest::keyClick(&importDialog, Qt::Key_Escape);
  EXPECT_TRUE(importJob.cancel);
  importDialog.Refresh();
  EXPECT_EQ(importDialog.statusLabel()->text().toStdString(), "正在处理......");
  importDialog.Finish();
}

TEST_F(BatchGuiTest, PictureExportStoppedPartWayStopsLoadingAndReturnsToTheShownBlock) {
  Start();
  OpenPackage();
  ASSERT_TRUE(FrameImage(3, 1).isNull());  // an empty record: the view shows nothing
  const QImage before = FrameImage(5, 2);  // where the user was when the job started
  const fs::path out = temp_ / "out";
  fs::create_directories(out);
  WriteFile(out / "00000001_00001.bmp", std::string("old"));  // replaced without asking
  ProgressDialog* dialog = OpenJob<BatchExportDialog>(Command::BatchExport, [&](BatchExportDialog& d) {
    d.rangeStartField()->setText("1");
    d.rangeEndField()->setText("20");
    d.pictureRadio()->setChecked(true);
    d.folderField()->setText(QString::fromStdString(out.string()));
  });
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  EXPECT_EQ(dialog->parentWidget(), &frame());
  EXPECT_FALSE(dialog->abortButton()->isEnabled());
  EXPECT_EQ(job().firstBlock, 1);
  EXPECT_EQ(job().lastBlock, 20);

  std::vector<std::string> texts;
  QObject::connect(dialog, &ProgressDialog::statusShown, [&](const QString& t) { texts.push_back(t.toStdString()); });
  // "中止" is pressed while block 7 is being loaded, before any of its frames.
  bool pressed = false;
  QObject::connect(&frame(), &QWidget::windowTitleChanged, [&](const QString& title) {
    if (!pressed && title.contains(QStringLiteral("数据包 7/"))) {
      pressed = true;
      dialog->abortButton()->click();
    }
  });
  RunJob(dialog);
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(jobBoxes_.empty());
  EXPECT_EQ(FileNames(out), (std::set<std::string>{"00000001_00001.bmp", "00000001_00002.bmp", "00000004_00001.bmp",
                                                   "00000004_00002.bmp", "00000005_00001.bmp", "00000005_00002.bmp",
                                                   "00000006_00001.bmp", "00000006_00002.bmp"}));
  // "中止" loads no further block: the counter jumps to the end.
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "导出  20/20");
  ASSERT_TRUE(batch().lastOutcome());
  EXPECT_EQ(batch().lastOutcome()->blocksVisited, 7);
  EXPECT_TRUE(batch().lastOutcome()->cancelled);
  // One summary window: the files written, the blocks left out.
  ASSERT_NE(batch().summaryDialog(), nullptr);
  EXPECT_EQ(batch().summaryDialog()->headline()->text().toStdString(), "写入 8，跳过 13，拒绝 0");
  QTreeWidget* details = batch().summaryDialog()->details();
  ASSERT_GE(details->topLevelItemCount(), 2);
  ASSERT_EQ(details->topLevelItem(1)->childCount(), 1);
  EXPECT_EQ(details->topLevelItem(1)->child(0)->text(0).toStdString(), "数据块 8 – 20");
  EXPECT_EQ(batch().progressDialog(), nullptr);

  // The 8 × 4 picture of frame 1, rows top-down, resolutions 0.
  const Bytes bmp = ReadFile(out / "00000001_00001.bmp");
  ASSERT_EQ(bmp.size(), 54u + 4 * 8 * 4);
  EXPECT_EQ(LoadLE32(bmp.data() + 18), 8u);
  EXPECT_EQ(std::int32_t(LoadLE32(bmp.data() + 22)), -4);
  EXPECT_EQ(LoadLE32(bmp.data() + 38), 0u);
  // The view is back on the block and frame it showed; nothing was marked modified.
  EXPECT_EQ(open().currentBlock, 5);
  EXPECT_EQ(Title(), PositionTitle(5, kBlockCount, 2, 2, nullptr));
  EXPECT_FALSE(open().canSave);
  EXPECT_FALSE(fs::exists(toolFolder_ / "temppacks" / "DATA0.VLK"));
  const QImage shown = frame().view()->canvas()->image();
  EXPECT_FALSE(shown.isNull());
  EXPECT_EQ(shown, before);
}

TEST_F(BatchGuiTest, PictureImportOfOneFileLogsTheBlockAndSaves) {
  ShortenPackage(6);
  Start();
  OpenWithSettings("[TOOLSET]\nLOGOUT=1\n");
  const fs::path in = temp_ / "in";
  fs::create_directories(in);
  WriteFile(in / "00000004_00002.bmp", SolidBmp(4, 4, 0x10, 0x20, 0x30));
  WriteFile(toolFolder_ / "Velkdatachange.log", std::string("[DATA0.VLK]\n9=1\n"));  // an earlier run's
  const QImage before = FrameImage(5, 2);

  ProgressDialog* dialog = OpenJob<BatchImportDialog>(Command::BatchImport, [&](BatchImportDialog& d) {
    d.pictureRadio()->setChecked(true);
    d.folderField()->setText(QString::fromStdString(in.string()));
  });
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(open().busy);
  std::vector<std::string> texts;
  QObject::connect(dialog, &ProgressDialog::statusShown, [&](const QString& t) { texts.push_back(t.toStdString()); });
  bool abortEnabled = false;
  QObject::connect(dialog, &ProgressDialog::startPressed, [&] { abortEnabled = dialog->abortButton()->isEnabled(); });
  RunJob(dialog);
  EXPECT_TRUE(abortEnabled);
  EXPECT_TRUE(jobBoxes_.empty()) << jobBoxes_.front();
  EXPECT_EQ(texts, (std::vector<std::string>{"初始化导入......", "正在处理......", "重构图包数据  ", "删除临时文件"}));
  ASSERT_TRUE(batch().lastOutcome());
  EXPECT_EQ(batch().lastOutcome()->blocksVisited, 6);
  EXPECT_EQ(batch().lastOutcome()->framesReplaced, 1);
  EXPECT_TRUE(batch().lastOutcome()->saved);

  // The log lists this run's block only.
  const fs::path log = toolFolder_ / "Velkdatachange.log";
  EXPECT_EQ(GetPrivateProfileString("DATA0.VLK", "4", "", log), "1");
  EXPECT_EQ(GetPrivateProfileString("DATA0.VLK", "9", "", log), "");
  // Saved and opened afresh, back at the block and frame shown before the job, no
  // temporary pack left.
  EXPECT_FALSE(open().busy);
  EXPECT_EQ(Title().rfind(PositionTitle(5, 6, 2, 2, nullptr), 0), 0u) << Title();  // then the debug code
  const fs::path packs = toolFolder_ / "temppacks" / "DATA0.VLK";
  EXPECT_TRUE(!fs::exists(packs) || fs::is_empty(packs));
  EXPECT_FALSE(open().canSave);

  const QImage replaced = FrameImage(4, 2);
  ASSERT_EQ(replaced.size(), QSize(4, 4));
  EXPECT_EQ(replaced.pixel(0, 0), qRgb(0x30, 0x20, 0x10));
  EXPECT_EQ(FrameImage(5, 2), before);
}

// Every file of the game folder with its bytes.
std::map<std::string, Bytes> FolderBytes(const fs::path& folder) {
  std::map<std::string, Bytes> bytes;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) bytes[entry.path().lexically_relative(folder).string()] = ReadFile(entry.path());
  return bytes;
}

TEST_F(BatchGuiTest, ImportStoppedPartWayKeepsItsPacksUntilTheSummaryIsAnswered) {
  ShortenPackage(8);
  Start();
  OpenPackage();
  const fs::path in = temp_ / "in";
  fs::create_directories(in);
  WriteFile(in / "00000004_00002.bmp", SolidBmp(4, 4, 0x10, 0x20, 0x30));
  WriteFile(in / "00000006_00002.bmp", SolidBmp(4, 4, 0x40, 0x50, 0x60));
  const auto game = FolderBytes(gameFolder_);
  // The packs on disk, as the model finds them.
  auto packCount = [&] {
    std::size_t n = 0;
    for (const int block : app_->model().ExistingTempPacks()) n += fs::exists(app_->model().TempPackOf(block));
    return n;
  };

  // Each answer on its own run; the packs kept by "保留到下次" are the earlier
  // edits that the next run's "保存" takes along.
  using Answer = SummaryDialog::Answer;
  struct Case {
    Answer answer;
    std::size_t packsAfter;
    bool gameChanged;
  };
  for (const Case& c : {Case{Answer::Drop, 0, false}, Case{Answer::Keep, 1, false}, Case{Answer::Save, 0, true}}) {
    SCOPED_TRACE(int(c.answer));
    ProgressDialog* dialog = OpenJob<BatchImportDialog>(Command::BatchImport, [&](BatchImportDialog& d) {
      d.pictureRadio()->setChecked(true);
      d.folderField()->setText(QString::fromStdString(in.string()));
    });
    ASSERT_NE(dialog, nullptr);
    // "中止" is pressed while block 5 is being loaded: block 4 is imported, block 6
    // never reached.
    bool pressed = false;
    auto connection = QObject::connect(&frame(), &QWidget::windowTitleChanged, [&](const QString& title) {
      if (!pressed && title.contains(QStringLiteral("数据包 5/"))) {
        pressed = true;
        dialog->abortButton()->click();
      }
    });
    RunJob(dialog);
    QObject::disconnect(connection);
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(jobBoxes_.empty()) << jobBoxes_.front();
    ASSERT_TRUE(batch().lastOutcome());
    EXPECT_TRUE(batch().lastOutcome()->cancelled);
    EXPECT_FALSE(batch().lastOutcome()->saved);
    EXPECT_EQ(batch().lastOutcome()->framesReplaced, 1);
    EXPECT_FALSE(open().busy);
    // Nothing reached the game; the imported frame waits in its pack.
    EXPECT_EQ(FolderBytes(gameFolder_), game);
    EXPECT_EQ(packCount(), 1u);

    SummaryDialog* summary = batch().summaryDialog();
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->headline()->text().toStdString(), "写入 1，跳过 1，拒绝 0");
    ASSERT_NE(summary->saveButton(), nullptr);
    EXPECT_EQ(summary->saveButton()->text().toStdString(), "保存");
    EXPECT_EQ(summary->keepButton()->text().toStdString(), "保留到下次");
    EXPECT_EQ(summary->dropButton()->text().toStdString(), "放弃");
    EXPECT_TRUE(summary->keepButton()->isDefault());
    QPushButton* button = c.answer == Answer::Save   ? summary->saveButton()
                          : c.answer == Answer::Keep ? summary->keepButton()
                                                     : summary->dropButton();
    button->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(packCount(), c.packsAfter);
    EXPECT_EQ(FolderBytes(gameFolder_) != game, c.gameChanged);
    EXPECT_EQ(open().canSave, c.packsAfter > 0);
  }
  // The saved frame is what the view shows from the game's files.
  const QImage replaced = FrameImage(4, 2);
  ASSERT_EQ(replaced.size(), QSize(4, 4));
  EXPECT_EQ(replaced.pixel(0, 0), qRgb(0x30, 0x20, 0x10));
}

TEST_F(BatchGuiTest, ImportEndsWithOneSummaryNamingTheRefusedAndSkippedFiles) {
  ShortenPackage(6);
  Start();
  OpenWithSettings("");
  const fs::path in = temp_ / "in";
  fs::create_directories(in);
  WriteFile(in / "00000004_00002.bmp", SolidBmp(4, 4, 0x10, 0x20, 0x30));
  WriteFile(in / "00000005_00001.bmp", std::string("not a picture"));
  WriteFile(in / "00000006_00002.bmp", std::string("not one either"));
  WriteFile(in / "00000099_00001.bmp", SolidBmp(4, 4, 1, 2, 3));  // no such block
  WriteFile(in / "notes.txt", std::string("no job file"));
  FrameImage(4, 1);

  ProgressDialog* dialog = OpenJob<BatchImportDialog>(Command::BatchImport, [&](BatchImportDialog& d) {
    d.pictureRadio()->setChecked(true);
    d.folderField()->setText(QString::fromStdString(in.string()));
  });
  ASSERT_NE(dialog, nullptr);
  RunJob(dialog);
  // No box during the job: one window at its end.
  EXPECT_TRUE(jobBoxes_.empty()) << jobBoxes_.front();
  ASSERT_NE(batch().summaryDialog(), nullptr);
  EXPECT_FALSE(batch().summaryDialog()->isModal());
  // The file of no block is refused saying why.
  EXPECT_EQ(batch().summaryDialog()->headline()->text().toStdString(), "写入 1，跳过 0，拒绝 3");
  QTreeWidget* details = batch().summaryDialog()->details();
  std::map<std::string, std::vector<std::string>> rows;
  for (int i = 0; i < details->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = details->topLevelItem(i);
    for (int c = 0; c < item->childCount(); ++c) rows[item->text(0).toStdString()].push_back(item->child(c)->text(0).toStdString());
  }
  EXPECT_EQ(rows["拒绝 1：没有数据块 99（共 6 个数据块）"], std::vector<std::string>{"00000099_00001.bmp"});
  // Both unreadable pictures under their one cause.
  bool found = false;
  for (const auto& [text, names] : rows)
    if (text.rfind("拒绝 2：", 0) == 0) {
      found = true;
      EXPECT_EQ(names, (std::vector<std::string>{"00000005_00001.bmp", "00000006_00002.bmp"})) << text;
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(FrameImage(4, 2).pixel(0, 0), qRgb(0x30, 0x20, 0x10));
  // Closed, the window goes.
  batch().summaryDialog()->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(batch().summaryDialog(), nullptr);
}

TEST_F(BatchGuiTest, SoundImportReplacesTheSoundOfItsBlock) {
  ShortenPackage(4);
  Start();
  OpenPackage();
  const fs::path in = temp_ / "in";
  fs::create_directories(in);
  Bytes ogg = SoundOgg();
  ogg.back() ^= 0x5A;  // the bytes are taken as they are
  WriteFile(in / "00000002_00001.ogg", ogg);
  WriteFile(in / "00000001_00001.ogg", ogg);  // block 1 has no sound: nothing happens

  ProgressDialog* dialog = OpenJob<BatchImportDialog>(Command::BatchImport, [&](BatchImportDialog& d) {
    d.soundRadio()->setChecked(true);
    d.folderField()->setText(QString::fromStdString(in.string()));
  });
  RunJob(dialog);
  ASSERT_TRUE(batch().lastOutcome());
  EXPECT_EQ(batch().lastOutcome()->framesReplaced, 1);
  EXPECT_EQ(batch().lastOutcome()->blocksChanged, 1);
  EXPECT_FALSE(fs::exists(toolFolder_ / "Velkdatachange.log"));  // logOut is off

  open().currentBlock = 2;
  frame().view()->LoadCurrentBlock();
  Session& session = app_->session();
  ASSERT_EQ(session.tree.sounds.size(), 1u);
  const BlockNode* leaf = FindNode(session.tree, session.tree.sounds[0]);
  ASSERT_NE(leaf, nullptr);
  const Buffer stored = ExtractSoundOgg(session.store, leaf->content());
  EXPECT_EQ(Bytes(stored.span().begin(), stored.span().end()), ogg);
}

TEST_F(BatchGuiTest, FolderConversionAsksForBothFolders) {
  Start();
  const fs::path source = temp_ / "g1l", target = temp_ / "ogg";
  fs::create_directories(source);
  fs::create_directories(target);
  Bytes leaf(SoundOgg().size() + 32);
  OggToG1l(SoundOgg(), leaf, 0);
  Bytes file = {'_', 'L', '1', 'G', '0', '0', '0', '0'};
  file.resize(28, 0);
  StoreLE32(file.data() + 8, std::uint32_t(28 + leaf.size()));
  file.insert(file.end(), leaf.begin(), leaf.end());
  WriteFile(source / "a.G1L", file);
  script_->Then(ChooseFile(source));
  script_->Then(ChooseFile(target));
  frame().OnCommand(Command::BatchG1lToOgg);
  EXPECT_EQ(script_->boxes, std::vector<std::string>{"Quorvel|目录下所有g1l文件转换完成！"});
  EXPECT_EQ(ReadFile(target / "a.ogg"), SoundOgg());

  script_->boxes.clear();
  script_->Then(CancelDialog());
  frame().OnCommand(Command::BatchOggToG1l);
  EXPECT_EQ(script_->boxes, std::vector<std::string>{"Quorvel|指定源目录无效！"});
}

}  // namespace
}  // namespace qv::shelltest
