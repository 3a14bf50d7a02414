// info: what a package or one of its blocks holds.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "batch/block_source.h"
#include "block/block_reader.h"
#include "model/package_model.h"
#include "cli/cli_commands.h"
#include "package/byte_order.h"
#include "package/package_index.h"
#include "platform/files.h"
#include "platform/cores.h"
#include "picture/texture.h"
#include "sound/sound_leaf.h"
#include "platform/utf8_path.h"
#include "text/translate.h"

namespace qv::cli {
namespace {

// Any kind not listed here is reported as "raw".
const char* KindName(std::uint32_t kind) {
  switch (kind) {
    case KindTexture: return "texture";
    case KindSound: return "sound";
    case KindTextureSet: return "texture_set";
    case KindLink: return "link";
    case KindOffsetPack: return "offset_pack";
    case KindSoundContainer: return "sound_container";
    default: return "raw";
  }
}

// An unknown packing is shown as "?".
const char* PackingName(std::uint32_t packing) {
  switch (packing) {
    case kStored: return "stored";
    case kLwc: return "LWC";
    case kZp1: return "zp1";
    default: return "?";
  }
}

// Any format that is neither uncompressed nor DXT1 is named DXT5.
const char* FormatName(std::uint8_t format) {
  return format == kFormatUncompressed ? "RGBA32" : format == kFormatDxt1 ? "DXT1" : "DXT5";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Holds what the listing shows of one frame: texture is filled only for a texture leaf, and
// oggLength and loop only for a sound leaf.
struct FrameFacts {
  std::uint32_t kind = KindRaw;
  std::optional<TextureLayout> texture;
  std::optional<std::uint32_t> oggLength;
  bool loop = false;
};

// A block as the listing sees it: its tree, and the package's byte order.
struct Listed {
  const BlockTree& tree;
  bool bigEndian;
};

// A frame whose leaf cannot be found keeps the defaults and is listed as raw with no details.
FrameFacts Facts(const Listed& block, const FrameEntry& entry) {
  FrameFacts facts;
  const BlockNode* leaf = FindNode(block.tree, entry);
  if (!leaf) return facts;
  facts.kind = leaf->kind;
  if (leaf->kind == KindTexture) {
    // TextureLayout::Read is given the package's byte order.
    facts.texture = TextureLayout::Read(leaf->content(), block.bigEndian);
  } else if (leaf->kind == KindSound) {
    facts.oggLength = SoundLeafOggLength(leaf->content());
    // The loop flag is the 32-bit word at offset 16, read by LoadLE32, being 1. It is read only
    // when the leaf is at least a sound header long; a shorter leaf stays not looping.
    if (leaf->length >= kSoundHeaderSize) facts.loop = LoadLE32(leaf->bytes.data() + 16) == 1;
  }
  return facts;
}

// "texture_set" … "raw"; "empty" for a block without any bytes.
std::string RootKind(const BlockTree& tree) {
  const BlockNode& root = tree.root;
  // Only an undamaged raw root with no bytes is "empty"; a damaged empty tree is listed as raw.
  if (root.kind == KindRaw && root.length == 0 && !tree.damaged) return "empty";
  return KindName(root.kind);
}

std::string PathText(const FrameEntry& entry, const char* separator) {
  std::string text;
  // Levels 0 through depth are joined, capped at kPathLength: depth 2 with path 3, 0, 5 gives
  // "3/0/5" with "/" or "3, 0, 5" with ", ".
  for (std::uint32_t level = 0; level <= entry.depth && level < kPathLength; ++level) {
    if (level) text += separator;
    text += std::to_string(entry.path[level]);
  }
  return text;
}

// Writes one block as a JSON object, with packing as its numeric code and frames numbered from 1.
// Texture fields and sound fields appear only when Facts found them.
std::string BlockJson(const Listed& listed, int block) {
  const BlockTree& tree = listed.tree;
  std::string out = "{\"block\": " + std::to_string(block) + ", \"root_kind\": \"" + RootKind(tree) +
                    "\", \"packing\": " + std::to_string(tree.root.packing) +
                    ", \"damaged\": " + (tree.damaged ? "true" : "false") + ", \"frames\": [";
  const auto& frames = tree.frames;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const FrameFacts facts = Facts(listed, frames[i]);
    if (i) out += ", ";
    out += "{\"frame\": " + std::to_string(i + 1) + ", \"depth\": " + std::to_string(frames[i].depth) +
           ", \"path\": [" + PathText(frames[i], ", ") + "], \"kind\": \"" + KindName(facts.kind) + "\"";
    if (facts.texture) {
      out += ", \"width\": " + std::to_string(facts.texture->width) +
             ", \"height\": " + std::to_string(facts.texture->height) +
             ", \"format\": " + std::to_string(facts.texture->format) +
             ", \"levels\": " + std::to_string(facts.texture->levels);
    }
    // A sound frame always has "loop", but "ogg_length" only when the length is valid.
    if (facts.kind == KindSound) {
      if (facts.oggLength) out += ", \"ogg_length\": " + std::to_string(*facts.oggLength);
      out += std::string(", \"loop\": ") + (facts.loop ? "true" : "false");
    }
    out += "}";
  }
  return out + "]}";
}

// Writes one node per line, indented two blanks per level, then its children depth-first. A
// container shows its child count and any other node its length; the stored length appears only
// when nonzero.
void AppendTree(std::string& out, const BlockNode& node, int indent) {
  out.append(std::size_t(indent) * 2, ' ');
  out += KindName(node.kind);
  out += "  ";
  out += PackingName(node.packing);
  if (node.isContainer())
    out += Tr("  子节点 ") + std::to_string(node.children.size());
  else
    out += Tr("  长度 ") + std::to_string(node.length);
  if (node.storedLength) out += Tr("  存储长度 ") + std::to_string(node.storedLength);
  out += "\n";
  for (const auto& child : node.children) AppendTree(out, child, indent + 1);
}

// Writes the readable form of one block: a heading built in a fixed buffer, which snprintf cuts
// short if longer, then the node tree, then one line per frame with the same facts as the JSON.
std::string BlockText(const Listed& listed, int block, int blockCount) {
  const BlockTree& tree = listed.tree;
  char head[160];
  std::snprintf(head, sizeof head, Tr("数据块 %d/%d  根：%s  打包方式：%u (%s)%s\n"), block, blockCount,
                RootKind(tree).c_str(), tree.root.packing, PackingName(tree.root.packing),
                tree.damaged ? Tr("  已损坏") : "");
  std::string out = head;
  out += Tr("结构：\n");
  AppendTree(out, tree.root, 1);
  const auto& frames = tree.frames;
  out += Tr("帧：") + std::to_string(frames.size()) + "\n";
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const FrameFacts facts = Facts(listed, frames[i]);
    std::string line = "  " + std::to_string(i + 1) + Tr("  深度 ") + std::to_string(frames[i].depth) + Tr("  路径 ") +
                       PathText(frames[i], "/") + "  " + KindName(facts.kind);
    if (facts.texture) {
      line += "  " + std::to_string(facts.texture->width) + "x" + std::to_string(facts.texture->height) + " " +
              FormatName(facts.texture->format) + "  mip " + std::to_string(facts.texture->levels);
    }
    if (facts.kind == KindSound) {
      line += facts.oggLength ? "  ogg " + std::to_string(*facts.oggLength) + Tr(" 字节") : Tr("  ogg 长度无效");
      line += facts.loop ? Tr("  循环") : Tr("  不循环");
    }
    out += line + "\n";
  }
  return out;
}

// Loading a block on the command line tells a frame-1 sound that states more bytes
// than it holds (kSoundDataDamagedText, as showing it in the window does) right
// after the block's own boxes; the listing tells the same from its digest.
bool ShowingTells(const BlockTree& tree) {
  // A block without frames never tells; otherwise only the first frame is looked at.
  if (tree.frames.empty()) return false;
  const BlockNode* leaf = FindNode(tree, tree.frames.front());
  return leaf && leaf->kind == KindSound && !SoundLeafOggLength(leaf->content());
}

// Describes the blocks of a listing through one reader: the data files are opened
// once, and with more than one job the blocks are read, parsed and described ahead
// on the other threads while this one prints the descriptions in order. A block's
// boxes come before its description, as when the model loads it; the block loaded
// at opening has had its damage told already (once per block and open).
class BlockLister {
 public:
  // Thread-safe: called on the reader's threads.
  using Describe = std::function<std::string(int block, const BlockTree& tree)>;

