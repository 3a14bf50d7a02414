/*
 * Builds a demo package folder: a pool of worker threads makes blocks in parallel, and the calling
 * thread takes them in block order and appends them to data files written under ".part" names.
 * Workers and writer share a ring of slots with ready flags, guarded by one mutex and two
 * condition variables, which bounds how far the workers run ahead. Once every block is written,
 * the index image is saved as "DATA0.VLK.part". Then the old index is removed, the data files are
 * renamed into place, the new index is renamed last, and the loose files are written. Counts
 * gathered along the way feed the result and its summary.
 */
#include "demo/make_demo.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "demo/demo_blocks.h"
#include "demo/demo_sound.h"
#include "package/byte_order.h"
#include "package/lwc_container.h"
#include "package/package_index.h"
#include "package/package_rewrite.h"
#include "package/store.h"
#include "platform/files.h"
#include "platform/tool_folder.h"
#include "platform/ui.h"
#include "platform/utf8_path.h"
#include "platform/worker_threads.h"
#include "text/translate.h"

namespace qv {
namespace {

// The index header's mark: "QVDEMO", a version byte and a zero; then the block
// count and data file count (package order) and the seed.
constexpr char kDemoMark[8] = {'Q', 'V', 'D', 'E', 'M', 'O', 1, 0};
// Every stored block is padded so the next one starts at a multiple of 32. Pad's zero table has
// this size, so no larger alignment can be passed to it.
constexpr std::uint32_t kBlockAlignment = 32;
// Blocks made ahead of the writer; bounds the memory held by finished blocks.
constexpr std::uint32_t kWindow = 2048;
// 8 << 20 is 8,388,608 bytes: the buffer's capacity. Appends of at least this size skip the
// buffer.
constexpr std::size_t kWriteChunk = 8u << 20;

// Keeps the first message a worker's store would have shown; the caller turns it
// into the result's summary.
class QuietUi final : public Ui {
 public:
  // Later messages are dropped, so a failure reports this worker's earliest problem.
  void ShowMessage(const std::string& text, const std::string&) override {
    if (first_.empty()) first_ = text;
  }
  // Questions get "no" and folder picks come back empty, so a store on a worker thread always gets
  // a reply without a user.
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> PickFolder(const std::string&) override { return std::nullopt; }
  const std::string& first() const { return first_; }

 private:
  std::string first_;
};

// ui is declared before store, so it is constructed before the store that is given a reference to
// it.
struct Worker {
  explicit Worker(const std::filesystem::path& toolFolder, bool big)
      : store(ui, DefaultFileSystem(), toolFolder) {
    store.packageBigEndian = big;
  }
  QuietUi ui;
  Store store;
};

struct ReadyBlock {
  demo::BuiltBlock built;
  IndexEntry entry;  // offset filled in by the writer
};

// DataFileBase(3) gives "DATA3.VLK". Data files start at 1 because "DATA0.VLK" is the index.
std::string DataFileBase(int k) { return "DATA" + std::to_string(k) + ".VLK"; }

// The result is taken by value, so counts gathered before the failure stay in the returned result.
DemoResult Fail(DemoResult result, const std::string& text) {
  result.ok = false;
  result.summary = text;
  return result;
}

// Appends blocks to one data file through a large buffer.
class DataFileWriter {
 public:
  DataFileWriter(FileSystem& fs, int fd) : fs_(fs), fd_(fd) { buffer_.reserve(kWriteChunk); }

  // Bytes on disk plus bytes buffered: the file offset the next appended byte will get.
  std::uint64_t position() const { return written_ + buffer_.size(); }

  bool Append(const std::uint8_t* bytes, std::size_t n) {
    // When the bytes would overflow the buffer, it is flushed first. A chunk of kWriteChunk or
    // more then always finds the buffer empty, so writing it directly at written_ keeps the file
    // in order.
    if (buffer_.size() + n > kWriteChunk && !Flush()) return false;
    if (n >= kWriteChunk) {
      if (!fs_.WriteAt(fd_, bytes, n, written_)) return false;
      written_ += n;
      return true;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + n);
    return true;
  }

  bool Pad(std::uint32_t alignment) {
    static const std::uint8_t zeros[kBlockAlignment] = {};
    // Example: position 1000 with alignment 32 gives over = 8, so 24 zeros are appended and the
    // next block starts at 1024.
    const std::uint64_t over = position() % alignment;
    return over == 0 || Append(zeros, std::size_t(alignment - over));
  }

