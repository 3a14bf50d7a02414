#include "shell/structure_panel.h"

#include <QHeaderView>
#include <QListWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "model/block_outline.h"
#include "presenter/browser.h"
#include "picture/texture.h"
#include "shell/translator.h"

namespace qv {
namespace {


constexpr int kThumbSize = 64;
// Enough for every block of the game; a block with more texture frames gets the
// first ones only, so stepping through it stays quick.
constexpr int kMaxThumbs = 64;
constexpr int kThumbDelayMs = 150;
constexpr qint64 kFollowMs = 100;

}  // namespace

StructurePanel::StructurePanel(Browser& browser, QWidget* parent)
    : QDockWidget(QTr("结构"), parent), browser_(browser) {  // English: "Structure"
  setObjectName(QStringLiteral("structurePanel"));
  // The tree takes the height the strip of one row of thumbnails leaves.
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  tree_ = new QTreeWidget(body);
  tree_->setObjectName(QStringLiteral("structureTree"));
  // English: "Node", "Packing", "Stored size", "Details"
  tree_->setHeaderLabels({QTr("节点"), QTr("打包"), QTr("存储大小"),
                          QTr("详情")});
  tree_->setRootIsDecorated(true);
  tree_->setIndentation(14);  // blocks nest five deep; the rows keep room for their facts
  tree_->setUniformRowHeights(true);
  tree_->header()->setStretchLastSection(true);
  thumbs_ = new QListWidget(body);
  thumbs_->setObjectName(QStringLiteral("thumbnailStrip"));
  thumbs_->setViewMode(QListView::IconMode);
  thumbs_->setFlow(QListView::LeftToRight);
  thumbs_->setWrapping(false);
  thumbs_->setIconSize(QSize(kThumbSize, kThumbSize));
  thumbs_->setMovement(QListView::Static);
  thumbs_->setFixedHeight(kThumbSize + 40);
  layout->addWidget(tree_, 1);
  layout->addWidget(thumbs_);
  setWidget(body);

  thumbTimer_ = new QTimer(this);
  thumbTimer_->setObjectName(QStringLiteral("thumbnailTimer"));
  thumbTimer_->setSingleShot(true);
  connect(thumbTimer_, &QTimer::timeout, this, &StructurePanel::MakeThumbnails);
  followTimer_ = new QTimer(this);
  followTimer_->setObjectName(QStringLiteral("followTimer"));
  followTimer_->setSingleShot(true);
  connect(followTimer_, &QTimer::timeout, this, [this] {
    // A batch job may hold the tree by now; its end refreshes the panel.
    if (busy_ && busy_()) return;
    rebuilt_.invalidate();  // due now, whatever the clock says
    if (isVisible()) Refresh();
  });
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (selecting_ || !item) return;
    const int frame = item->data(0, Qt::UserRole).toInt();
    if (frame > 0) emit FrameChosen(frame);
  });
  connect(thumbs_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (selecting_ || !item) return;
    emit FrameChosen(item->data(Qt::UserRole).toInt());
  });
}

void StructurePanel::Refresh() {
  // A rebuild is due on the timer: until then the rows stay as they are.
  if (followTimer_->isActive()) return;
  Session& s = browser_.session();
  // The block, and where each frame's bytes are: an import or a new block changes it.
  std::vector<std::uintptr_t> signature{std::uintptr_t(s.open.fileOpen ? s.open.currentBlock.load() : 0),
                                        s.tree.frames.size()};
  for (const FrameEntry& entry : s.tree.frames) {
    const BlockNode* leaf = FindNode(std::as_const(s.tree), entry);
    // An import may hand the leaf a buffer at the old address: its bytes decide.
    std::uintptr_t hash = 1469598103934665603u;
    if (leaf)
      for (std::uint8_t b : leaf->content().first(std::min<std::size_t>(leaf->length, 4096)))
        hash = (hash ^ b) * 1099511628211u;
    signature.push_back(leaf ? hash ^ leaf->length ^ reinterpret_cast<std::uintptr_t>(leaf->bytes.data()) : 0);
  }
  if (signature != signature_) {
    // Held-down block keys step faster than the rows can be laid out and painted:
    // the rows follow at most every kFollowMs, the picture at every step.
    const bool stepping = !signature_.empty() && signature_.front() != 0 && signature.front() != 0;
    if (stepping && rebuilt_.isValid() && rebuilt_.elapsed() < kFollowMs) {
      if (!followTimer_->isActive()) followTimer_->start(int(kFollowMs - rebuilt_.elapsed()));
      return;
    }
    followTimer_->stop();
    signature_ = std::move(signature);
    Rebuild();
    rebuilt_.start();
  }
  SelectFrame(s.open.fileOpen ? s.open.currentFrame.load() : 0);
}

