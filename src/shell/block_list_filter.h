// The block list's filter: by root kind, by frame format and by stored size. A row
// not yet described passes while no kind or format is chosen, and waits otherwise.
#pragma once

#include <QSortFilterProxyModel>
#include <cstdint>

namespace qv {

class BlockListFilter : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

  // 0: any kind; kRawKinds: anything that is not a container (raw or a bare frame);
  // else a NodeKind the root must have.
  static constexpr std::uint32_t kRawKinds = 0xFFFFFFFF;
  void SetKind(std::uint32_t kind);
  // 0: any; else a FrameFormatBit that one of the block's frames must have.
  void SetFormat(std::uint32_t formatBit);
  // Stored size in bytes, inclusive; max 0: no upper limit.
  void SetSizeRange(std::uint64_t minBytes, std::uint64_t maxBytes);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  std::uint32_t kind_ = 0;
  std::uint32_t format_ = 0;
  std::uint64_t minBytes_ = 0, maxBytes_ = 0;
};

}  // namespace qv