  bool Flush() {
    if (buffer_.empty()) return true;
    if (!fs_.WriteAt(fd_, buffer_.data(), buffer_.size(), written_)) return false;
    written_ += buffer_.size();
    buffer_.clear();
    return true;
  }

 private:
  FileSystem& fs_;
  int fd_;
  std::uint64_t written_ = 0;
  std::vector<std::uint8_t> buffer_;
};

// The counts and record fields pass through PackageOrder, so a big-endian package stores them in
// its own order; the seed is stored little-endian. Each record holds offset, unpacked size, stored
// size and extra at +0, +8, +16 and +24.
std::vector<std::uint8_t> IndexImage(const DemoOptions& options, int dataFiles,
                                     const std::vector<IndexEntry>& entries) {
  const bool big = options.bigEndian;
  std::vector<std::uint8_t> image(kIndexHeaderSize + kIndexRecordSize * entries.size(), 0);
  std::memcpy(image.data(), kDemoMark, sizeof kDemoMark);
  StoreLE32(image.data() + 8, PackageOrder32(big, std::uint32_t(entries.size())));
  StoreLE32(image.data() + 12, PackageOrder32(big, std::uint32_t(dataFiles)));
  StoreLE64(image.data() + 16, options.seed);
  std::uint8_t* record = image.data() + kIndexHeaderSize;
  for (const IndexEntry& e : entries) {
    StoreLE64(record, PackageOrder64(big, e.offset));
    StoreLE64(record + 8, PackageOrder64(big, e.unpackedSize));
    StoreLE64(record + 16, PackageOrder64(big, e.storedSize));
    StoreLE64(record + 24, PackageOrder64(big, e.extra));
    record += kIndexRecordSize;
  }
  return image;
}

// Empty, missing, or an earlier demo: the folder may be written.
bool FolderAccepts(const std::filesystem::path& folder) {
  // A missing folder is accepted only when exists reported no error. A non-directory is refused.
  // An is_empty error falls through to the mark check.
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) return !ec;
  if (!std::filesystem::is_directory(folder, ec)) return false;
  if (std::filesystem::is_empty(folder, ec) && !ec) return true;
  return IsDemoIndex(folder / "DATA0.VLK") || IsDemoIndex(folder / "DATA0.VLK.part");
}

}  // namespace

// Eight bytes are read but only the six letters are compared, so any version byte is accepted. A
// file that cannot be opened or read is not a demo index.
bool IsDemoIndex(const std::filesystem::path& index) {
  FileSystem& fs = DefaultFileSystem();
  FileHandle file(fs, fs.OpenRead(index));
  char head[sizeof kDemoMark];
  return file.valid() && fs.ReadAt(file.get(), head, sizeof head, 0) && std::memcmp(head, kDemoMark, 6) == 0;
}

