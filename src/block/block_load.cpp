#include <algorithm>
#include <optional>
#include <cstring>

#include "block/block_layout.h"
#include "block/block_tree.h"
#include "block/block_reader.h"
#include "package/alloc.h"
#include "package/mapped_file.h"
#include "package/open_files.h"
#include "package/store.h"

namespace qv {

using namespace block_detail;

namespace {

// The first read of a stored block; its root header and table must lie within it.
constexpr std::uint64_t kFirstRead = 128ull * 1024 * 1024;

// A file opened for one load.
class OnceOpened : public BlockFile {
 public:
  explicit OnceOpened(FileSystem& files) : file(files) {}
  bool Read(std::uint64_t at, std::uint64_t n, std::uint8_t* out) override {
    file.position = at;
    return file.Read(out, n);
  }
  MappedFile file;
};

// One of the job's open files.
class KeptOpen : public BlockFile {
 public:
  KeptOpen(const OpenFiles& files, const OpenFiles::File& file) : files_(files), file_(file) {}
  bool Read(std::uint64_t at, std::uint64_t n, std::uint8_t* out) override {
    return at <= file_.size && n <= file_.size - at && files_.Read(file_, at, n, out);
  }

 private:
  const OpenFiles& files_;
  const OpenFiles::File& file_;
};

Buffer ReadWhole(Store& store, BlockFile& file, std::uint64_t offset, std::uint64_t length,
                 bool& readFailed) {
  Buffer b = AllocBlockBuffer(store.ui(), length + kSpare);
  if (!b) return b;
  if (!file.Read(offset, length, b.data())) {
    readFailed = true;
    return Buffer();
  }
  std::memset(b.data() + length, 0, kSpare);
  return b;
}

}  // namespace

LoadStatus LoadBlockTree(Store& store, BlockTree& tree, const std::filesystem::path& path,
                         std::uint64_t offset, std::uint32_t length) {
  if (store.blockReader) return store.blockReader->Load(tree, path, offset, length);
  return LoadBlockFrom(store, tree, path, offset, length, nullptr);
}

namespace block_detail {

LoadStatus LoadBlockFrom(Store& store, BlockTree& tree, const std::filesystem::path& path,
                         std::uint64_t offset, std::uint32_t length, const OpenFiles* kept) {
  BlockNode& root = tree.root;
  FreeNode(root);
  root = BlockNode();
  root.length = root.storedLength = length;
  if (length == 0) return LoadStatus::Ok;

  auto readFailed = [&] {
    tree.damaged = true;
    return LoadStatus::ReadFailed;
  };
  std::optional<OnceOpened> once;
  std::optional<KeptOpen> keptFile;
  BlockFile* file = nullptr;
  std::uint64_t fileSize = 0;
  if (const OpenFiles::File* k = kept ? kept->Find(path) : nullptr) {
    if (k->fd < 0) return readFailed();
    file = &keptFile.emplace(*kept, *k);
    fileSize = k->size;
  } else {
    // Opening through MappedFile creates a missing file; a load must not.
    if (!store.files().Exists(path)) return readFailed();
    once.emplace(store.files());
    if (!once->file.Open(path)) return readFailed();
    file = &*once;
    fileSize = once->file.size;
  }
  // A record reaching past the file's end is refused before a buffer of the size
  // it claims (up to 4 GiB) is made for it.
  if (offset > fileSize || length > fileSize - offset) return readFailed();

  const std::uint64_t first = std::min<std::uint64_t>(length, kFirstRead);
  bool failedRead = false;
  Buffer working = ReadWhole(store, *file, offset, first, failedRead);
  if (failedRead) return readFailed();
  if (!working) return LoadStatus::NoMemory;

  Source source{{working.data(), std::size_t(first)}, length, file, offset};
  const std::uint32_t packing = DetectContainerKind(store, source.prefix);
  if (packing != kStored) {
    // A packed block is unpacked whole.
    if (first < length) {
      working = ReadWhole(store, *file, offset, length, failedRead);
      if (failedRead) return readFailed();
      if (!working) return LoadStatus::NoMemory;
    }
    Unpacked u = UnpackBlock(store, {working.data(), length});
    if (u.status == UnpackStatus::Ok && u.kind != kStored) {
      Buffer content = u.content.size() <= UINT32_MAX
                           ? AdoptContent(store, std::move(u.buffer), u.content.size())
                           : Buffer();
      if (!content) {
        root.bytes = std::move(working);  // told; the root keeps the stored bytes
        return LoadStatus::NoMemory;
      }
      root.packing = u.kind;
      working = std::move(content);
      source = Source{{working.data(), u.content.size()}, u.content.size()};
    } else if (u.status == UnpackStatus::Ok) {
      // A "zp1" too short for its header area: the bytes are the content.
      source = Source{{working.data(), length}, length};
    } else {
      // The stored bytes stay as they are, so writing the block back keeps them.
      root.bytes = std::move(working);
      if (u.status == UnpackStatus::Damaged) tree.damaged = true;
      return u.status == UnpackStatus::Damaged        ? LoadStatus::Damaged
             : u.status == UnpackStatus::CodecMissing ? LoadStatus::CodecMissing
                                                      : LoadStatus::NoMemory;
    }
  }

  LoadStatus status = LoadStatus::Ok;
  const ContentType type = DetectContentIn(store, source.prefix, source.length);
  if (type != ContentType::None) {
    const ContainerPlan plan = PlanContainer(store, type, source, 0);
    BuildStatus built = BuildStatus::ReadFailed;
    if (plan.ok) built = BuildContainer(store, tree, root, plan, source);
    if (built == BuildStatus::Ok) {
      root.bytes = Buffer();
      root.length = root.storedLength = 0;
      return tree.damaged ? LoadStatus::Damaged : LoadStatus::Ok;
    }
    if (built == BuildStatus::NoMemory) {
      status = LoadStatus::NoMemory;
    } else {
      tree.damaged = true;
      status = LoadStatus::Damaged;
    }
  }

  // A leaf root keeps the whole content, also beyond the first read.
  if (source.prefix.size() < source.length) {
    working = ReadWhole(store, *file, offset, source.length, failedRead);
    if (failedRead) return readFailed();
    if (!working) return LoadStatus::NoMemory;
  }
  root.bytes = std::move(working);
  root.length = root.storedLength = std::uint32_t(source.length);
  if (type == ContentType::None && root.length >= 4 && std::memcmp(root.bytes.data(), "AUDX", 4) == 0)
    root.kind = KindSound;
  AppendFrame(tree, root);
  return status;
}

}  // namespace block_detail
}  // namespace qv
