/*
 * Builds the block list dock: a filter bar above a table that shows a BlockListFilter proxy over a
 * BlockListModel. A 250 ms timer calls Sync, which lets the model catch up with the open file,
 * moves the selection to the block the view shows and refreshes the "shown/total" count.
 * Scrolling, filter changes and row changes start a zero-delay single-shot timer that tells the
 * model which blocks are on screen. Making a row current loads its block through LoadBlock.
 * following_ stops the selection moves made by FollowShownBlock from loading, and followedBlock_
 * makes the list move only when the shown block changes.
 */
#include "shell/block_list_dock.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "block/block_tree.h"
#include "model/block_describer.h"
#include "shell/block_list_filter.h"
#include "shell/block_list_model.h"
#include "shell/main_window.h"
#include "shell/package_view.h"
#include "shell/translator.h"

namespace qv {
namespace {

// Used both as the fixed row height and to estimate how many rows fill the viewport in
// UpdateVisible.
constexpr int kRowHeight = 34;  // a 32-pixel thumbnail and its margin

}  // namespace

BlockListDock::BlockListDock(Browser& browser, MainWindow& frame, QWidget* parent)
    : QDockWidget(QTr(kBlockListTitle), parent), browser_(browser), frame_(frame) {
  setObjectName(QStringLiteral("blockListDock"));
  model_ = new BlockListModel(browser_, this);
  filter_ = new BlockListFilter(this);
  filter_->setSourceModel(model_);

  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* bar = new QHBoxLayout;
  search_ = new QLineEdit(body);
  search_->setObjectName(QStringLiteral("blockSearch"));
  search_->setPlaceholderText(QTr("按编号查找"));  // English: "Find by number"
  search_->setMaximumWidth(110);
  kindBox_ = new QComboBox(body);
  kindBox_->setObjectName(QStringLiteral("blockKindFilter"));
  // Item data 0 tells the filter "any kind".
  kindBox_->addItem(QTr("全部类型"), 0u);  // English: "All kinds"
  for (std::uint32_t kind : {std::uint32_t(KindTextureSet), std::uint32_t(KindLink), std::uint32_t(KindOffsetPack),
                             std::uint32_t(KindSoundContainer)})
    kindBox_->addItem(QString::fromUtf8(RootKindText(kind)), kind);
  // kRawKinds makes the filter keep only blocks whose root is not a container.
  kindBox_->addItem(QTr("其他"), BlockListFilter::kRawKinds);  // English: "Other"
  formatBox_ = new QComboBox(body);
  formatBox_->setObjectName(QStringLiteral("blockFormatFilter"));
  // Item data 0 tells the filter "any format".
  formatBox_->addItem(QTr("全部格式"), 0u);  // English: "All formats"
  for (std::uint32_t bit : {kFormatBit32, kFormatBitDxt1, kFormatBitDxt5, kFormatBitSound})
    formatBox_->addItem(QString::fromStdString(FormatsText(bit)), bit);
  auto sizeBox = [body](const char* name, const QString& prefix) {
    auto* box = new QSpinBox(body);
    box->setObjectName(QString::fromUtf8(name));
    // The value is in KiB, from 0 to 4,194,304 (4 GiB). At 0 the box shows its special text, such
    // as "≥ -": no lower bound for the minimum and no upper limit for the maximum.
    box->setRange(0, 4 * 1024 * 1024);
    box->setSuffix(QStringLiteral(" KiB"));
    box->setPrefix(prefix);
    box->setSpecialValueText(prefix + QStringLiteral("-"));
    return box;
  };
  minSize_ = sizeBox("blockMinSize", QStringLiteral("≥ "));
  maxSize_ = sizeBox("blockMaxSize", QStringLiteral("≤ "));
  countLabel_ = new QLabel(body);
  countLabel_->setObjectName(QStringLiteral("blockCount"));
  bar->addWidget(search_);
  bar->addWidget(kindBox_);
  bar->addWidget(formatBox_);
  bar->addWidget(minSize_);
  bar->addWidget(maxSize_);
  bar->addStretch(1);
  bar->addWidget(countLabel_);
  layout->addLayout(bar);

  table_ = new QTableView(body);
  table_->setObjectName(QStringLiteral("blockTable"));
  table_->setModel(filter_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setIconSize(QSize(32, 32));
  table_->setWordWrap(false);
  table_->verticalHeader()->hide();
  // Fixed heights: the view never measures 20,000 rows.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(kRowHeight);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  table_->horizontalHeader()->setStretchLastSection(true);
  // Columns as wide as their longest texts: every format of a block, a kind with
  // its damage mark; a CJK character is about a line's height wide.
  const QFontMetrics metrics = table_->fontMetrics();
  const int em = metrics.height();
  table_->setColumnWidth(BlockListModel::kNumber, 100);
  table_->setColumnWidth(BlockListModel::kKind, 6 * em);
  table_->setColumnWidth(BlockListModel::kFrames, 4 * em);
  const std::uint32_t allFormats = kFormatBit32 | kFormatBitDxt1 | kFormatBitDxt5 | kFormatBitSound;
  // Wide enough for the text of all four format bits together, plus one em of padding.
  table_->setColumnWidth(BlockListModel::kFormats,
                         metrics.horizontalAdvance(QString::fromStdString(FormatsText(allFormats))) + em);
  table_->setColumnWidth(BlockListModel::kSize, 6 * em);
  table_->setColumnWidth(BlockListModel::kPacking, 4 * em);
  layout->addWidget(table_, 1);
  setWidget(body);

  // With a zero interval, a burst of scroll and model signals within one event-loop pass runs
  // UpdateVisible once.
  visibleTimer_ = new QTimer(this);
  visibleTimer_->setSingleShot(true);
  visibleTimer_->setInterval(0);
  connect(visibleTimer_, &QTimer::timeout, this, &BlockListDock::UpdateVisible);
  connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, &BlockListDock::ScheduleVisibleUpdate);
  connect(filter_, &QAbstractItemModel::layoutChanged, this, &BlockListDock::ScheduleVisibleUpdate);
  connect(filter_, &QAbstractItemModel::modelReset, this, &BlockListDock::ScheduleVisibleUpdate);
  connect(filter_, &QAbstractItemModel::rowsInserted, this, &BlockListDock::ScheduleVisibleUpdate);
  connect(filter_, &QAbstractItemModel::rowsRemoved, this, &BlockListDock::ScheduleVisibleUpdate);
  // Each batch of results from the describer refreshes the count, since a row that had been
  // waiting may now pass the filter.
  connect(model_, &BlockListModel::described, this, [this] {
    countLabel_->setText(QStringLiteral("%1/%2").arg(filter_->rowCount()).arg(model_->rowCount()));
  });
  connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { OnCurrentRowChanged(current); });
  connect(kindBox_, &QComboBox::currentIndexChanged, this, &BlockListDock::ApplyFilter);
  connect(formatBox_, &QComboBox::currentIndexChanged, this, &BlockListDock::ApplyFilter);
  connect(minSize_, &QSpinBox::valueChanged, this, &BlockListDock::ApplyFilter);
  connect(maxSize_, &QSpinBox::valueChanged, this, &BlockListDock::ApplyFilter);
  connect(search_, &QLineEdit::returnPressed, this, [this] {
    bool ok = false;
    // Text that is not a whole number after trimming is ignored; a number leads to FindBlock.
    const int block = search_->text().trimmed().toInt(&ok);
    if (ok) FindBlock(block);
  });

