// The loaded block described row by row, its source and the pending edits.
#include "model/block_outline.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "package/block_compression.h"
#include "package/package_index.h"
#include "picture/texture.h"
#include "platform/files.h"
#include "sound/sound_leaf.h"
#include "text/translate.h"

namespace qv {
namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint64_t Le64(const std::uint8_t* p) { return std::uint64_t(Le32(p)) | std::uint64_t(Le32(p + 4)) << 32; }

std::string KindName(std::uint32_t kind) {
  switch (kind) {
    case KindTexture: return Tr("纹理");          // English: "texture"
    case KindSound: return Tr("声音");            // English: "sound"
    case KindTextureSet: return "GT1G";
    case KindLink: return "LINK";
    case KindOffsetPack: return Tr("偏移表");     // English: "offset table"
    case KindSoundContainer: return "_L1G";
    default: return Tr("未知");                   // English: "unknown"
  }
}

std::string FrameDetail(const Session& session, const BlockNode& node) {
  char text[128];
  if (node.kind == KindTexture) {
    const auto layout = TextureLayout::Read(node.content(), session.store.packageBigEndian);
    if (!layout) return Tr("无法读取");  // English: "cannot be read"
    std::snprintf(text, sizeof text, "%s %u X %u mip %u", TextureFormatName(layout->format).c_str(), layout->width,
                  layout->height, layout->levels);
    return text;
  }
  if (node.kind == KindSound) {
    const auto facts = ReadSoundFacts(node.content());
    if (!facts) return Tr("无法读取");  // English: "cannot be read"
    // English: "%.1f s, %d channels, %u Hz[, loops]"
    std::snprintf(text, sizeof text, Tr("%.1f 秒 %d 声道 %u Hz%s"), facts->seconds, facts->channels, facts->rate,
                  facts->loops ? Tr(" 循环") : "");
    return text;
  }
  return "";
}

void AddRows(const Session& session, const BlockNode& node, int depth, int& frame, std::vector<OutlineRow>& rows) {
  OutlineRow row;
  row.depth = depth;
  row.kind = KindName(node.kind);
  row.packing = PackingName(node.packing);
  row.storedSize = node.storedLength;
  row.length = node.length;
  if (node.isContainer() && row.storedSize == 0) {
    // A parsed container keeps no bytes: its size is its header, its children as
    // stored and its trailer, as it is written back unpacked.
    std::uint64_t size = std::uint64_t(node.headerLength) + node.trailerLength;
    for (const BlockNode& child : node.children) size += child.storedLength ? child.storedLength : child.length;
    row.storedSize = size;
  }
  if (node.isFrame()) {
    row.frame = ++frame;
    row.detail = FrameDetail(session, node);
  } else if (node.isContainer()) {
    char text[48];
    std::snprintf(text, sizeof text, Tr("%zu 项"), node.children.size());  // English: "%zu entries"
    row.detail = text;
  }
  rows.push_back(std::move(row));
  for (const BlockNode& child : node.children) AddRows(session, child, depth + 1, frame, rows);
}

}  // namespace

std::optional<SoundFacts> ReadSoundFacts(std::span<const std::uint8_t> leaf) {
  if (leaf.size() < 4 || std::memcmp(leaf.data(), "AUDX", 4) != 0) return std::nullopt;
  const auto n = SoundLeafOggLength(leaf);
  if (!n) return std::nullopt;
  SoundFacts facts;
  facts.loops = Le32(leaf.data() + 16) == 1;
  const std::uint8_t* ogg = leaf.data() + kSoundHeaderSize;
  const std::size_t size = *n;
  // The first page's packet is the Vorbis identification header; it lies within the
  // scrambled first 256 bytes, so it is read unscrambled (byte i XOR i).
  std::uint8_t head[kScrambledBytes] = {};
  const std::size_t headSize = size < kScrambledBytes ? size : kScrambledBytes;
  for (std::size_t i = 0; i < headSize; ++i) head[i] = std::uint8_t(ogg[i] ^ i);
  if (headSize < 27 || std::memcmp(head, "OggS", 4) != 0) return std::nullopt;
  const std::size_t segments = head[26];
  const std::size_t packet = 27 + segments;
  // 1 "vorbis", version (4), channels (1), rate (4).
  if (packet + 16 > headSize || head[packet] != 1 || std::memcmp(head + packet + 1, "vorbis", 6) != 0)
    return std::nullopt;
  facts.channels = head[packet + 11];
  facts.rate = Le32(head + packet + 12);
  // The stream's length in samples is the granule position of its last page.
  for (std::size_t at = size >= 27 ? size - 27 : 0; at >= kScrambledBytes; --at) {
    if (std::memcmp(ogg + at, "OggS", 4) == 0) {
      const std::uint64_t granule = Le64(ogg + at + 6);
      if (facts.rate && granule != ~std::uint64_t(0)) facts.seconds = double(granule) / facts.rate;
      break;
    }
    if (size - at > 65307) break;  // the longest possible Ogg page
  }
  return facts;
}

