// Where a job reads the blocks of the open file from, without loading them.
#pragma once

#include <optional>
#include <vector>

#include "block/block_reader.h"
#include "model/package_model.h"

namespace qv {

// Where LoadCurrentBlock reads a block from: its temporary pack when it has one,
// the loose file in single-file mode, else its record in the package's data file.
using BlockSource = BlockReader::Span;

// The sources of blocks first … last, in order; nullopt for a block without a
// readable source (no record, a pack or loose file that cannot be opened or is
// longer than 4 GiB). Reads the model's index and pack list: call on the thread
// that may (the model's, or a batch procedure's between its requests). Tells
// nothing.
std::vector<std::optional<BlockSource>> SourcesOfBlocks(PackageModel& model, int first, int last);

// The same for one block.
std::optional<BlockSource> SourceOfBlock(PackageModel& model, int block);

}  // namespace qv
