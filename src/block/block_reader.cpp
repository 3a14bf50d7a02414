#include "block/block_reader.h"

#include <algorithm>
#include <new>

#include "block/block_layout.h"
#include "package/lwc_container.h"
#include "package/package_index.h"
#include "package/store.h"
#include "platform/ui.h"

namespace qv {
namespace {

// Stored bytes loaded ahead of the block asked for, beyond the first block.
constexpr std::uint64_t kMaxBytesAhead = std::uint64_t(256) << 20;

std::vector<std::filesystem::path> DataFiles(const Store& store) {
  std::vector<std::filesystem::path> paths;
  const PackageIndex& index = store.packageIndex;
  for (int k = 0; k < index.dataFileCount; ++k) paths.push_back(DataFileName(index, k));
  return paths;
}

}  // namespace

BlockReader::BlockReader(Store& store, unsigned threads)
    : store_(store),
      kept_(store.files(), DataFiles(store)),
      wantedThreads_(threads),
      settings_(store),
      toolFolder_(store.toolFolder) {}

BlockReader::~BlockReader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  threads_.Join();
}

void BlockReader::ReadAhead(std::vector<Span> spans, std::size_t window, Digest digest) {
  {
    std::lock_guard lock(mutex_);
    spans_ = std::move(spans);
    window_ = std::max<std::size_t>(window, 1);
    digest_ = std::move(digest);
  }
  if (spans_.empty()) return;
  const unsigned count = std::min<std::size_t>(wantedThreads_, spans_.size());
  threads_.Start(count, [this](unsigned) { Work(); });  // with fewer, the job loads what they do not
}

bool BlockReader::MayStart() const {
  if (next_ >= spans_.size() || next_ >= asked_ + window_) return false;
  return bytesAhead_ == 0 || bytesAhead_ + spans_[next_].length <= kMaxBytesAhead;
}

// A loader's own store and user, so that loads aside tell nobody.
struct BlockReader::Aside {
  // A loader's user: keeps every box for the asking thread; loading asks no questions.
  class KeptMessages : public Ui {
   public:
    void ShowMessage(const std::string& text, const std::string& caption) override {
      shown.push_back({text, caption});
    }
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    std::optional<std::string> PickFolder(const std::string&) override { return std::nullopt; }

    struct Shown {
      std::string text, caption;
    };
    std::vector<Shown> shown;
  };

  Aside(BlockReader& reader) : local(ui, reader.store_.files(), reader.toolFolder_) {
    reader.settings_.ApplyTo(local);
  }
  KeptMessages ui;
  Store local;
};

std::unique_ptr<BlockReader::Loaded> BlockReader::LoadAside(std::size_t index, Aside& aside) {
  std::unique_ptr<Loaded> loaded;
  try {
    loaded = std::make_unique<Loaded>();
    aside.ui.shown.clear();
    // Every load tells a missing codec; the asking thread tells it once.
    aside.local.codec.missingReported = false;
    const Span& span = spans_[index];
    loaded->status =
        block_detail::LoadBlockFrom(aside.local, loaded->tree, span.path, span.offset, span.length, &kept_);
    for (auto& shown : aside.ui.shown) loaded->messages.push_back({std::move(shown.text), std::move(shown.caption)});
    if (digest_) {
      // The tree is freed here, where it was made, which costs the job's thread
      // nothing.
      loaded->text = digest_(index, loaded->tree, loaded->status);
      loaded->tree.Clear();
    }
  } catch (const std::bad_alloc&) {
    loaded.reset();
  }
  return loaded;
}

std::size_t BlockReader::StartNext() {
  const std::size_t index = next_++;
  ++busy_;
  bytesAhead_ += spans_[index].length;
  return index;
}

void BlockReader::Work() {
  Aside aside(*this);
  for (;;) {
    std::size_t index = 0;
    {
      std::unique_lock lock(mutex_);
      ++sleeping_;
      work_.wait(lock, [&] { return stopping_ || MayStart(); });
      --sleeping_;
      if (stopping_) return;
      index = StartNext();
    }
    std::unique_ptr<Loaded> loaded = LoadAside(index, aside);
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      if (index >= asked_) loaded_[index] = std::move(loaded);
      --busy_;
      wake = ShouldWake();
    }
    if (wake) done_.notify_one();
  }
}

bool BlockReader::ShouldWake() const {
  if (awaited_ == SIZE_MAX || !loaded_.count(awaited_)) return false;
  // The asking thread is woken for a run of blocks, not for each: waking a thread
  // costs more than handing it one block. It is woken at once when no loader is
  // busy, as no longer run may come.
  if (busy_ == 0) return true;
  const std::size_t run = std::max<std::size_t>(1, window_ / 4);
  std::size_t ready = 0;
  for (auto it = loaded_.find(awaited_); it != loaded_.end() && it->first == awaited_ + ready && ready < run; ++it)
    ++ready;
  return ready >= run;
}

