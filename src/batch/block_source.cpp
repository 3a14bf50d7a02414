#include "batch/block_source.h"

#include "package/package_index.h"
#include "platform/files.h"

namespace qv {

std::optional<BlockSource> SourceOfBlock(PackageModel& model, int block) {
  Session& session = model.session();
  const OpenState& open = session.open;
  Store& store = session.store;
  BlockSource source;
  if (open.singleFileMode || model.ExistingTempPacks().count(block)) {
    source.path = open.singleFileMode ? open.selectedPath : model.TempPackOf(block);
    FileHandle file(store.files(), store.files().OpenRead(source.path));
    const auto size = file.valid() ? store.files().Size(file.get()) : std::nullopt;
    if (!size || *size > UINT32_MAX) return std::nullopt;
    source.length = std::uint32_t(*size);
    return source;
  }
  const PackageIndex& index = store.packageIndex;
  const auto file = DataFileOfBlock(index, block);
  if (!file || block < 1 || std::size_t(block) > index.entries.size()) return std::nullopt;
  const IndexEntry& entry = index.entries[std::size_t(block) - 1];
  source.path = DataFileName(index, *file);
  source.offset = entry.offset;
  source.length = std::uint32_t(entry.storedSize);
  return source;
}

}  // namespace qv
