// The rows of the block list: one per block of the open file, described on the
// describer's threads (BlockDescriber) as the list asks, never on this thread.
// Until its description arrives a row shows its number and stored size only.
//
// Threads: user-interface thread only; the describer's results reach it through a
// queued call.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QImage>
#include <memory>
#include <set>
#include <vector>

#include "model/block_describer.h"
#include "presenter/browser.h"

namespace qv {

class BlockListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kNumber, kKind, kFrames, kFormats, kSize, kPacking, kPending, kColumnCount };
  // Data roles beyond Qt's: the raw values the filter compares.
  enum Role { kBlockRole = Qt::UserRole + 1, kDescribedRole, kKindRole, kFormatsRole, kStoredSizeRole };

  explicit BlockListModel(Browser& browser, QObject* parent = nullptr);
  ~BlockListModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Follows the open file: a new open (or a save, which opens again) starts the
  // list over; a temporary pack written or deleted has its block described again;
  // pending marks are brought up to date. Cheap when nothing changed.
  void Sync();

  // Blocks whose rows are on screen: described first, and their thumbnails made
  // (those only). Block numbers, 1-based.
  void SetVisibleBlocks(const std::vector<int>& blocks);

  // Waits until every block is described (tests and the benchmark); false when
  // `timeoutMs` passed first. Runs the event loop meanwhile.
  bool WaitAllDescribed(int timeoutMs);
  int describedCount() const { return described_; }
  bool hasThumbnail(int block) const { return thumbnails_.contains(block); }
  int thumbnailCount() const { return int(thumbnails_.size()); }

 signals:
  // New descriptions arrived (the filter re-checks the rows).
  void described();

 private:
  void Restart();
  void TakeResults();
  bool Pending(int block) const;
  std::optional<BlockLocation> LocationOf(int block);

  Browser& browser_;
  std::unique_ptr<BlockDescriber> describer_;
  std::vector<BlockDescription> rows_;  // row i is block i + 1; block 0 while undescribed
  std::vector<std::uint64_t> indexSizes_;
  QHash<int, QImage> thumbnails_;
  std::vector<int> thumbOrder_;  // oldest first, for dropping thumbnails past the cap
  int described_ = 0;
  long openGeneration_ = -1;
  std::set<int> packs_;
  int modifiedBlock_ = 0;
};

}  // namespace qv