  // The reader gets jobs - 1 threads because this thread loads too, so one job gives it none. The
  // read-ahead window is jobs * 16 blocks.
  BlockLister(Session& session, PackageModel& model, int first, int last, unsigned jobs, Describe describe)
      : session_(session),
        // This thread loads ahead too while it waits.
        reader_(session.store, jobs > 1 ? jobs - 1 : 0),
        describe_(std::move(describe)),
        toldAtOpen_(session.open.currentBlock),
        first_(first) {
    // A block in first..last that SourcesOfBlocks cannot place gets no span. With first 5 and
    // block 6 unplaceable, slots_ is {0, none, 1} and blocks_ is {5, 7}.
    std::vector<BlockReader::Span> spans;
    int n = first;
    for (auto& span : SourcesOfBlocks(model, first, last)) {
      slots_.push_back(span ? std::optional<std::size_t>(spans.size()) : std::nullopt);
      if (span) {
        spans.push_back(std::move(*span));
        blocks_.push_back(n);
      }
      ++n;
    }
    // A digest is one character saying whether showing the block tells, then the
    // description.
    reader_.ReadAhead(std::move(spans), std::size_t(jobs) * 16,
                      [this](std::size_t i, const BlockTree& tree, LoadStatus) { return Digest(blocks_[i], tree); });
  }

