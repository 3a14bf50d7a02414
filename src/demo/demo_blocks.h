// The blocks of the demo folder: which block holds what, built as block trees and
// written with the block layer's SerializeNode, so every table, total and packing
// is written the way the tool itself writes a changed block.
//
// Every block is a pure function of (seed, block number, byte order, block count);
// the block count only decides which blocks start a data file (never empty) and
// which fixed blocks exist.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "block/block_tree.h"
#include "demo/demo_sound.h"
#include "platform/buffer.h"

namespace qv {
struct Store;
}

namespace qv::demo {

// Blocks per data file in a large demo; a demo of two or more blocks has at least
// two data files and never more than seven.
inline constexpr std::uint32_t kBlocksPerDataFile = 5000;

struct DemoLayout {
  std::uint32_t blocks = 0;
  bool bigEndian = false;
  std::uint64_t seed = 0;
  // firstBlock[k] is the first block (1-based) of data file k + 1; one more entry
  // holds blocks + 1.
  std::vector<std::uint32_t> firstBlock;

  int dataFiles() const { return int(firstBlock.size()) - 1; }
  bool StartsDataFile(std::uint32_t n) const;
};

DemoLayout PlanLayout(std::uint32_t blocks, bool bigEndian, std::uint64_t seed);

struct BuiltBlock {
  bool ok = false;             // false: a buffer could not be had or packing failed
  bool empty = false;          // an empty record: no bytes
  Buffer bytes;                // the stored block (packed as its root says)
  std::uint32_t length = 0;    // stored length
  std::uint32_t textures = 0;  // texture frames
  std::uint32_t sounds = 0;    // sound frames
};

// Builds block n (1 ≤ n ≤ layout.blocks) and serialises it with `store`, whose
// packageBigEndian must match the layout and whose codec binding is used for
// "LWC". The store's Ui hears of failures.
BuiltBlock BuildBlock(Store& store, const DemoLayout& layout, const SoundBank& sounds, std::uint32_t n);

struct LooseFile {
  std::filesystem::path relativePath;  // below the game folder
  Buffer bytes;
  std::uint32_t length = 0;
};

// The loose ".bin" and ".g1l" files in sub-folders (opened by the tool as a file of
// one block), and one text file in a folder of its own. ok = false when a file
// could not be built.
bool BuildLooseFiles(Store& store, const DemoLayout& layout, const SoundBank& sounds,
                     std::vector<LooseFile>& files);

}  // namespace qv::demo