void BlockReader::SkipTo(std::size_t index) {
  for (std::size_t k = asked_; k < index; ++k) {
    if (k < next_) bytesAhead_ -= spans_[k].length;
    loaded_.erase(k);
  }
  asked_ = std::max(asked_, index);
  next_ = std::max(next_, asked_);
}

std::unique_ptr<BlockReader::Loaded> BlockReader::Take(const Span* wanted, std::size_t index) {
  if (threads_.empty()) return nullptr;
  std::unique_lock lock(mutex_);
  const std::size_t end = std::min(spans_.size(), asked_ + window_);
  std::size_t found = end;
  if (!wanted) {
    found = index >= asked_ && index < spans_.size() ? index : end;
  } else {
    for (std::size_t i = asked_; i < end; ++i) {
      if (spans_[i] == *wanted) {
        found = i;
        break;
      }
    }
  }
  if (found >= end && (wanted || found >= spans_.size())) return nullptr;
  SkipTo(found);
  // While its block is not there, the asking thread loads the next one aside
  // itself, as a loader does: it then rarely sleeps, and a listing needs one
  // loader fewer for the same work.
  while (!loaded_.count(found) && MayStart()) {
    if (!aside_) {
      try {
        aside_ = std::make_unique<Aside>(*this);
      } catch (const std::bad_alloc&) {
        break;
      }
    }
    const std::size_t index = StartNext();
    lock.unlock();
    std::unique_ptr<Loaded> loaded = LoadAside(index, *aside_);
    lock.lock();
    if (index >= asked_) loaded_[index] = std::move(loaded);
    --busy_;
  }
  if (!loaded_.count(found)) {
    awaited_ = found;
    done_.wait(lock, [&] { return loaded_.count(found) != 0; });
    awaited_ = SIZE_MAX;
  }
  std::unique_ptr<Loaded> loaded = std::move(loaded_[found]);
  loaded_.erase(found);
  SkipTo(found + 1);
  // Sleeping loaders are woken once a quarter of the window is free: waking a
  // thread costs this one more than handing over a few blocks.
  const bool wake = sleeping_ > 0 && MayStart() && asked_ + window_ - next_ >= std::max<std::size_t>(1, window_ / 4);
  lock.unlock();
  if (wake) work_.notify_all();
  if (loaded) Tell(loaded->messages);
  return loaded;
}

LoadStatus BlockReader::Load(BlockTree& tree, const std::filesystem::path& path, std::uint64_t offset,
                             std::uint32_t length) {
  const Span wanted{path, offset, length};
  std::unique_ptr<Loaded> loaded = digest_ ? nullptr : Take(&wanted, 0);
  if (!loaded) return block_detail::LoadBlockFrom(store_, tree, path, offset, length, &kept_);
  tree = std::move(loaded->tree);
  return loaded->status;
}

BlockReader::Digested BlockReader::LoadDigest(std::size_t index) {
  if (std::unique_ptr<Loaded> loaded = Take(nullptr, index)) return {loaded->status, std::move(loaded->text)};
  // Not loaded ahead: loaded and digested here.
  BlockTree tree;
  const Span& span = spans_[index];
  const LoadStatus status = block_detail::LoadBlockFrom(store_, tree, span.path, span.offset, span.length, &kept_);
  return {status, digest_ ? digest_(index, tree, status) : std::string()};
}

std::vector<std::optional<BlockReader::Span>> BlockReader::PackageSpans(const PackageIndex& index, int first,
                                                                       int last) {
  // Each data file's name is spelled out once, and only for a file a block asked lies in.
  std::vector<std::optional<std::filesystem::path>> names(kMaxDataFiles);
  std::vector<std::optional<Span>> spans;
  for (int n = first; n <= last; ++n) {
    const auto file = DataFileOfBlock(index, n);
    if (!file || n < 1 || std::size_t(n) > index.entries.size()) {
      spans.emplace_back();
      continue;
    }
    const IndexEntry& entry = index.entries[std::size_t(n) - 1];
    auto& name = names[std::size_t(*file)];
    if (!name) name = DataFileName(index, *file);
    spans.push_back(Span{*name, entry.offset, std::uint32_t(entry.storedSize)});
  }
  return spans;
}

void BlockReader::Tell(const std::vector<Message>& messages) {
  for (const Message& m : messages) {
    if (m.text == kCodecMissingText) {
      if (store_.codec.missingReported) continue;
      store_.codec.missingReported = true;
    }
    store_.ui().ShowMessage(m.text, m.caption);
  }
}

}  // namespace qv
