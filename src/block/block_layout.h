// Internal to the block library: where a container's parts lie, checked against its
// bytes before anything is copied, and how a rebuilt container's table is filled in.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "block/block_tree.h"

namespace qv {

class OpenFiles;

namespace block_detail {

// The file a block is read from: one of the job's open files, or a file opened for
// this one load.
class BlockFile {
 public:
  virtual ~BlockFile() = default;
  // Copies [at, at + n) of the file; false when it lies outside or a read fails.
  virtual bool Read(std::uint64_t at, std::uint64_t n, std::uint8_t* out) = 0;
};

// Spare zero bytes after the content of every buffer the parser makes, so a reader
// that looks a few bytes past a short leaf still reads initialised memory.
inline constexpr std::uint64_t kSpare = 256;

// Offsets of the container fields.
inline constexpr std::uint32_t kSetTotalAt = 8;
inline constexpr std::uint32_t kSetCountAt = 16;
inline constexpr std::uint32_t kSetWordsAt = 28;
inline constexpr std::uint32_t kLinkCountAt = 4;
inline constexpr std::uint32_t kLinkSelectAt = 20;
inline constexpr std::uint32_t kG1lTotalAt = 8;
inline constexpr std::uint32_t kG1lHeaderAt = 12;
inline constexpr std::uint32_t kG1lSoundAt = 24;
inline constexpr std::uint32_t kG1lFixed = 28;  // the sound is (total - 28) bytes long

inline constexpr std::uint32_t kTextureSetMagic = 0x47315447;
inline constexpr std::uint32_t kSoundContainerMagic = 0x47314C5F;

// The content of a node: the first bytes in memory, the rest (for a stored block
// larger than its first read) in a file at `fileOffset`.
struct Source {
  std::span<const std::uint8_t> prefix;
  std::uint64_t length = 0;  // the whole content; at least prefix.size()
  BlockFile* file = nullptr;
  std::uint64_t fileOffset = 0;

  // Copies [at, at + n) of the content; false when it lies outside or a read fails.
  bool Read(std::uint64_t at, std::uint64_t n, std::uint8_t* out) const;
};

struct ChildPlan {
  std::uint64_t offset = 0;  // within the container
  std::uint64_t take = 0;    // bytes copied into the child's buffer
  std::uint32_t length = 0;  // meaningful bytes: the entry length, or header + top level
};

struct ContainerPlan {
  bool ok = false;
  std::uint32_t kind = KindRaw;
  std::uint32_t headerLength = 0;
  std::vector<ChildPlan> children;
  std::uint64_t trailerOffset = 0;
  std::uint32_t trailerLength = 0;
};

// DetectContent on a content of `length` bytes of which `prefix` is in memory.
ContentType DetectContentIn(const Store& store, std::span<const std::uint8_t> prefix,
                            std::uint64_t length);

// Header length and top-level length of a texture from its first bytes (8 to 12 of
// them; the word at 8 counts only when it is there). 0 when fewer than 8 are given.
std::uint64_t TextureLeafLength(const Store& store, std::span<const std::uint8_t> head);

// Checks a container of `type` at nesting `depth` and lays out its parts; ok = false
// when it must be refused.
ContainerPlan PlanContainer(const Store& store, ContentType type, const Source& source,
                            std::uint32_t depth);

enum class BuildStatus { Ok, NoMemory, ReadFailed };

// Makes and parses the children of `node` by `plan` from `source`, copies the header
// and trailer. On failure the node is as before (no children, header or trailer) and
// the frames added meanwhile are taken back. Leaves node.bytes alone.
BuildStatus BuildContainer(Store& store, BlockTree& tree, BlockNode& node, const ContainerPlan& plan,
                           const Source& source);

void AppendFrame(BlockTree& tree, const BlockNode& node);

// LoadBlockTree's work, reading `path` through `kept` when it is one of its files
// and opening it for this load otherwise (also when `kept` is null). Messages go to
// store.ui().
LoadStatus LoadBlockFrom(Store& store, BlockTree& tree, const std::filesystem::path& path,
                         std::uint64_t offset, std::uint32_t length, const OpenFiles* kept);

// Takes over an unpacked buffer as a node's bytes: at least kSpare bytes past
// `length`, all of them zero.
Buffer AdoptContent(Store& store, Buffer buffer, std::uint64_t length);

// Fills in the table fields of child `index` (of `count`) at `position`/`length` in a
// header copy of `kind`; false when the fields do not lie inside the header or the
// result would read back differently.
bool WriteTableEntry(std::uint32_t kind, std::span<std::uint8_t> header, std::uint32_t index,
                     std::uint32_t count, std::uint64_t position, std::uint64_t length);

// Fields written once the container's total is known (texture set and g1l: total at
// 8; g1l: the sound's offset, right after the header).
bool WriteTotals(std::uint32_t kind, std::span<std::uint8_t> header, std::uint64_t total);

}  // namespace block_detail
}  // namespace qv
