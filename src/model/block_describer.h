// Short descriptions of a package's blocks for a list of them (root kind, frames,
// formats, stored size, packing) and small pictures of their first textures, made
// on threads of the describer's own so that the caller's thread never reads or
// unpacks a block for them.
//
// Each block is read as LoadCurrentBlock would read it (its location is taken when
// the describer is made), with a store of its own that tells nobody: a block that
// cannot be read is described as such and the user meets it again on loading it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "package/store.h"
#include "platform/buffer.h"

namespace qv {

// Where a block's stored bytes are: its temporary pack, the loose file, or its
// record in a data file.
struct BlockLocation {
  std::filesystem::path path;
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
};

// Bits of BlockDescription::formats.
enum FrameFormatBit : std::uint32_t {
  kFormatBit32 = 1,    // uncompressed 32-bit texture
  kFormatBitDxt1 = 2,
  kFormatBitDxt5 = 4,
  kFormatBitSound = 8,
};

struct BlockDescription {
  int block = 0;             // 1-based
  bool readable = false;     // false: no location, or the bytes could not be read
  bool damaged = false;      // part of the block did not parse
  std::uint32_t rootKind = 0;  // a NodeKind
  std::uint32_t packing = 0;   // a ContainerKind of the block as stored
  std::uint64_t storedSize = 0;
  int frameCount = 0;
  std::uint32_t formats = 0;  // FrameFormatBit of every frame
};

// The first texture frame's picture, shrunk to fit a square of the describer's
// thumbnail side (never enlarged): BGRA rows from the top, no gap. Empty pixels
// when the block has no texture that decodes.
struct BlockThumbnail {
  int block = 0;
  std::uint32_t width = 0, height = 0;
  Buffer pixels;
};

// Describes BlockDescription's `kind` for a list: "纹理集", "LINK", ... (UTF-8).
const char* RootKindText(std::uint32_t rootKind);
// "32位 DXT1 声音" for the bits set, in that order.
std::string FormatsText(std::uint32_t formats);
// "不压缩", "LWC", "zp1".
const char* PackingText(std::uint32_t packing);

// Describes one block: reads it through `store` (its Ui is told what the layers
// below tell), and with `thumbnailSide` > 0 also makes the thumbnail. Any thread,
// as long as `store` is that thread's alone.
BlockDescription DescribeBlock(Store& store, int block, const std::optional<BlockLocation>& location,
                               std::uint32_t thumbnailSide, BlockThumbnail* thumbnail);

// Shrinks BGRA pixels to fit `side` × `side` keeping the aspect (an average of the
// source pixels under each target pixel); a picture already that small is copied.
BlockThumbnail ShrinkPicture(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                             std::uint32_t side);

// Threads: every public member is called on one thread, the owner's. The callback
// `ready` runs on a describer thread, at most once until the next Take: it is to
// wake the owner, who then calls Take. The destructor stops the threads and waits
// for them (a block being read is finished first).
class BlockDescriber {
 public:
  struct Options {
    unsigned threads = 2;
    std::uint32_t thumbnailSide = 48;
    // While it reads true no block is started (a save or a job rewrites the data
    // files); may be null. Must outlive the describer.
    const std::atomic<bool>* pause = nullptr;
  };
  // `files` must allow reads from several threads at once and outlive the
  // describer; `codec`'s entry points are used as they are (the library stays
  // bound by its owner while the describer lives). Block n is locations[n - 1].
  BlockDescriber(FileSystem& files, std::filesystem::path toolFolder, bool packageBigEndian,
                 const CodecBinding& codec, std::vector<std::optional<BlockLocation>> locations,
                 Options options, std::function<void()> ready);
  ~BlockDescriber();
  BlockDescriber(const BlockDescriber&) = delete;
  BlockDescriber& operator=(const BlockDescriber&) = delete;

  int blockCount() const { return int(state_.size()); }

  // Blocks first … last (1-based) are described before any other; afterwards the
  // rest, in order, so that every block gets its description.
  void Prioritize(int first, int last);
  // The thumbnails wanted now: the blocks in `blocks` that have none yet, and no
  // others (a request not yet started is dropped when it is not asked again).
  void WantThumbnails(const std::vector<int>& blocks);

  // The block moved (a temporary pack written or deleted): it is described again
  // from `location`, and its thumbnail made again when next wanted.
  void Redescribe(int block, std::optional<BlockLocation> location);
  // Its thumbnail is made again when next wanted (the owner let it go).
  void ForgetThumbnail(int block);

  struct Results {
    std::vector<BlockDescription> descriptions;
    std::vector<BlockThumbnail> thumbnails;
  };
  // What was made since the last Take.
  Results Take();

  // Blocks described so far (finished ones only).
  int describedCount() const;

 private:
  enum : std::uint8_t { kTodo = 0, kBusy = 1, kDone = 2 };
  void Work();
  // Under mutex_: the next block to read, and whether its thumbnail is wanted.
  std::optional<std::pair<int, bool>> NextJob();

  FileSystem& files_;
  std::filesystem::path toolFolder_;
  bool bigEndian_;
  LW_MemoryDecodeFn decode_;
  LW_MemoryEncodeFn encode_;
  LW_FreeFn release_;
  std::vector<std::optional<BlockLocation>> locations_;
  Options options_;
  std::function<void()> ready_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::uint8_t> state_;      // description state per block (index n - 1)
  std::vector<std::uint8_t> thumbState_;  // thumbnail state per block
  // Per block, raised by Redescribe: a job read under an older one is dropped.
  std::vector<std::uint32_t> epoch_;
  std::deque<int> thumbWanted_;
  int priorityFirst_ = 1, priorityLast_ = 0, priorityNext_ = 1;
  int nextInOrder_ = 1;
  int described_ = 0;
  bool stop_ = false;
  bool readyTold_ = false;
  Results results_;
  std::vector<std::thread> threads_;
};

}  // namespace qv
