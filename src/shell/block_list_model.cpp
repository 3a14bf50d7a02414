/*
 * Table model with one row per block of the open file. indexSizes_ takes the stored sizes from the
 * index at once, while rows_ starts empty and is filled with descriptions and thumbnails by a
 * BlockDescriber working on its own threads. Sync restarts everything when the open file's
 * generation changes; otherwise it redescribes blocks whose temp pack appeared or went and marks
 * the pending column. The describer's callback posts TakeResults to the user-interface thread,
 * which stores the results, caps the thumbnails and signals changed rows in runs. SetVisibleBlocks
 * steers the describer toward the rows on screen. described_ counts the rows that have a
 * description, and WaitAllDescribed waits on that count.
 */
#include "shell/block_list_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>

#include "batch/block_source.h"
#include "platform/cores.h"
#include "shell/translator.h"
#include "shell/ui_thread_call.h"

namespace qv {
namespace {


// Thumbnails kept at most; older ones are let go and made again when shown again.
constexpr int kThumbnailCap = 600;
// Thumbnail side in pixels given to the describer; the dock shows icons at 32 by 32.
constexpr std::uint32_t kThumbnailSide = 32;

QString SizeText(std::uint64_t bytes) {
  // Examples: 1023 gives "1023 B", 1536 gives "1.5 KiB", 3,145,728 gives "3.00 MiB".
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  if (bytes < 1024 * 1024) return QStringLiteral("%1 KiB").arg(double(bytes) / 1024, 0, 'f', 1);
  return QStringLiteral("%1 MiB").arg(double(bytes) / (1024 * 1024), 0, 'f', 2);
}

}  // namespace

BlockListModel::BlockListModel(Browser& browser, QObject* parent) : QAbstractTableModel(parent), browser_(browser) {}

BlockListModel::~BlockListModel() {
  describer_.reset();  // its threads end before the rows go
}

// A flat table: any valid parent has no rows or columns.
int BlockListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int BlockListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant BlockListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kNumber: return QTr("编号");    // English: "No."
    case kKind: return QTr("类型");      // English: "Kind"
    case kFrames: return QTr("帧数");    // English: "Frames"
    case kFormats: return QTr("格式");   // English: "Formats"
    case kSize: return QTr("存储大小");  // English: "Stored size"
    case kPacking: return QTr("打包");   // English: "Packing"
    case kPending: return QTr("待保存");  // English: "Pending"
    default: return {};
  }
}

bool BlockListModel::Pending(int block) const {
  // Pending when the block has a temp pack or holds the loaded block's unsaved edit.
  return packs_.count(block) || block == modifiedBlock_;
}

QVariant BlockListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  const int block = index.row() + 1;
  const BlockDescription& d = rows_[std::size_t(index.row())];
  // A default BlockDescription has block 0, which marks a row not yet described.
  const bool known = d.block != 0;
  switch (role) {
    case kBlockRole: return block;
    case kDescribedRole: return known;
    case kKindRole: return known ? QVariant(uint(d.rootKind)) : QVariant();
    case kFormatsRole: return known ? QVariant(uint(d.formats)) : QVariant();
    // Available before the row is described, as it comes from the index.
    case kStoredSizeRole: return quint64(indexSizes_[std::size_t(index.row())]);
    case Qt::TextAlignmentRole:
      if (index.column() == kNumber || index.column() == kFrames || index.column() == kSize)
        return int(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    case Qt::DecorationRole: {
      if (index.column() != kNumber) return {};
      const auto it = thumbnails_.constFind(block);
      // The thumbnail shows in the number column only; until one arrives, the row has no icon.
      return it == thumbnails_.cend() ? QVariant() : QVariant(*it);
    }
    case Qt::DisplayRole: break;
    default: return {};
  }
  switch (index.column()) {
    case kNumber: return block;
    case kSize: return SizeText(indexSizes_[std::size_t(index.row())]);
    case kPending: return Pending(block) ? QStringLiteral("●") : QString();
    default: break;
  }
  // The number, size and pending columns are shown even before description; the other columns show
  // "…" until then.
  if (!known) return QStringLiteral("…");
  // For an unreadable block only the kind column has text.
  if (!d.readable) return index.column() == kKind ? QTr("读取失败") : QString();  // English: "Unreadable"
  switch (index.column()) {
    case kKind: {
      QString text = Utf8(RootKindText(d.rootKind));
      if (d.damaged) text += QTr(" (损坏)");  // English: " (damaged)"
      return text;
    }
    case kFrames: return d.frameCount;
    case kFormats: return QString::fromStdString(FormatsText(d.formats));
    case kPacking: return Utf8(PackingText(d.packing));
    default: return {};
  }
}