  // Block n's description; n ascending from call to call.
  std::string Next(int n) {
    // n must lie in the first..last range given to the constructor; its slot is at n - first.
    const auto& slot = slots_[std::size_t(n - first_)];
    // A block that cannot be placed is not read: an empty tree, told as a failed read.
    const BlockReader::Digested d =
        slot ? reader_.LoadDigest(*slot) : BlockReader::Digested{LoadStatus::ReadFailed, Digest(n, BlockTree())};
    const char* trouble = d.status == LoadStatus::Damaged      ? kBlockDamagedText
                          : d.status == LoadStatus::ReadFailed ? kBlockReadFailedText
                                                               : nullptr;
    // Damage or a failed read is told for each block except the one current at opening, which was
    // told when the file opened.
    if (trouble && n != toldAtOpen_) session_.ui().Tell(trouble);
    // The sound-damage box comes from the digest's first character and is told for every block,
    // the opening one included; that character is then cut off.
    if (d.text.front() == '1') session_.ui().Tell(kSoundDataDamagedText);
    return d.text.substr(1);
  }

 private:
  // The flag is worked out on the reader's thread together with the description, so Next needs no
  // tree of its own.
  std::string Digest(int n, const BlockTree& tree) const { return (ShowingTells(tree) ? "1" : "0") + describe_(n, tree); }

  Session& session_;
  BlockReader reader_;
  Describe describe_;
  // The block loaded at opening, whose trouble the open has told already.
  int toldAtOpen_;
  int first_;
  std::vector<std::optional<std::size_t>> slots_;  // per block: its place among the spans
  std::vector<int> blocks_;                        // per span: its block
};

}  // namespace