  // Polling keeps the list in step with the open file and the shown block, whatever changed them.
  auto* poll = new QTimer(this);
  poll->setInterval(250);
  connect(poll, &QTimer::timeout, this, &BlockListDock::Sync);
  poll->start();
}

void BlockListDock::Sync() {
  model_->Sync();
  FollowShownBlock();
  // Rows passing the filter over all rows, such as "120/20000".
  countLabel_->setText(QStringLiteral("%1/%2").arg(filter_->rowCount()).arg(model_->rowCount()));
}

int BlockListDock::RowOfBlock(int block) const {
  // Block numbers start at 1, so block 5 is source row 4. A block out of range, or one the filter
  // hides, gives -1.
  if (block < 1 || block > model_->rowCount()) return -1;
  const QModelIndex proxy = filter_->mapFromSource(model_->index(block - 1, 0));
  return proxy.isValid() ? proxy.row() : -1;
}

void BlockListDock::FollowShownBlock() {
  const OpenState& open = browser_.session().open;
  // With no file open the shown block is 0, which RowOfBlock maps to -1, so the selection stays as
  // it was.
  const int shown = open.fileOpen ? open.currentBlock.load() : 0;
  // Repeated polls with the same shown block leave the selection alone.
  if (shown == followedBlock_) return;
  followedBlock_ = shown;
  const int row = RowOfBlock(shown);
  // followedBlock_ is already updated, so a filtered-out block is not tried again until the shown
  // block changes or ApplyFilter clears it.
  if (row < 0) return;
  // setCurrentIndex emits currentRowChanged at once. While following_ is set, OnCurrentRowChanged
  // skips it, so following the view never loads a block.
  following_ = true;
  table_->selectionModel()->setCurrentIndex(filter_->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  following_ = false;
}

void BlockListDock::ApplyFilter() {
  filter_->SetKind(kindBox_->currentData().toUInt());
  filter_->SetFormat(formatBox_->currentData().toUInt());
  // KiB become bytes: 64 gives 65,536.
  filter_->SetSizeRange(std::uint64_t(minSize_->value()) * 1024, std::uint64_t(maxSize_->value()) * 1024);
  // Cleared so FollowShownBlock does not skip the unchanged shown block, which a looser filter may
  // show again.
  followedBlock_ = 0;  // the shown block's row may be back
  FollowShownBlock();
  ScheduleVisibleUpdate();
}

void BlockListDock::ScheduleVisibleUpdate() {
  // A running timer is left alone, so the update still comes on the next pass.
  if (!visibleTimer_->isActive()) visibleTimer_->start();
}

void BlockListDock::UpdateVisible() {
  const int rows = filter_->rowCount();
  if (rows == 0) return;
  // rowAt gives -1 where no row lies. A top below the last row becomes row 0. When the rows end
  // above the viewport's bottom, the last row is estimated from the height: a 340-pixel viewport
  // from row 0 gives min(rows - 1, 10).
  int first = table_->rowAt(0);
  int last = table_->rowAt(table_->viewport()->height() - 1);
  if (first < 0) first = 0;
  if (last < 0) last = std::min(rows - 1, first + table_->viewport()->height() / kRowHeight);
  std::vector<int> blocks;
  blocks.reserve(std::size_t(last - first + 1));
  for (int row = first; row <= last; ++row)
    blocks.push_back(filter_->index(row, 0).data(BlockListModel::kBlockRole).toInt());
  model_->SetVisibleBlocks(blocks);
}

void BlockListDock::OnCurrentRowChanged(const QModelIndex& current) {
  // Selection moves made by FollowShownBlock and an empty current index load nothing.
  if (following_ || !current.isValid()) return;
  const int block = current.data(BlockListModel::kBlockRole).toInt();
  if (!LoadBlock(block)) {
    // Refused: the row goes back to the block on screen.
    followedBlock_ = 0;
    // Posted to the event loop, so the selection is not moved again inside the handler of its own
    // change.
    QTimer::singleShot(0, this, &BlockListDock::FollowShownBlock);
  }
}

bool BlockListDock::LoadBlock(int block) {
  Session& session = browser_.session();
  OpenState& open = session.open;
  // The checks run in order: range, then a running job or save and whether go-to-block is enabled.
  // The current block counts as loaded without a reload, and a failure to save the loaded block's
  // edit into its pack refuses the load.
  if (block < 1 || block > open.blockCount) return false;
  if (open.busy || !browser_.IsEnabled(Command::GoToBlock)) return false;
  if (block == open.currentBlock) return true;
  if (!browser_.SaveCurrentTempPack()) return false;
  open.currentBlock = block;
  // Recorded before loading, so the next FollowShownBlock sees no change and leaves the user's row
  // in place.
  followedBlock_ = block;
  frame_.view()->LoadCurrentBlock();
  return true;
}

bool BlockListDock::FindBlock(int block) {
  const int row = RowOfBlock(block);
  if (row < 0) return false;
  const QModelIndex index = filter_->index(row, 0);
  table_->scrollTo(index, QAbstractItemView::PositionAtCenter);
  table_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Making the row current runs OnCurrentRowChanged and LoadBlock, so the result is whether that
  // block is now the current one.
  return browser_.session().open.currentBlock == block;
}

}  // namespace qv