void StructurePanel::Rebuild() {
  selecting_ = true;
  thumbs_->clear();
  selected_ = -1;
  const std::vector<OutlineRow> rows = OutlineBlock(browser_.model());
  std::vector<int> shape;
  for (const OutlineRow& row : rows) shape.push_back(row.depth);
  auto cells = [](const OutlineRow& row) {
    QString name = Utf8(row.kind);
    if (row.frame > 0) name = QTr("帧 %1  %2").arg(row.frame).arg(name);  // English: "frame %1  %2"
    return QStringList{name, Utf8(row.packing), QString::number(row.storedSize), Utf8(row.detail)};
  };
  if (shape == shape_) {
    // Blocks of one make follow each other: the rows are kept and their texts
    // changed, which costs far less than building the tree again.
    std::size_t i = 0;
    for (QTreeWidgetItemIterator it(tree_); *it && i < rows.size(); ++it, ++i) {
      const QStringList texts = cells(rows[i]);
      for (int column = 0; column < texts.size(); ++column)
        if ((*it)->text(column) != texts[column]) (*it)->setText(column, texts[column]);
      (*it)->setData(0, Qt::UserRole, rows[i].frame);
    }
  } else {
    tree_->clear();
    std::vector<QTreeWidgetItem*> parents;
    for (const OutlineRow& row : rows) {
      auto* item = new QTreeWidgetItem(cells(row));
      item->setData(0, Qt::UserRole, row.frame);
      parents.resize(std::size_t(row.depth));
      if (parents.empty())
        tree_->addTopLevelItem(item);
      else
        parents.back()->addChild(item);
      parents.push_back(item);
    }
    tree_->expandAll();
    shape_ = std::move(shape);
    // Sized to the first block with rows; the user may widen them after. A deeper
    // block widens the node column so its frames' names are not cut.
    if (!sized_ && !rows.empty()) {
      for (int column = 0; column + 1 < tree_->columnCount(); ++column) tree_->resizeColumnToContents(column);
      sized_ = true;
    } else if (!rows.empty()) {
      const int width = tree_->columnWidth(0);
      tree_->resizeColumnToContents(0);
      if (tree_->columnWidth(0) < width) tree_->setColumnWidth(0, width);
    }
  }
  selecting_ = false;
  // Thumbnails once the user rests on a block: holding Ctrl+X steps on without
  // decoding every texture of every block passed.
  thumbTimer_->start(kThumbDelayMs);
}

void StructurePanel::MakeThumbnails() {
  Session& s = browser_.session();
  if (busy_ && busy_()) return;
  selecting_ = true;
  thumbs_->clear();
  int made = 0;
  for (std::size_t i = 0; i < s.tree.frames.size() && made < kMaxThumbs; ++i) {
    const BlockNode* leaf = FindNode(std::as_const(s.tree), s.tree.frames[i]);
    if (!leaf || leaf->kind != KindTexture) continue;
    const auto layout = TextureLayout::Read(leaf->content(), s.store.packageBigEndian);
    if (!layout || layout->width == 0 || layout->height == 0 || leaf->content().size() < layout->storedSize ||
        std::uint64_t(layout->width) * layout->height > (std::uint64_t(1) << 24))
      continue;
    QImage image(int(layout->width), int(layout->height), QImage::Format_ARGB32);
    // Decoded from the leaf's bytes without touching the leaf.
    FillTexturePixels(std::span<std::uint8_t>(image.bits(), std::size_t(image.sizeInBytes())),
                      leaf->content().subspan(layout->headerLength, std::size_t(layout->dataSize())), *layout);
    const QImage small = image.scaled(kThumbSize, kThumbSize, Qt::KeepAspectRatio,
                                      layout->width > kThumbSize ? Qt::SmoothTransformation : Qt::FastTransformation);
    auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(small)), QString::number(i + 1), thumbs_);
    item->setData(Qt::UserRole, int(i + 1));
    ++made;
  }
  selected_ = -1;
  selecting_ = false;
  SelectFrame(s.open.fileOpen ? s.open.currentFrame.load() : 0);
}

void StructurePanel::SelectFrame(int frame) {
  if (frame == selected_) return;
  selected_ = frame;
  selecting_ = true;
  QTreeWidgetItem* found = nullptr;
  for (QTreeWidgetItemIterator it(tree_); *it; ++it)
    if ((*it)->data(0, Qt::UserRole).toInt() == frame && frame > 0) found = *it;
  tree_->setCurrentItem(found);
  if (!found) tree_->clearSelection();
  QListWidgetItem* thumb = nullptr;
  for (int i = 0; i < thumbs_->count(); ++i)
    if (thumbs_->item(i)->data(Qt::UserRole).toInt() == frame) thumb = thumbs_->item(i);
  thumbs_->setCurrentItem(thumb);
  if (!thumb) thumbs_->clearSelection();
  selecting_ = false;
}

}  // namespace qv