std::optional<BlockLocation> BlockListModel::LocationOf(int block) {
  const auto source = SourceOfBlock(browser_.model(), block);
  if (!source) return std::nullopt;
  return BlockLocation{source->path, source->offset, source->length};
}

void BlockListModel::Restart() {
  beginResetModel();
  describer_.reset();  // its threads end before the rows go
  thumbnails_.clear();
  thumbOrder_.clear();
  described_ = 0;
  Session& session = browser_.session();
  const OpenState& open = session.open;
  // With no file open the model has no rows and starts no describer.
  const int count = open.fileOpen ? open.blockCount : 0;
  rows_.assign(std::size_t(count), BlockDescription{});
  indexSizes_.assign(std::size_t(count), 0);
  // Kept so that Sync can tell which packs appeared or went.
  packs_ = browser_.model().ExistingTempPacks();
  // One pass over the index for every row: asked block by block, each answer would
  // spell out the names of the data files again.
  std::vector<std::optional<BlockLocation>> locations(static_cast<std::size_t>(count));
  if (count > 0) {
    const auto sources = SourcesOfBlocks(browser_.model(), 1, count);
    for (std::size_t i = 0; i < locations.size(); ++i) {
      if (!sources[i]) continue;
      locations[i] = BlockLocation{sources[i]->path, sources[i]->offset, sources[i]->length};
      indexSizes_[i] = sources[i]->length;
    }
  }
  if (count > 0) {
    BlockDescriber::Options options;
    // Half the usable cores, kept between 1 and 2: 8 cores give 2, 2 give 1, and 1 core gives 0,
    // raised to 1.
    options.threads = std::clamp(UsableCores() / 2, 1u, 2u);
    options.thumbnailSide = kThumbnailSide;
    options.pause = &session.open.busy;
    describer_ = std::make_unique<BlockDescriber>(
        session.files(), session.toolFolder(), session.store.packageBigEndian, session.store.codec,
        std::move(locations), options, [self = QPointer<BlockListModel>(this)] {
          // Through the one hand-off the sanitizer is told of: Qt's own queue is
          // not built for it. The model may be gone when the call runs.
          PostToUiThread([self] {
            // The QPointer is null once the model is destroyed, so a late result is dropped.
            if (self) self->TakeResults();
          });
        });
  }
  endResetModel();
}

void BlockListModel::Sync() {
  const Session& session = browser_.session();
  // No file open gives -1, so closing a file also restarts the model, leaving it with zero rows.
  const long generation = session.open.fileOpen ? browser_.model().openGeneration() : -1;
  if (generation != openGeneration_) {
    openGeneration_ = generation;
    Restart();
    return;
  }
  // No describer means a file with no blocks, so there is nothing to redescribe.
  if (!describer_) return;
  // A pack written or deleted moves its block: described again from there.
  const std::set<int>& packs = browser_.model().ExistingTempPacks();
  // The current block counts as modified only while the tree's root has unsaved changes.
  const int modified = session.tree.root.modified ? session.open.currentBlock.load() : 0;
  if (packs == packs_ && modified == modifiedBlock_) return;
  std::vector<int> changed;
  // Blocks whose pack appeared or went: old {3, 7} and new {7, 9} give {3, 9}.
  std::set_symmetric_difference(packs.begin(), packs.end(), packs_.begin(), packs_.end(), std::back_inserter(changed));
  // Kept so that the pending column repaints on both the old and the new modified block.
  const int oldModified = modifiedBlock_;
  packs_ = packs;
  modifiedBlock_ = modified;
  for (int b : changed) {
    if (b < 1 || b > int(rows_.size())) continue;
    const auto location = LocationOf(b);
    indexSizes_[std::size_t(b) - 1] = location ? location->length : 0;
    // Keeps described_ equal to the number of described rows while the row goes back to
    // undescribed.
    if (rows_[std::size_t(b) - 1].block != 0) --described_;
    rows_[std::size_t(b) - 1] = BlockDescription{};
    thumbnails_.remove(b);
    // A block with no location is redescribed with none, and its size shows as 0.
    describer_->Redescribe(b, location);
    emit dataChanged(index(b - 1, 0), index(b - 1, kColumnCount - 1));
  }
  // Block 0, meaning none, falls outside the range and is skipped.
  for (int b : {oldModified, modified})
    if (b >= 1 && b <= int(rows_.size())) emit dataChanged(index(b - 1, kPending), index(b - 1, kPending));
}

