// Where a batch job reads a block of the open file from, without loading it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "browser/package_model.h"

namespace qv {

// Where LoadCurrentBlock reads block n from: its temporary pack when it has one,
// the loose file in single-file mode, else its record in the package's data file.
struct BlockSource {
  std::filesystem::path path;
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
};

// Nullopt when the block has no readable source (no record, a pack that cannot be
// opened or is longer than 4 GiB). Reads the model's index and pack list: call on
// the thread that may (the model's, or a batch procedure's between its requests).
// Tells nothing.
std::optional<BlockSource> SourceOfBlock(PackageModel& model, int block);

}  // namespace qv
