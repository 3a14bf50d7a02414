// make-demo: writes a demo game folder, a package made of generated artwork and
// sounds that the tool opens like the game's own, for trying the tool and for
// tests that want a whole, realistic game folder.
//
// The folder holds the index "DATA0.VLK", the data files DATA1.VLK … (at most
// seven, about 5000 blocks each), loose ".bin" and ".g1l" files under "data/" and
// "sound/", and "docs/readme.txt". Every picture shows its block number ("B123")
// and frame number ("F2"). The content is a pure function of the options (seed,
// block count, byte order), whatever the number of threads.
//
// Fixed blocks (when the demo has that many):
//   1  title: a "LINK" of a texture set and a sound
//   2 … 13  one of each kind: texture sets stored, "zp1" and "LWC"; a stored "LINK"
//       with packed children; a "zp1" "LINK" with its table at 16; 7 an empty
//       record; an offset-table pack; a raw block without frames; a g1l sound
//       container; a bare sound; a texture set without textures; an "LWC" "LINK"
//   33  a sound that does not loop; 34, 35 looping music
//   100  a texture set whose frame 1 is a 128 × 128 DXT1 texture
//   18998, 19998, 19999  portraits in texture sets (32-bit, DXT1 "zp1", DXT5 "LWC")
// The other blocks are drawn at random from the seed: texture sets, "LINK"
// containers with both table positions, offset-table packs (a "LINK" in a
// big-endian package, which cannot hold a readable pack), g1l sound containers,
// blocks without frames and a few empty records, each stored, "zp1" or "LWC",
// with packed children inside stored containers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/progress.h"

namespace qv {

inline constexpr std::uint32_t kMaxDemoBlocks = 100000;
inline constexpr std::uint32_t kDefaultDemoBlocks = 20000;

struct DemoOptions {
  std::uint32_t blocks = kDefaultDemoBlocks;  // 1 … kMaxDemoBlocks
  bool bigEndian = false;                     // a big-endian package
  std::uint64_t seed = 1;
  unsigned threads = 0;  // worker threads; 0: one per core
  // The tool folder, whose Plugins/libbrelcodec.so packs the "LWC" blocks; empty:
  // the executable's folder.
  std::filesystem::path toolFolder;
};

struct DemoResult {
  bool ok = false;
  // One short Chinese text: what was written, or why nothing (or not all) was.
  std::string summary;
  std::uint32_t blocks = 0;
  std::uint32_t emptyBlocks = 0;
  int dataFiles = 0;
  std::uint32_t textureFrames = 0;
  std::uint32_t soundFrames = 0;
  std::uint32_t looseFiles = 0;
  std::uint64_t bytesWritten = 0;
};

inline constexpr char kDemoBlockCountText[] = "数据块数量须在 1 到 100000 之间！";
inline constexpr char kDemoFolderInUseText[] = "目标目录中已有其他文件，且不是演示游戏目录，未写入任何文件！";
inline constexpr char kDemoFolderFailedText[] = "无法创建目标目录！";
inline constexpr char kDemoCodecMissingText[] = "LWC编码库加载失败，无法生成演示游戏目录！";
inline constexpr char kDemoSoundFailedText[] = "声音编码失败，无法生成演示游戏目录！";
inline constexpr char kDemoWriteFailedText[] = "演示游戏目录写入失败！";

// Writes the demo game folder into `folder`, which is created when missing. The
// folder must be empty or hold an earlier demo (its index, or the index a stopped
// run left as "DATA0.VLK.part", carries the demo's mark in its header); any other
// folder is refused untouched, so a real game folder is never overwritten. An
// earlier demo is replaced: the data files and the index are written under
// temporary names first, then the old index is removed, the data files take
// their names and the new index comes last, so an index never describes data
// files it was not written for. Uses every core; `progress` (may be null) is told
// on the calling thread as blocks are written: `done` of `total` blocks, no label. Nothing is shown to a user: the result's summary says what
// happened.
DemoResult MakeDemo(const std::filesystem::path& folder, const DemoOptions& options,
                    Progress* progress = nullptr);

// True when `index` (the bytes of a "DATA0.VLK") carries the demo's mark.
bool IsDemoIndex(const std::filesystem::path& index);

}  // namespace qv
