/*
 * Finds where each block of a range is read from, without loading it. It starts from the package
 * index's spans, or from empty entries in single-file mode. Then it gives each block that has a
 * temporary pack, or in single-file mode each block, its whole file instead. It clears the entry
 * when that file cannot be opened or is larger than 32 bits can count.
 */
#include "batch/block_source.h"

#include "platform/files.h"

namespace qv {

std::vector<std::optional<BlockSource>> SourcesOfBlocks(PackageModel& model, int first, int last) {
  Session& session = model.session();
  const OpenState& open = session.open;
  FileSystem& files = session.store.files();
  auto sources = open.singleFileMode ? std::vector<std::optional<BlockSource>>(std::size_t(last - first + 1))
                                     : BlockReader::PackageSpans(session.store.packageIndex, first, last);
  for (int n = first; n <= last; ++n) {
    // A block without a temporary pack keeps its span from the index.
    if (!open.singleFileMode && !model.ExistingTempPacks().count(n)) continue;
    const std::filesystem::path path = open.singleFileMode ? open.selectedPath : model.TempPackOf(n);
    FileHandle file(files, files.OpenRead(path));
    const auto size = file.valid() ? files.Size(file.get()) : std::nullopt;
    auto& source = sources[std::size_t(n - first)];
    source.reset();
    if (size && *size <= UINT32_MAX) source = BlockSource{path, 0, std::uint32_t(*size)};
  }
  return sources;
}

std::optional<BlockSource> SourceOfBlock(PackageModel& model, int block) {
  return std::move(SourcesOfBlocks(model, block, block).front());
}

}  // namespace qv
