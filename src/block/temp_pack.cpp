#include <cstring>
#include <vector>

#include "block/block_layout.h"
#include "block/block_tree.h"
#include "package/alloc.h"
#include "package/byte_order.h"
#include "package/store.h"
#include "platform/files.h"

namespace qv {

using namespace block_detail;

namespace block_detail {
namespace {

bool Put(std::span<std::uint8_t> header, std::uint64_t at, std::uint64_t value) {
  if (at > header.size() || header.size() - at < 4 || value > UINT32_MAX) return false;
  StoreLE32(header.data() + at, std::uint32_t(value));
  return true;
}

}  // namespace

bool WriteTableEntry(std::uint32_t kind, std::span<std::uint8_t> header, std::uint32_t index,
                     std::uint32_t count, std::uint64_t position, std::uint64_t length) {
  switch (kind) {
    case KindTextureSet: {
      // Texture offsets count from the table start, which follows one word per texture.
      const std::uint64_t base = kSetWordsAt + 4ull * count;
      return position >= base && Put(header, base + 4ull * index, position - base);
    }
    case KindLink: {
      if (header.size() < kLinkSelectAt + 4) return false;
      const std::uint64_t table = LoadLE32(header.data() + kLinkSelectAt) != 0 ? 16 : 32;
      // With the table at 16 the first entry's length is the word that selects it; a
      // zero there would move the table to 32 when the container is read back.
      if (table == 16 && index == 0 && length == 0) return false;
      return Put(header, table + 8ull * index, position) && Put(header, table + 8ull * index + 4, length);
    }
    case KindOffsetPack:
      return Put(header, 4 + 8ull * index, position) && Put(header, 8 + 8ull * index, length);
    default:
      return true;
  }
}

bool WriteTotals(std::uint32_t kind, std::span<std::uint8_t> header, std::uint64_t total) {
  switch (kind) {
    case KindTextureSet:
      return Put(header, kSetTotalAt, total);
    case KindSoundContainer:
      // The sound follows the header directly; its offset says so, so that a container
      // whose sound lay elsewhere still reads back its own sound.
      return Put(header, kG1lTotalAt, total) && Put(header, kG1lSoundAt, header.size());
    default:
      return true;
  }
}

}  // namespace block_detail

namespace {

bool StoredForm(Store& store, const BlockNode& node, Buffer& owned, std::span<const std::uint8_t>& out);

bool HeaderCopy(const BlockNode& node, std::span<const std::uint8_t>& header,
                std::span<const std::uint8_t>& trailer) {
  if (node.header.size() < node.headerLength || node.trailer.size() < node.trailerLength) return false;
  header = {node.header.data(), node.headerLength};
  trailer = {node.trailer.data(), node.trailerLength};
  return true;
}

// Header copy, children back to back, trailer; the table filled in.
bool Assemble(Store& store, const BlockNode& node, Buffer& built, std::span<const std::uint8_t>& content) {
  std::span<const std::uint8_t> header, trailer;
  if (!HeaderCopy(node, header, trailer)) return false;
  const std::size_t count = node.children.size();
  std::vector<Buffer> owned(count);
  std::vector<std::span<const std::uint8_t>> parts(count);
  std::uint64_t total = header.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (!StoredForm(store, node.children[i], owned[i], parts[i])) return false;
    total += parts[i].size();
  }
  const std::uint64_t whole = total + trailer.size();
  if (whole > UINT32_MAX || count > kMaxChildren) return false;
  built = AllocBlockBuffer(store.ui(), whole + kSpare);
  if (!built) return false;
  std::uint8_t* out = built.data();
  const std::span<std::uint8_t> table(out, header.size());
  if (!header.empty()) std::memcpy(out, header.data(), header.size());
  std::uint64_t position = header.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (!WriteTableEntry(node.kind, table, std::uint32_t(i), std::uint32_t(count), position, parts[i].size()))
      return false;
    if (!parts[i].empty()) std::memcpy(out + position, parts[i].data(), parts[i].size());
    position += parts[i].size();
    owned[i] = Buffer();
  }
  if (!trailer.empty()) std::memcpy(out + position, trailer.data(), trailer.size());
  if (!WriteTotals(node.kind, table, total)) return false;
  std::memset(out + whole, 0, kSpare);
  content = {out, std::size_t(whole)};
  return true;
}