std::string TextureFormatName(std::uint8_t format) {
  if (format == 1) return Tr("32位");  // English: "32-bit"
  return format == 6 ? "DXT1" : "DXT5";
}

std::string PackingName(std::uint32_t packing) {
  if (packing == kLwc) return "LWC";
  if (packing == kZp1) return "zp1";
  return Tr("不压缩");  // English: "stored"
}

std::vector<OutlineRow> OutlineBlock(const Session& session) {
  std::vector<OutlineRow> rows;
  if (!session.open.fileOpen || session.open.currentBlock < 1) return rows;
  int frame = 0;
  AddRows(session, session.tree.root, 0, frame, rows);
  return rows;
}

std::vector<OutlineRow> OutlineBlock(PackageModel& model) {
  std::vector<OutlineRow> rows = OutlineBlock(model.session());
  if (rows.empty()) return rows;
  // The root's stored size is the block's as its file holds it: the index says it
  // for a data file; a temporary pack or a loose file is the block whole.
  const OpenState& o = model.session().open;
  if (const auto source = CurrentBlockPlace(model)) rows.front().storedSize = source->storedSize;
  if (o.singleFileMode || model.ExistingTempPacks().count(o.currentBlock)) {
    FileSystem& files = model.session().files();
    FileHandle file(files, files.OpenRead(o.singleFileMode ? o.selectedPath : model.TempPackOf(o.currentBlock)));
    if (file.valid())
      if (const auto size = files.Size(file.get())) rows.front().storedSize = *size;
  }
  return rows;
}

std::optional<BlockPlace> CurrentBlockPlace(const PackageModel& model) {
  const Session& s = model.session();
  const OpenState& o = s.open;
  const int block = o.currentBlock;
  if (!o.fileOpen || block < 1 || block > o.blockCount) return std::nullopt;
  BlockPlace source;
  if (o.singleFileMode) {
    source.file = o.selectedPath.filename().string();
    source.storedSize = s.tree.root.storedLength;
    return source;
  }
  if (model.ExistingTempPacks().count(block)) {
    source.file = model.TempPackOf(block).filename().string();
    source.storedSize = s.tree.root.storedLength;
    return source;
  }
  const PackageIndex& index = s.store.packageIndex;
  const auto file = DataFileOfBlock(index, block);
  if (!file || std::size_t(block) > index.entries.size()) return std::nullopt;
  const IndexEntry& entry = index.entries[std::size_t(block) - 1];
  source.file = DataFileName(index, *file).filename().string();
  source.offset = entry.offset;
  source.storedSize = entry.storedSize;
  return source;
}

std::string FrameStatusLine(PackageModel& model) {
  const Session& s = model.session();
  std::string line;
  if (const BlockNode* leaf = model.CurrentLeaf()) {
    if (leaf->kind == KindTexture) {
      if (const auto layout = TextureLayout::Read(leaf->content(), s.store.packageBigEndian)) {
        char text[96];
        // English: "format %s  %u X %u  mip %u"
        std::snprintf(text, sizeof text, Tr("格式 %s  %u X %u  mip %u"), TextureFormatName(layout->format).c_str(),
                      layout->width, layout->height, layout->levels);
        line = text;
      }
    } else if (leaf->kind == KindSound) {
      line = Tr("声音");  // English: "sound"
    }
  }
  if (!s.open.fileOpen) return line;
  char text[200];
  if (const auto source = CurrentBlockPlace(model)) {
    // English: "packing %s  %s @ 0x%llX"
    std::snprintf(text, sizeof text, Tr("打包 %s  %s @ 0x%llX"), PackingName(s.tree.root.packing).c_str(),
                  source->file.c_str(), static_cast<unsigned long long>(source->offset));
    if (!line.empty()) line += "  ";
    line += text;
  }
  return line;
}

const char* NoFramesNote(const Session& session) {
  const OpenState& o = session.open;
  if (!o.fileOpen || o.currentBlock < 1 || o.blockHasFrames) return nullptr;
  const BlockNode& root = session.tree.root;
  return root.storedLength == 0 && root.length == 0 && !root.isContainer() ? kEmptyBlockText : kNoFramesText;
}

std::vector<int> PendingBlocks(const PackageModel& model) {
  std::vector<int> blocks(model.ExistingTempPacks().begin(), model.ExistingTempPacks().end());
  const Session& s = model.session();
  const int current = s.open.currentBlock;
  if (s.open.fileOpen && s.tree.root.modified && !model.ExistingTempPacks().count(current)) {
    blocks.push_back(current);
    std::sort(blocks.begin(), blocks.end());
  }
  return blocks;
}

}  // namespace qv
