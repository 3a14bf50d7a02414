#include "batch/conversion_prefetch.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/silent_ui.h"
#include "package/store.h"
#include "picture/picture_file.h"
#include "picture/texture_file.h"
#include "platform/cores.h"
#include "platform/files.h"

namespace qv {
namespace {

// Pictures converted ahead of the last one taken, per converter: enough to keep
// every converter busy while the job applies one.
constexpr std::size_t kAheadPerConverter = 3;

constexpr std::uint32_t kMaxSide = 32768;

std::string ScratchStem(unsigned slot) { return "Wexa_temp_" + std::to_string(slot); }

}  // namespace

unsigned ConverterCount() { return std::max(1u, UsableCores()); }

ConversionPrefetch::ConversionPrefetch(FileSystem& files, std::filesystem::path toolFolder, unsigned converters,
                                       const std::atomic<bool>& cancel, std::chrono::milliseconds timeout)
    : files_(files),
      toolFolder_(std::move(toolFolder)),
      cancel_(cancel),
      timeout_(timeout),
      window_(kAheadPerConverter * std::max(1u, converters)) {
  for (unsigned i = 0; i < std::max(1u, converters); ++i) {
    try {
      threads_.emplace_back([this, i] { Work(i); });
    } catch (const std::system_error&) {
      // Fewer converters; with none the job converts every picture itself.
      break;
    }
  }
}

ConversionPrefetch::~ConversionPrefetch() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  done_.notify_all();
  for (auto& t : threads_) t.join();
  for (unsigned i = 0; i < threads_.size(); ++i)
    files_.Remove(toolFolder_ / (ScratchStem(i) + ".bmp"));
}

void ConversionPrefetch::Add(Request request) {
  {
    std::lock_guard lock(mutex_);
    index_[{request.block, request.frame}] = entries_.size();
    Entry entry;
    entry.request = std::move(request);
    entries_.push_back(std::move(entry));
  }
  work_.notify_one();
}

std::size_t ConversionPrefetch::Ahead() const {
  std::lock_guard lock(mutex_);
  return entries_.size() - passed_;
}

void ConversionPrefetch::Work(unsigned slot) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // The cancel flag is set from a signal handler, which cannot notify: it is
    // looked at every little while.
    work_.wait_for(lock, std::chrono::milliseconds(50), [this] {
      return stop_ || cancel_ || (next_ < entries_.size() && next_ < passed_ + window_);
    });
    if (stop_ || cancel_) return;
    if (next_ >= entries_.size() || next_ >= passed_ + window_) continue;
    Entry& entry = entries_[next_++];
    if (entry.passed) {
      entry.done = true;
      continue;
    }
    lock.unlock();
    Convert(entry, slot);
    lock.lock();
    entry.done = true;
    if (entry.passed) {
      entry.pixels = Buffer();
      entry.data = Buffer();
    }
    done_.notify_all();
  }
}

void ConversionPrefetch::Convert(Entry& entry, unsigned slot) {
  // Nobody is told here: the job converts a picture that failed here itself.
  SilentUi silent;
  Store store(silent, files_, toolFolder_);
  const Request& r = entry.request;
  // The same refusals as the job's, so no converter runs on a picture it refuses.
  if (!files_.IsRegularFile(r.bitmap)) return;
  if (r.width && r.height) {
    // A DDS that the import puts into the texture as it is needs no converter.
    TextureLayout layout;
    layout.width = r.width;
    layout.height = r.height;
    layout.mode = r.mode;
    layout.levels = r.levels;
    if (DdsFileFillsTexture(files_, r.bitmap, layout)) return;
  }
  auto picture = ReadImportPicture(store, r.bitmap, std::nullopt);
  if (!picture) return;
  const std::uint32_t w = picture->width, h = picture->height;
  if (!std::has_single_bit(w) || !std::has_single_bit(h) || w < 4 || h < 4 || w > kMaxSide || h > kMaxSide) return;
  Buffer data = Buffer::TryAllocate(MipDataLength(w, h, r.levels, r.mode));
  if (!data && MipDataLength(w, h, r.levels, r.mode) > 0) return;
  // The scratch input is written over by the slot's next conversion and deleted
  // when the prefetch ends.
  if (!ImportBitmap(store, data.span(), picture->pixels.span(), w, h, r.levels - 1, r.mode, timeout_,
                    ScratchStem(slot), true))
    return;
  entry.pixels = std::move(picture->pixels);
  entry.width = w;
  entry.height = h;
  entry.data = std::move(data);
  entry.ok = true;
}

void ConversionPrefetch::PassUpTo(std::size_t end) {
  for (; passed_ < end; ++passed_) {
    Entry& e = entries_[passed_];
    e.passed = true;
    // A conversion still running drops its result when it ends.
    if (e.done) {
      e.pixels = Buffer();
      e.data = Buffer();
    }
  }
}

// The window moved: converters waiting for room may start, when there is work.
void ConversionPrefetch::WakeForRoom() {
  bool work;
  {
    std::lock_guard lock(mutex_);
    work = next_ < entries_.size();
  }
  if (work) work_.notify_all();
}

void ConversionPrefetch::PassBlock(int block) {
  {
    std::lock_guard lock(mutex_);
    std::size_t end = passed_;
    while (end < entries_.size() && entries_[end].request.block <= block) ++end;
    PassUpTo(end);
  }
  WakeForRoom();
}

bool ConversionPrefetch::Take(int block, int frame, std::span<std::uint8_t> destination,
                              std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                              std::uint32_t extraLevels, int mode, const std::atomic<bool>& cancel) {
  std::unique_lock lock(mutex_);
  const auto found = index_.find({block, frame});
  if (found == index_.end()) return false;
  const std::size_t i = found->second;
  // Earlier pictures the job passed over free their room for later ones.
  PassUpTo(i);
  passed_ = std::max(passed_, i + 1);
  if (next_ < entries_.size()) work_.notify_all();
  Entry& e = entries_[i];
  while (!e.done) {
    if (cancel) return false;
    done_.wait_for(lock, std::chrono::milliseconds(50));
  }
  const bool same = e.ok && e.width == width && e.height == height && e.request.levels == extraLevels + 1 &&
                    e.request.mode == mode && e.data.size() == destination.size() &&
                    e.pixels.size() == pixels.size() &&
                    std::memcmp(e.pixels.data(), pixels.data(), pixels.size()) == 0;
  if (same && !destination.empty()) std::memcpy(destination.data(), e.data.data(), destination.size());
  e.pixels = Buffer();
  e.data = Buffer();
  return same;
}

}  // namespace qv