DemoResult MakeDemo(const std::filesystem::path& folder, const DemoOptions& options, Progress* progress) {
  DemoResult result;
  if (options.blocks < 1 || options.blocks > kMaxDemoBlocks) return Fail(result, kDemoBlockCountText);
  if (!FolderAccepts(folder)) return Fail(result, kDemoFolderInUseText);
  FileSystem& fs = DefaultFileSystem();
  if (!fs.CreateDirectories(folder)) return Fail(result, kDemoFolderFailedText);

  const std::filesystem::path toolFolder = options.toolFolder.empty() ? ExecutableFolder() : options.toolFolder;
  // hardware_concurrency may report 0, so at least one thread is used.
  const unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  const demo::DemoLayout layout = demo::PlanLayout(options.blocks, options.bigEndian, options.seed);
  const std::uint32_t total = options.blocks;

  // Every worker has its own store: the codec is safe across threads, a store's
  // binding and messages are not shared.
  std::vector<std::unique_ptr<Worker>> workers;
  // Each worker must bind its own codec. A missing encoder stops the run before any data file is
  // created.
  for (unsigned t = 0; t < threads; ++t) {
    workers.push_back(std::make_unique<Worker>(toolFolder, options.bigEndian));
    BindCodecLibrary(workers.back()->store);
    if (!workers.back()->store.codec.encode) return Fail(result, kDemoCodecMissingText);
  }

  const demo::SoundBank sounds = demo::MakeSoundBank(options.seed, threads);
  if (!sounds.ok) return Fail(result, kDemoSoundFailedText);

  // Workers build blocks ahead of the writer, at most kWindow of them; the writer
  // (this thread) takes them in block order.
  std::vector<ReadyBlock> ring(std::min(kWindow, total));
  // Block index i uses slot i % ring.size(). With 2048 slots, index 2050 lands in slot 2.
  std::vector<char> ready(ring.size(), 0);
  std::mutex mutex;
  std::condition_variable madeOne, tookOne;
  // nextToMake is the 0-based index of the next block to claim. written is the 1-based number of
  // the last block the writer took.
  std::uint32_t nextToMake = 0, written = 0;
  bool failed = false;
  std::string failure;

  auto work = [&](Worker& worker) {
    for (;;) {
      std::uint32_t i;
      {
        std::unique_lock lock(mutex);
        // A worker may claim index i only while i < written + ring.size(), so its slot has already
        // been emptied. With 2048 slots and written = 0, index 2048 waits until block 1 (slot 0)
        // is taken.
        tookOne.wait(lock, [&] { return failed || nextToMake >= total || nextToMake < written + ring.size(); });
        if (failed || nextToMake >= total) return;
        i = nextToMake++;
      }
      ReadyBlock block;
      // BuildBlock takes the 1-based block number.
      block.built = demo::BuildBlock(worker.store, layout, sounds, i + 1);
      // Empty records get no sizes or checksum; their entry stays as constructed.
      if (block.built.ok && !block.built.empty) {
        const std::span<const std::uint8_t> bytes(block.built.bytes.data(), block.built.length);
        block.entry.unpackedSize = ProbeUnpackedSize(worker.store, bytes);
        block.entry.storedSize = block.built.length;
        // extra is the zlib CRC-32 of the stored bytes.
        block.entry.extra = crc32(0, bytes.data(), uInt(bytes.size()));
      }
      std::lock_guard lock(mutex);
      // Only the first failing worker's message is kept. Both conditions are notified so the
      // writer and the other workers all see failed and stop.
      if (!block.built.ok) {
        if (!failed) failure = worker.ui.first();
        failed = true;
        madeOne.notify_all();
        tookOne.notify_all();
        return;
      }
      ring[i % ring.size()] = std::move(block);
      ready[i % ring.size()] = 1;
      madeOne.notify_all();
    }
  };
  // Fewer workers when the system refuses threads; the writer cannot work alone.
  WorkerThreads pool;
  // If not even one thread starts, the writer would wait forever, so the call throws instead.
  if (pool.Start(unsigned(workers.size()), [&](unsigned k) { work(*workers[k]); }) == 0)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  // failed is set even after success so that workers still waiting on tookOne return. The join
  // must happen before returning, because the workers refer to this function's locals.
  auto stopWorkers = [&] {
    {
      std::lock_guard lock(mutex);
      failed = true;
    }
    tookOne.notify_all();
    pool.Join();
  };

  std::vector<IndexEntry> entries;
  entries.reserve(total);
  std::vector<std::filesystem::path> parts;
  bool writeOk = true;
  for (int k = 0; k < layout.dataFiles() && writeOk; ++k) {
    const std::filesystem::path part = folder / (DataFileBase(k + 1) + ".part");
    parts.push_back(part);
    const int fd = fs.Create(part);
    if (fd < 0) {
      writeOk = false;
      break;
    }
    FileHandle handle(fs, fd);
    DataFileWriter out(fs, fd);
    // firstBlock gives a half-open range of 1-based block numbers for data file k.
    for (std::uint32_t n = layout.firstBlock[k]; n < layout.firstBlock[k + 1] && writeOk; ++n) {
      ReadyBlock block;
      {
        std::unique_lock lock(mutex);
        // (n - 1) matches the worker's 0-based index i = n - 1.
        const std::size_t slot = (n - 1) % ring.size();
        madeOne.wait(lock, [&] { return failed || ready[slot]; });
        // The wait ended because of failed and this slot is still not ready.
        if (!ready[slot]) {
          writeOk = false;
          break;
        }
        block = std::move(ring[slot]);
        ready[slot] = 0;
        // Taking block n frees its slot for index n - 1 + ring.size().
        written = n;
      }
      tookOne.notify_all();
      IndexEntry entry = block.entry;
      if (block.built.empty) {
        // An empty record takes an index record but no bytes in a data file.
        ++result.emptyBlocks;
      } else {
        // The first block of a data file lies at 0, which is what starts the file.
        entry.offset = out.position();
        writeOk = out.Append(block.built.bytes.data(), block.built.length) && out.Pad(kBlockAlignment);
        result.textureFrames += block.built.textures;
        result.soundFrames += block.built.sounds;
      }
      entries.push_back(entry);
      // Progress is reported every 256 blocks and at the last block.
      if (progress && (n % 256 == 0 || n == total)) progress->Report(n, total, {});
    }
    writeOk = writeOk && out.Flush();
    if (writeOk) {
      // The size is read after the final flush. An unknown size counts as 0.
      const auto size = fs.Size(fd);
      result.bytesWritten += size.value_or(0);
    }
  }
  bool workersFailed;
  {
    std::lock_guard lock(mutex);
    // This is true only when a worker failed and left a message. A writer-side failure alone
    // leaves failure empty.
    workersFailed = failed && !failure.empty();
  }
  stopWorkers();
  auto removeParts = [&] {
    for (const auto& p : parts) fs.Remove(p);
  };
  // An early break out of either loop leaves fewer entries than total.
  if (!writeOk || entries.size() != total) {
    removeParts();
    std::string text = Tr(kDemoWriteFailedText);
    if (workersFailed) text += "\n" + failure;
    return Fail(result, text);
  }

  // The new index waits beside the old one; the old index goes before any data
  // file is replaced and the new one comes last, so no moment has an index over
  // data files it does not describe. A run that stops in between leaves the
  // marked "DATA0.VLK.part", so the folder is still taken for a demo.
  const std::filesystem::path index = folder / "DATA0.VLK", indexPart = folder / "DATA0.VLK.part";
  const std::vector<std::uint8_t> image = IndexImage(options, layout.dataFiles(), entries);
  if (!WriteFileReplacing(fs, indexPart, image.data(), image.size())) {
    removeParts();
    return Fail(result, kDemoWriteFailedText);
  }
  // The old index goes first. Only then do the data files take their names.
  bool placed = !fs.Exists(index) || fs.Remove(index);
  for (int k = 0; placed && k < layout.dataFiles(); ++k) placed = fs.Rename(parts[k], folder / DataFileBase(k + 1));
  // Data files numbered above this layout, left by a larger earlier demo, are removed up to
  // kMaxDataFiles.
  for (int k = layout.dataFiles() + 1; placed && k <= kMaxDataFiles; ++k) {
    const std::filesystem::path stale = folder / DataFileBase(k);
    if (fs.Exists(stale)) placed = fs.Remove(stale);
  }
  // The new index takes its name only after every data file is in place.
  if (!placed || !fs.Rename(indexPart, index)) return Fail(result, kDemoWriteFailedText);
  result.bytesWritten += image.size();

  std::vector<demo::LooseFile> loose;
  // The workers have been joined, so the first worker's store is no longer in use on another
  // thread.
  if (!demo::BuildLooseFiles(workers.front()->store, layout, sounds, loose))
    return Fail(result, Tr(kDemoWriteFailedText) + ("\n" + Tr(workers.front()->ui.first())));
  for (const auto& file : loose) {
    const std::filesystem::path path = folder / file.relativePath;
    if (!fs.CreateDirectories(path.parent_path()) || !WriteFileReplacing(fs, path, file.bytes.data(), file.length))
      return Fail(result, kDemoWriteFailedText);
    result.bytesWritten += file.length;
  }

  result.ok = true;
  result.blocks = total;
  result.dataFiles = layout.dataFiles();
  result.looseFiles = std::uint32_t(loose.size());
  char text[512];
  // snprintf cuts the text at 512 bytes if it runs longer.
  std::snprintf(text, sizeof text,
                Tr("数据块 %u 个（空记录 %u 个），数据文件 %d 个，图片帧 %u 个，声音帧 %u 个，零散文件 %u 个，"
                   "共 %.1f MB，%s。"),
                result.blocks, result.emptyBlocks, result.dataFiles, result.textureFrames, result.soundFrames,
                result.looseFiles, double(result.bytesWritten) / 1e6, options.bigEndian ? Tr("大端字节序") : Tr("小端字节序"));
  result.summary = Tr("演示游戏目录已生成：") + PathToUtf8(folder) + "\n" + text;
  return result;
}

}  // namespace qv
