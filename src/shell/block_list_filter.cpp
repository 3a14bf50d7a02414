/*
 * Filters the block list by root kind, by frame format and by stored size, reading each row's
 * values from BlockListModel's roles. The setters store a value and re-run the filter only when it
 * differs, so calling them with unchanged values costs nothing. Stored size is known for every row
 * from the start; kind and format need the row to be described first.
 */
#include "shell/block_list_filter.h"

#include "block/block_tree.h"
#include "shell/block_list_model.h"

namespace qv {

void BlockListFilter::SetKind(std::uint32_t kind) {
  // An unchanged value skips re-filtering, which would check every row again.
  if (kind == kind_) return;
  kind_ = kind;
  invalidateRowsFilter();
}

void BlockListFilter::SetFormat(std::uint32_t formatBit) {
  if (formatBit == format_) return;
  format_ = formatBit;
  invalidateRowsFilter();
}

void BlockListFilter::SetSizeRange(std::uint64_t minBytes, std::uint64_t maxBytes) {
  if (minBytes == minBytes_ && maxBytes == maxBytes_) return;
  minBytes_ = minBytes;
  maxBytes_ = maxBytes;
  invalidateRowsFilter();
}

bool BlockListFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
  const std::uint64_t size = index.data(BlockListModel::kStoredSizeRole).toULongLong();
  // The size test comes first and uses the index size, so it also applies to undescribed rows.
  // With min 65,536 and max 0, any block of 64 KiB or more passes.
  if (size < minBytes_ || (maxBytes_ != 0 && size > maxBytes_)) return false;
  if (kind_ == 0 && format_ == 0) return true;
  // Undescribed rows stay hidden while a kind or format is chosen. The model's dataChanged
  // re-checks them once they are described.
  if (!index.data(BlockListModel::kDescribedRole).toBool()) return false;
  if (kind_ != 0) {
    const std::uint32_t kind = index.data(BlockListModel::kKindRole).toUInt();
    // kRawKinds matches every kind below kContainerKindBase; any other value must match exactly.
    const bool match = kind_ == kRawKinds ? kind < kContainerKindBase : kind == kind_;
    if (!match) return false;
  }
  // Passes when any of the block's format bits overlaps the chosen one.
  if (format_ != 0 && !(index.data(BlockListModel::kFormatsRole).toUInt() & format_)) return false;
  return true;
}

}  // namespace qv
