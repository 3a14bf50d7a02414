// What the loaded block is made of, as the structure panel and the status bar show
// it: one row per node of the block tree (containers with their kind, packing and
// sizes; frames with their texture or sound facts), where the block came from, and
// the blocks of the open file whose edits wait for Save. No Qt: the windowed
// program draws these rows, tests read them.
//
// Threads: reads the model; call on the model's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/package_model.h"

namespace qv {

struct OutlineRow {
  int depth = 0;               // 0 the root
  std::string kind;            // "GT1G", "LINK", "偏移表", "_L1G", "纹理", "声音", "未知"
  std::string packing;         // "不压缩", "LWC", "zp1"
  std::uint64_t storedSize = 0;  // bytes as stored in the parent or the file
  std::uint64_t length = 0;      // bytes as unpacked (0 for a parsed container)
  int frame = 0;               // frame number (1-based) of a texture or sound; 0 otherwise
  std::string detail;          // "DXT5 256 X 128 mip 8", "3.2 秒 2 声道 44100 Hz 循环"
};

// Facts of one sound leaf read from its Ogg Vorbis header and last page.
struct SoundFacts {
  int channels = 0;
  std::uint32_t rate = 0;
  double seconds = 0;  // 0 when the stream's length cannot be read
  bool loops = false;
};
// Nullopt when the leaf is no sound leaf or its stream holds no Vorbis header.
std::optional<SoundFacts> ReadSoundFacts(std::span<const std::uint8_t> leaf);

// The texture's format name: "32位" (format 1), "DXT1" (6), "DXT5" (any other).
std::string TextureFormatName(std::uint8_t format);
std::string PackingName(std::uint32_t packing);

// Rows of the loaded block in depth-first order (siblings in table order), so a
// frame's row comes in frame order. Empty when no block is loaded.
std::vector<OutlineRow> OutlineBlock(const Session& session);
// The same with the root's stored size taken from where the block lies.
// Reads the size of a temporary pack or loose file through the session's files.
std::vector<OutlineRow> OutlineBlock(PackageModel& model);

// Where the loaded block's bytes come from: the file name (a data file, the loose
// file or its temporary pack) and the offset in it.
struct BlockPlace {
  std::string file;
  std::uint64_t offset = 0;
  std::uint64_t storedSize = 0;
};
std::optional<BlockPlace> CurrentBlockPlace(const PackageModel& model);

// The status bar's line for the current frame: format, size, mipmap count, the
// block's packing, data file and offset. Empty without a frame.
std::string FrameStatusLine(PackageModel& model);

// What the view and the picture-size pane say for a loaded block without frames:
// kEmptyBlockText for a block of no bytes, kNoFramesText otherwise; nullptr when
// the block has frames or none is loaded.
inline constexpr char kEmptyBlockText[] = "此数据块为空";             // English: "This block is empty"
inline constexpr char kNoFramesText[] = "此数据块中没有图片或声音";  // English: "This block holds no picture or sound"
const char* NoFramesNote(const Session& session);

// Blocks of the open file with edits not yet saved: every temporary pack and the
// loaded block when it is modified, in ascending order.
std::vector<int> PendingBlocks(const PackageModel& model);

}  // namespace qv