// The bytes of `node` as they are stored: rebuilt when a container, packed with its
// packing. `out` points into `owned` when a buffer was made, else into the node.
bool StoredForm(Store& store, const BlockNode& node, Buffer& owned, std::span<const std::uint8_t>& out) {
  Buffer built;
  std::span<const std::uint8_t> content;
  if (node.isContainer()) {
    if (!Assemble(store, node, built, content)) return false;
  } else {
    if (node.bytes.size() < node.length) return false;  // never write bytes the leaf lacks
    content = node.content();
  }
  if (node.packing == kStored || content.empty()) {
    // An empty content packs to nothing in every form.
    owned = std::move(built);
    out = content;
    return true;
  }
  Packed packed = PackBlock(store, content, node.packing);
  if (!packed.ok) return false;
  if (packed.buffer) {
    owned = std::move(packed.buffer);
  } else {
    owned = std::move(built);
  }
  out = packed.stored;
  return true;
}

void ReleaseDescendantBytes(BlockNode& node) {
  for (auto& child : node.children) {
    child.bytes = Buffer();
    ReleaseDescendantBytes(child);
  }
}

// A stored container root goes to the file child by child: the header copy first,
// then each child as soon as it is built, then the header again with its table.
bool StreamContainer(Store& store, FileSystem& fs, int fd, const BlockNode& root) {
  std::span<const std::uint8_t> header, trailer;
  if (!HeaderCopy(root, header, trailer)) return false;
  const std::size_t count = root.children.size();
  if (count > kMaxChildren) return false;
  Buffer table = AllocBlockBuffer(store.ui(), header.size() + 1);
  if (!table) return false;
  if (!header.empty()) std::memcpy(table.data(), header.data(), header.size());
  const std::span<std::uint8_t> fields(table.data(), header.size());
  if (!header.empty() && !fs.WriteAt(fd, header.data(), header.size(), 0)) return false;
  std::uint64_t position = header.size();
  for (std::size_t i = 0; i < count; ++i) {
    Buffer owned;
    std::span<const std::uint8_t> part;
    if (!StoredForm(store, root.children[i], owned, part)) return false;
    if (!WriteTableEntry(root.kind, fields, std::uint32_t(i), std::uint32_t(count), position, part.size()))
      return false;
    if (!part.empty() && !fs.WriteAt(fd, part.data(), part.size(), position)) return false;
    position += part.size();
  }
  const std::uint64_t total = position;
  if (!trailer.empty() && !fs.WriteAt(fd, trailer.data(), trailer.size(), position)) return false;
  if (total + trailer.size() > UINT32_MAX) return false;
  if (!WriteTotals(root.kind, fields, total)) return false;
  return fields.empty() || fs.WriteAt(fd, fields.data(), fields.size(), 0);
}

}  // namespace

bool SerializeNode(Store& store, BlockNode& node) {
  Buffer owned;
  std::span<const std::uint8_t> out;
  if (!StoredForm(store, node, owned, out)) return false;
  if (!owned || out.data() != owned.data()) {
    // Out lies in the node's own bytes (a stored leaf): nothing changes.
    if (!owned) {
      ReleaseDescendantBytes(node);
      return true;
    }
    Buffer copy = AllocBlockBuffer(store.ui(), out.size() + kSpare);
    if (!copy) return false;
    std::memcpy(copy.data(), out.data(), out.size());
    owned = std::move(copy);
  }
  node.bytes = std::move(owned);
  node.length = std::uint32_t(out.size());
  ReleaseDescendantBytes(node);
  return true;
}

bool SaveTempPack(Store& store, const BlockTree& tree, const std::filesystem::path& path) {
  FileSystem& fs = store.files();
  std::filesystem::path temp = path;
  temp += ".part";
  const BlockNode& root = tree.root;
  bool ok = false;
  const int fd = fs.Create(temp);
  if (fd >= 0) {
    if (root.packing == kStored && root.isContainer()) {
      ok = StreamContainer(store, fs, fd, root);
    } else {
      Buffer owned;
      std::span<const std::uint8_t> out;
      ok = StoredForm(store, root, owned, out) && (out.empty() || fs.WriteAt(fd, out.data(), out.size(), 0));
    }
    ok = ok && fs.Sync(fd);
    fs.Close(fd);
    ok = ok && fs.Rename(temp, path);
    if (!ok) fs.Remove(temp);
  }
  if (!ok) store.ui().Tell(kTempPackWriteFailedText);
  return ok;
}

}  // namespace qv
