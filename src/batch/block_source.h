// Reading a block of the open file for a batch job without showing it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "browser/session.h"

namespace qv {

// Where LoadCurrentBlock reads block n from: its temporary pack when it has one,
// the loose file in single-file mode, else its record in the package's data file.
struct BlockSource {
  std::filesystem::path path;
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
};

// Nullopt when the block has no readable source (no record, a pack that cannot be
// opened or is longer than 4 GiB). Reads the browser's index and pack list: call
// on the thread that may (the browser's, or a batch procedure's between its
// requests). Tells nothing.
std::optional<BlockSource> SourceOfBlock(Browser& browser, int block);

// Loads block n (1 <= n <= blockCount) into session.tree as LoadCurrentBlock does,
// with its frame and sound counts, and tells kBlockReadFailedText or
// kBlockDamagedText as it does; but shows nothing, so no frame is decoded, and
// leaves the enabling flags, the title and the view alone. For jobs whose front
// end shows nothing (a sound export of the command line). Same threads as
// LoadCurrentBlock.
void LoadBlockUnshown(Browser& browser, int block);

}  // namespace qv
