/*
 * Describes package blocks and shrinks each block's first texture into a thumbnail, either
 * directly through DescribeBlock or on BlockDescriber's pool of worker threads. The owner's calls
 * only change per-block state vectors and queues under one mutex and then wake the workers. Each
 * worker takes a job from NextJob and reads the block outside the lock with a Store of its own. It
 * then files the result and calls `ready` once until Take empties the results. Per-block epochs
 * let a Redescribe made during a read discard the stale result.
 */
#include "model/block_describer.h"

#include <algorithm>
#include <chrono>

#include "platform/silent_ui.h"
#include "block/block_tree.h"
#include "picture/texture.h"
#include "text/translate.h"

namespace qv {

const char* RootKindText(std::uint32_t rootKind) {
  switch (rootKind) {
    case KindTexture: return Tr("纹理");            // English: "Texture"
    case KindSound: return Tr("声音");              // English: "Sound"
    case KindTextureSet: return Tr("纹理集");       // English: "Texture set"
    case KindLink: return "LINK";
    case KindOffsetPack: return Tr("偏移表包");     // English: "Offset-table pack"
    case KindSoundContainer: return Tr("声音容器");  // English: "Sound container"
    // Any kind not listed, including 0, is shown as raw.
    default: return Tr("原始");                     // English: "Raw"
  }
}

// Names follow a fixed bit order, separated by single spaces: formats 6 gives "DXT1 DXT5", and 0
// gives an empty string.
std::string FormatsText(std::uint32_t formats) {
  std::string text;
  auto add = [&text](const char* name) {
    if (!text.empty()) text += ' ';
    text += name;
  };
  if (formats & kFormatBit32) add(Tr("32位"));  // English: "32-bit"
  if (formats & kFormatBitDxt1) add("DXT1");
  if (formats & kFormatBitDxt5) add("DXT5");
  if (formats & kFormatBitSound) add(Tr("声音"));  // English: "Sound"
  return text;
}

const char* PackingText(std::uint32_t packing) {
  switch (packing) {
    case kLwc: return "LWC";
    case kZp1: return "zp1";
    default: return Tr("不压缩");  // English: "Stored"
  }
}

BlockThumbnail ShrinkPicture(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                             std::uint32_t side) {
  BlockThumbnail out;
  // Zero sizes, or fewer than width*height*4 bytes, give an empty thumbnail; the product is taken
  // in 64 bits so it cannot wrap.
  if (width == 0 || height == 0 || side == 0 || pixels.size() < std::uint64_t(width) * height * 4) return out;
  const std::uint32_t longer = std::max(width, height);
  // Example: 200×100 with side 48 gives longer 200, w = 200*48/200 = 48 and h = 100*48/200 = 24. A
  // 1000×1 strip keeps h = 1 through the max.
  const std::uint32_t w = longer <= side ? width : std::max<std::uint32_t>(1, std::uint32_t(std::uint64_t(width) * side / longer));
  const std::uint32_t h = longer <= side ? height : std::max<std::uint32_t>(1, std::uint32_t(std::uint64_t(height) * side / longer));
  // On a failed allocation width and height stay 0 with no pixels.
  out.pixels = Buffer::TryAllocate(std::uint64_t(w) * h * 4);
  if (!out.pixels) return out;
  out.width = w;
  out.height = h;
  for (std::uint32_t y = 0; y < h; ++y) {
    // Target row y covers source rows y0 up to y1. For height 100 and h 24, row 0 covers rows 0 to
    // 3 (y1 = 100/24 = 4). The max keeps every span at least one row, so count below is never 0.
    const std::uint32_t y0 = std::uint32_t(std::uint64_t(y) * height / h);
    const std::uint32_t y1 = std::max(y0 + 1, std::uint32_t(std::uint64_t(y + 1) * height / h));
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t x0 = std::uint32_t(std::uint64_t(x) * width / w);
      const std::uint32_t x1 = std::max(x0 + 1, std::uint32_t(std::uint64_t(x + 1) * width / w));
      // At most a few samples per side: a 4096-pixel texture shrunk to 48 would
      // otherwise sum thousands of pixels per thumbnail pixel.
      const std::uint32_t stepY = std::max<std::uint32_t>(1, (y1 - y0) / 4);
      // A span of 85 gives step 21, so the samples fall at offsets 0, 21, 42, 63 and 84.
      const std::uint32_t stepX = std::max<std::uint32_t>(1, (x1 - x0) / 4);
      std::uint32_t sum[4] = {0, 0, 0, 0}, count = 0;
      for (std::uint32_t sy = y0; sy < y1; sy += stepY)
        for (std::uint32_t sx = x0; sx < x1; sx += stepX) {
          const std::uint8_t* p = pixels.data() + (std::uint64_t(sy) * width + sx) * 4;
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
          ++count;
        }
      std::uint8_t* q = out.pixels.data() + (std::uint64_t(y) * w + x) * 4;
      // The average is truncated by integer division.
      for (int c = 0; c < 4; ++c) q[c] = std::uint8_t(sum[c] / count);
    }
  }
  return out;
}

