// The block list dock on the generated package: its descriptions, its filters, its
// thumbnails (visible rows only) and the loading of a selected block.
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include "shell/block_list_dock.h"
#include "shell/block_list_filter.h"
#include "shell/block_list_model.h"
#include "shell/main_window.h"
#include "shell/package_view.h"
#include "shell_fixture.h"

namespace qv::shelltest {
namespace {

class BlockListTest : public ShellTest {
 protected:
  void OpenAndDescribe() {
    Start();
    OpenPackage();
    list().Sync();
    ASSERT_EQ(list().model()->rowCount(), kBlockCount);
    ASSERT_TRUE(list().model()->WaitAllDescribed(120000));
  }
  BlockListDock& list() { return *frame().blockList(); }
  // The blocks the filter lets through, in order.
  std::vector<int> Shown() {
    std::vector<int> blocks;
    const QAbstractItemModel* f = list().filter();
    for (int row = 0; row < f->rowCount(); ++row)
      blocks.push_back(f->index(row, 0).data(BlockListModel::kBlockRole).toInt());
    return blocks;
  }
  QString Cell(int block, int column) {
    return list().model()->index(block - 1, column).data().toString();
  }
  static void Choose(QComboBox* box, const QString& text) {
    const int i = box->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    box->setCurrentIndex(i);
  }
};

TEST_F(BlockListTest, RowsDescribeEachBlock) {
  OpenAndDescribe();
  // Block 1: a set of two 32-bit textures; 2: a sound container; 3: empty.
  EXPECT_EQ(Cell(1, BlockListModel::kKind), "纹理集");
  EXPECT_EQ(Cell(1, BlockListModel::kFrames), "2");
  EXPECT_EQ(Cell(1, BlockListModel::kFormats), "32位");
  EXPECT_EQ(Cell(1, BlockListModel::kPacking), "不压缩");
  EXPECT_EQ(Cell(2, BlockListModel::kKind), "声音容器");
  EXPECT_EQ(Cell(2, BlockListModel::kFormats), "声音");
  EXPECT_EQ(Cell(3, BlockListModel::kFrames), "0");
  EXPECT_EQ(Cell(3, BlockListModel::kSize), "0 B");
  EXPECT_EQ(Cell(1, BlockListModel::kPending), "");
  // The packing reads as the structure panel and the status bar say it.
  EXPECT_EQ(list().model()->headerData(BlockListModel::kPacking, Qt::Horizontal).toString().toStdString(), "打包");
  // The widest formats text fits its column uncut.
  QTableView* table = list().table();
  EXPECT_GT(table->columnWidth(BlockListModel::kFormats),
            table->fontMetrics().horizontalAdvance(QStringLiteral("32位 DXT1 DXT5 声音")));
}

TEST_F(BlockListTest, FiltersByKindFormatAndSize) {
  OpenAndDescribe();
  Choose(list().kindBox(), "声音容器");
  EXPECT_EQ(Shown(), std::vector<int>{2});
  Choose(list().kindBox(), "全部类型");
  Choose(list().formatBox(), "声音");
  EXPECT_EQ(Shown(), std::vector<int>{2});
  // Every block but the sound and the empty one has 32-bit textures.
  Choose(list().formatBox(), "32位");
  std::vector<int> shown = Shown();
  EXPECT_EQ(shown.size(), std::size_t(kBlockCount - 2));
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 2), 0);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 3), 0);
  Choose(list().formatBox(), "DXT5");
  EXPECT_TRUE(Shown().empty());
  Choose(list().formatBox(), "全部格式");
  // Size: the empty block only, then everything but it.
  list().filter()->SetSizeRange(0, 1);
  EXPECT_EQ(Shown(), std::vector<int>{3});
  list().filter()->SetSizeRange(1, 0);
  EXPECT_EQ(Shown().size(), std::size_t(kBlockCount - 1));
  list().filter()->SetSizeRange(0, 0);
  EXPECT_EQ(Shown().size(), std::size_t(kBlockCount));
}

TEST_F(BlockListTest, SelectingARowLoadsThatBlockAndTheListFollowsTheView) {
  OpenAndDescribe();
  QTableView* table = list().table();
  table->selectionModel()->setCurrentIndex(list().filter()->index(1, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(open().currentBlock, 2);
  EXPECT_EQ(Title(), "Quorvel:    数据包 2/19999  帧 1/1");
  // The number box finds a block and loads it.
  list().searchBox()->setText(QStringLiteral("12345"));
  QTest::keyClick(list().searchBox(), Qt::Key_Return);
  EXPECT_EQ(open().currentBlock, 12345);
  EXPECT_EQ(table->currentIndex().data(BlockListModel::kBlockRole).toInt(), 12345);
  // A block command moves the view; the list's row follows without loading again.
  frame().OnCommand(Command::NextBlock);
  list().Sync();
  EXPECT_EQ(table->currentIndex().data(BlockListModel::kBlockRole).toInt(), 12346);
  // While a job or a save runs, a row does not load.
  open().busy = true;
  table->selectionModel()->setCurrentIndex(list().filter()->index(0, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(open().currentBlock, 12346);
  open().busy = false;
}

TEST_F(BlockListTest, ABlockWithAnEditToSaveIsMarkedUntilSaved) {
  OpenAndDescribe();
  FocusView();
  const auto bmp = temp_ / "red.bmp";
  WriteFile(bmp, SolidBmp(8, 4, 10, 20, 200));
  script_->Then(ChooseFile(bmp));
  Key(frame().view(), Qt::Key_I);
  list().Sync();
  EXPECT_EQ(Cell(1, BlockListModel::kPending), "●");  // the loaded block's edit
  Key(frame().view(), Qt::Key_X);
  list().Sync();
  EXPECT_EQ(Cell(1, BlockListModel::kPending), "●");  // now in its temporary pack
  EXPECT_EQ(Cell(2, BlockListModel::kPending), "");
  Key(frame().view(), Qt::Key_S);
  list().Sync();
  EXPECT_EQ(Cell(1, BlockListModel::kPending), "");
}

TEST_F(BlockListTest, ThumbnailsAreMadeForTheVisibleRowsOnly) {
  Start();
  frame().resize(1024, 720);
  OpenPackage();
  list().Sync();
  QTableView* table = list().table();
  const int visible = table->viewport()->height() / 34 + 2;
  ASSERT_GT(visible, 2);
  QTest::qWait(50);
  for (int i = 0; i < 200 && !list().model()->hasThumbnail(1); ++i) QTest::qWait(20);
  EXPECT_TRUE(list().model()->hasThumbnail(1));
  EXPECT_FALSE(list().model()->hasThumbnail(2));  // a sound has no texture
  EXPECT_LE(list().model()->thumbnailCount(), visible);
  EXPECT_FALSE(list().model()->hasThumbnail(kBlockCount));
  // Scrolled to the end, the last rows get theirs.
  table->scrollToBottom();
  for (int i = 0; i < 200 && !list().model()->hasThumbnail(kBlockCount); ++i) QTest::qWait(20);
  EXPECT_TRUE(list().model()->hasThumbnail(kBlockCount));
  EXPECT_LE(list().model()->thumbnailCount(), 2 * visible);
}

}  // namespace
}  // namespace qv::shelltest