void BlockListModel::SetVisibleBlocks(const std::vector<int>& blocks) {
  if (!describer_ || blocks.empty()) return;
  // The describer is given the range from the lowest to the highest visible block, and thumbnails
  // are asked for only where none is held.
  const auto [lo, hi] = std::minmax_element(blocks.begin(), blocks.end());
  describer_->Prioritize(*lo, *hi);
  std::vector<int> wanted;
  for (int b : blocks)
    if (!thumbnails_.contains(b)) wanted.push_back(b);
  describer_->WantThumbnails(wanted);
}

void BlockListModel::TakeResults() {
  if (!describer_) return;
  BlockDescriber::Results results = describer_->Take();
  // Nothing new: no signals and no repaint.
  if (results.descriptions.empty() && results.thumbnails.empty()) return;
  std::vector<int> changed;
  for (BlockDescription& d : results.descriptions) {
    const int b = d.block;
    if (b < 1 || b > int(rows_.size())) continue;
    // Only a row's first description raises the count; a repeated one replaces it.
    if (rows_[std::size_t(b) - 1].block == 0) ++described_;
    rows_[std::size_t(b) - 1] = std::move(d);
    changed.push_back(b);
  }
  for (BlockThumbnail& t : results.thumbnails) {
    const int b = t.block;
    // Results for blocks outside the rows, or without pixels, are dropped.
    if (b < 1 || b > int(rows_.size()) || !t.pixels) continue;
    // The describer's pixels are BGRA in memory: Format_ARGB32 on a little-endian
    // machine. Copied, as the buffer goes with `results`.
    QImage image(t.pixels.data(), int(t.width), int(t.height), int(t.width) * 4, QImage::Format_ARGB32);
    thumbnails_.insert(b, image.copy());
    // Insertion order for the cap. A block thumbnailed twice is listed twice.
    thumbOrder_.push_back(b);
    changed.push_back(b);
  }
  // Oldest thumbnails go first; one still on screen is simply asked for again.
  while (int(thumbnails_.size()) > kThumbnailCap && !thumbOrder_.empty()) {
    const int b = thumbOrder_.front();
    thumbOrder_.erase(thumbOrder_.begin());
    // An entry whose thumbnail is already gone is just dropped. Otherwise the describer is told it
    // forgot the thumbnail, so it can make it again when asked.
    if (thumbnails_.remove(b)) describer_->ForgetThumbnail(b);
  }
  // One signal per run of neighbouring blocks: a filter re-checks those rows only.
  std::sort(changed.begin(), changed.end());
  // A block can be both described and thumbnailed in one batch; duplicates are removed before runs
  // are formed.
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  for (std::size_t i = 0; i < changed.size();) {
    std::size_t j = i + 1;
    while (j < changed.size() && changed[j] == changed[j - 1] + 1) ++j;
    // Changed blocks {4, 5, 6, 9} give one signal for rows 3 to 5 and one for row 8.
    emit dataChanged(index(changed[i] - 1, 0), index(changed[j - 1] - 1, kColumnCount - 1));
    i = j;
  }
  // The dock refreshes its count on this signal.
  emit described();
}

bool BlockListModel::WaitAllDescribed(int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (described_ < int(rows_.size())) {
    if (timer.elapsed() > timeoutMs) return false;
    // Runs events for up to 20 ms per pass, so posted TakeResults calls can raise described_.
    // Returns false once the timeout has passed with rows still undescribed.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace qv