BlockDescription DescribeBlock(Store& store, int block, const std::optional<BlockLocation>& location,
                               std::uint32_t thumbnailSide, BlockThumbnail* thumbnail) {
  BlockDescription d;
  d.block = block;
  // The thumbnail is reset first, so the caller gets the block number with no pixels whenever no
  // texture decodes, including when there is no location.
  if (thumbnail) *thumbnail = BlockThumbnail{block, 0, 0, Buffer()};
  if (!location) return d;
  d.storedSize = location->length;
  BlockTree tree;
  const LoadStatus status = LoadBlockTree(store, tree, location->path, location->offset, location->length);
  // A damaged block still counts as readable. The fields below come from whatever the tree holds,
  // even when the load failed.
  d.readable = status == LoadStatus::Ok || status == LoadStatus::Damaged;
  d.damaged = status != LoadStatus::Ok;
  d.rootKind = tree.root.kind;
  d.packing = tree.root.packing;
  d.frameCount = int(tree.frames.size());
  bool thumbMade = false;
  for (const FrameEntry& entry : tree.frames) {
    // A frame whose node is not found adds nothing to formats.
    BlockNode* leaf = FindNode(tree, entry);
    if (!leaf) continue;
    if (leaf->kind == KindSound) {
      d.formats |= kFormatBitSound;
      continue;
    }
    const auto layout = TextureLayout::Read(leaf->content(), store.packageBigEndian);
    if (!layout) continue;
    // Any format other than uncompressed or DXT1 is counted as DXT5.
    d.formats |= layout->format == kFormatUncompressed ? kFormatBit32
                 : layout->format == kFormatDxt1      ? kFormatBitDxt1
                                                      : kFormatBitDxt5;
    if (thumbnail && thumbnailSide > 0 && !thumbMade) {
      thumbMade = true;  // the first texture only, whether or not it decodes
      DecodedTexture decoded = DecodeFrameTexture(store, *leaf);
      // A failed decode leaves the empty thumbnail set at the start.
      if (decoded.status == DecodeStatus::Ok) {
        *thumbnail = ShrinkPicture(decoded.pixels.span(), decoded.layout.width, decoded.layout.height,
                                   thumbnailSide);
        // ShrinkPicture leaves block at 0, so it is set here.
        thumbnail->block = block;
      }
    }
  }
  return d;
}

BlockDescriber::BlockDescriber(FileSystem& files, std::filesystem::path toolFolder, bool packageBigEndian,
                               const CodecBinding& codec, std::vector<std::optional<BlockLocation>> locations,
                               Options options, std::function<void()> ready)
    : files_(files),
      toolFolder_(std::move(toolFolder)),
      bigEndian_(packageBigEndian),
      decode_(codec.decode),
      encode_(codec.encode),
      release_(codec.release),
      locations_(std::move(locations)),
      options_(options),
      ready_(std::move(ready)),
      state_(locations_.size(), kTodo),
      thumbState_(locations_.size(), kTodo),
      epoch_(locations_.size(), 0) {
  // A thread count of 0 still starts one worker. Threads start in the body, after every member
  // they read has been built.
  const unsigned n = std::max(1u, options_.threads);
  for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { Work(); });
}