int RunInfo(CliContext& context, const ParsedArgs& args) {
  // A damaged block is described, but the boxes it gave make the status 1.
  const int before = context.host.messages;
  // Any box told during the listing, such as damage, turns success into kExitProblems, while the
  // output is still complete.
  auto finished = [&] { return context.host.messages > before ? kExitProblems : kExitOk; };
  std::optional<int> block;
  if (const auto text = args.Value("block")) {
    // Only the lower bound is checked here; the upper one needs the block count, which is known
    // only after opening.
    block = ParseCount(*text);
    if (!block || *block < 1) {
      context.host.Note(Tr("数据块序号无效：") + *text);
      return kExitUsage;
    }
  }
  // Without --jobs, there are as many jobs as usable cores.
  unsigned jobs = UsableCores();
  if (const auto text = args.Value("jobs")) {
    const auto count = ParseCount(*text);
    if (!count || *count < 1) {
      context.host.Note(Tr("并行数无效：") + *text);  // English: "Invalid number of jobs: "
      return kExitUsage;
    }
    jobs = unsigned(*count);
  }
  OpenFile opened;
  if (const int status = OpenGameFile(context, args.positionals[0], args.Has("close-game"), opened))
    return status;
  Session& session = *opened.session;
  PackageModel& model = *opened.model;
  const OpenState& open = session.open;
  const PackageIndex& index = session.store.packageIndex;
  const bool big = session.store.packageBigEndian;
  // A block past the count is refused only now, naming the count.
  if (block && *block > open.blockCount) {
    context.host.Note(Tr("数据块序号超出范围：") + std::to_string(*block) + Tr("（共 ") +
                      std::to_string(open.blockCount) + Tr(" 个）"));
    return kExitUsage;
  }

  // JSON output is streamed: the package heading first, then each block written as soon as its
  // description comes, so a long listing starts at once.
  if (args.Has("json")) {
    std::string out = "{\"file\": " + JsonString(PathToUtf8(open.selectedPath)) +
                      ", \"single_file\": " + (open.singleFileMode ? "true" : "false") +
                      ", \"big_endian\": " + (session.store.packageBigEndian ? "true" : "false") +
                      ", \"block_count\": " + std::to_string(open.blockCount) + ", \"data_files\": [";
    // A single file has no data files, so the array stays empty.
    for (int k = 0; !open.singleFileMode && k < index.dataFileCount; ++k) {
      if (k) out += ", ";
      out += "{\"name\": " + JsonString(PathToUtf8(DataFileName(index, k).filename())) +
             ", \"blocks\": " + std::to_string(index.fileEntries[std::size_t(k)].size()) + "}";
    }
    std::fputs((out + "], \"blocks\": [").c_str(), stdout);
    // The range is one block when --block is given, and otherwise all blocks from 1 to the block
    // count.
    const int first = block ? *block : 1, last = block ? *block : open.blockCount;
    BlockLister lister(session, model, first, last, jobs,
                       [big](int n, const BlockTree& tree) { return BlockJson({tree, big}, n); });
    for (int n = first; n <= last; ++n) {
      const std::string json = lister.Next(n);
      context.progress.Update(std::uint64_t(n - first + 1), std::uint64_t(last - first + 1),
                              Tr("数据块 ") + std::to_string(n));
      // Each item goes on its own indented line, with the comma ahead of every item after the
      // first.
      const std::string item = (n > first ? ",\n  " : "\n  ") + json;
      std::fputs(item.c_str(), stdout);
    }
    // The bar leaves stderr's line before the closing brackets go to stdout.
    context.progress.Clear();
    std::fputs("\n]}\n", stdout);
    return finished();
  }

  // A single block in text form uses one job, so nothing is read ahead.
  if (block) {
    const int count = open.blockCount;
    BlockLister lister(session, model, *block, *block, 1,
                       [big, count](int n, const BlockTree& tree) { return BlockText({tree, big}, n, count); });
    std::fputs(lister.Next(*block).c_str(), stdout);
    return finished();
  }
  // Without --block, the text form lists only the package and its data files; no block is read.
  std::printf(Tr("文件：%s\n"), PathToUtf8(open.selectedPath).c_str());
  if (open.singleFileMode) {
    std::printf(Tr("单个文件：1 个数据块\n"));
  } else {
    std::printf(Tr("数据包：%d 个数据块，%d 个数据文件，%s\n"), open.blockCount, index.dataFileCount,
                big ? Tr("大端字节序") : Tr("小端字节序"));
    for (int k = 0; k < index.dataFileCount; ++k)
      std::printf(Tr("  %s  %zu 个数据块\n"), PathToUtf8(DataFileName(index, k).filename()).c_str(),
                  index.fileEntries[std::size_t(k)].size());
  }
  return finished();
}

}  // namespace qv::cli