BlockDescriber::~BlockDescriber() {
  {
    // stop_ is set under the lock, so a worker between its check and its wait cannot miss the
    // notify. Each join waits for a block being read to finish.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void BlockDescriber::Prioritize(int first, int last) {
  {
    std::lock_guard lock(mutex_);
    // The range is bounded to 1 … blockCount. Setting priorityNext_ abandons the previous priority
    // range; a first past the last makes NextJob skip the range entirely.
    priorityFirst_ = std::max(1, first);
    priorityLast_ = std::min(last, blockCount());
    priorityNext_ = priorityFirst_;
  }
  wake_.notify_all();
}

void BlockDescriber::WantThumbnails(const std::vector<int>& blocks) {
  {
    std::lock_guard lock(mutex_);
    // The queue is replaced, not extended. Blocks out of range, or whose thumbnail is busy or
    // done, are dropped; a duplicate is skipped later by NextJob.
    thumbWanted_.clear();
    for (int b : blocks)
      if (b >= 1 && b <= blockCount() && thumbState_[std::size_t(b) - 1] == kTodo) thumbWanted_.push_back(b);
  }
  wake_.notify_all();
}

void BlockDescriber::Redescribe(int block, std::optional<BlockLocation> location) {
  if (block < 1 || block > blockCount()) return;
  {
    std::lock_guard lock(mutex_);
    const std::size_t i = std::size_t(block) - 1;
    locations_[i] = std::move(location);
    // Raising the epoch makes a worker already reading this block drop its result. A finished
    // block is uncounted again. Pulling nextInOrder_ back lets the in-order sweep reach the block
    // even if no priority range covers it.
    ++epoch_[i];
    if (state_[i] == kDone) --described_;
    state_[i] = kTodo;
    thumbState_[i] = kTodo;
    nextInOrder_ = std::min(nextInOrder_, block);
  }
  wake_.notify_all();
}

void BlockDescriber::ForgetThumbnail(int block) {
  if (block < 1 || block > blockCount()) return;
  std::lock_guard lock(mutex_);
  // Only a finished thumbnail is reset; a busy one is still delivered.
  if (thumbState_[std::size_t(block) - 1] == kDone) thumbState_[std::size_t(block) - 1] = kTodo;
}

BlockDescriber::Results BlockDescriber::Take() {
  std::lock_guard lock(mutex_);
  // Clearing readyTold_ lets the next finished job call `ready` again.
  readyTold_ = false;
  return std::exchange(results_, Results{});
}

int BlockDescriber::describedCount() const {
  std::lock_guard lock(mutex_);
  return described_;
}

std::optional<std::pair<int, bool>> BlockDescriber::NextJob() {
  // Order of work: wanted thumbnails first, then the priority range, then the in-order sweep.
  while (!thumbWanted_.empty()) {
    const int b = thumbWanted_.front();
    thumbWanted_.pop_front();
    const std::size_t i = std::size_t(b) - 1;
    if (thumbState_[i] != kTodo) continue;
    thumbState_[i] = kBusy;
    // The description comes with it when it is still to be made.
    if (state_[i] == kTodo) state_[i] = kBusy;
    return std::pair{b, true};
  }
  // Blocks the cursor passes are not revisited until Prioritize resets it; the in-order sweep
  // still reaches them.
  for (; priorityNext_ <= priorityLast_; ++priorityNext_) {
    const std::size_t i = std::size_t(priorityNext_) - 1;
    if (state_[i] == kTodo) {
      state_[i] = kBusy;
      return std::pair{priorityNext_++, false};
    }
  }
  for (; nextInOrder_ <= blockCount(); ++nextInOrder_) {
    const std::size_t i = std::size_t(nextInOrder_) - 1;
    if (state_[i] == kTodo) {
      state_[i] = kBusy;
      return std::pair{nextInOrder_++, false};
    }
  }
  return std::nullopt;
}

void BlockDescriber::Work() {
  // Each worker has its own silent Ui and Store, so nothing is reported and no store is shared
  // between threads.
  SilentUi silent;
  Store store(silent, files_, toolFolder_);
  store.packageBigEndian = bigEndian_;
  store.codec.decode = decode_;
  store.codec.encode = encode_;
  store.codec.release = release_;
  store.codec.missingReported = true;
  for (;;) {
    std::pair<int, bool> job;
    std::optional<BlockLocation> location;
    std::uint32_t epoch = 0;
    {
      std::unique_lock lock(mutex_);
      std::optional<std::pair<int, bool>> next;
      for (;;) {
        // Paused: looked at again a few times a second, as nothing wakes it.
        if (options_.pause && options_.pause->load() && !stop_) {
          wake_.wait_for(lock, std::chrono::milliseconds(50));
          continue;
        }
        // NextJob is called only while the worker is neither paused nor stopped.
        if (stop_ || (next = NextJob()).has_value()) break;
        wake_.wait(lock);
      }
      if (stop_) {
        // A job taken by NextJob in the same wait is simply not done.
        return;
      }
      job = *next;
      // The location and epoch are copied under the lock, because Redescribe may replace them
      // while the block is read.
      location = locations_[std::size_t(job.first) - 1];
      epoch = epoch_[std::size_t(job.first) - 1];
    }
    const auto [block, wantThumb] = job;
    BlockThumbnail thumb;
    // The block is read without the lock, so owner calls and other workers proceed meanwhile.
    BlockDescription d = DescribeBlock(store, block, location,
                                       wantThumb ? options_.thumbnailSide : 0, wantThumb ? &thumb : nullptr);
    bool tell = false;
    {
      std::lock_guard lock(mutex_);
      const std::size_t i = std::size_t(block) - 1;
      // The stale block stays kTodo, as Redescribe left it, so it is picked again. Leaving the
      // scope through continue releases the lock.
      if (epoch != epoch_[i]) continue;  // relocated meanwhile: its new job tells
      // A thumbnail job for an already described block adds no second description.
      if (state_[i] != kDone) {
        state_[i] = kDone;
        ++described_;
        results_.descriptions.push_back(std::move(d));
      }
      if (wantThumb) {
        thumbState_[i] = kDone;
        results_.thumbnails.push_back(std::move(thumb));
      }
      tell = !readyTold_;
      readyTold_ = true;
    }
    // `ready` runs only for the first result since Take, and outside the lock.
    if (tell && ready_) ready_();
  }
}

}  // namespace qv
