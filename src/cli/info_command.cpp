// info: what a package or one of its blocks holds.
#include <cstdio>
#include <string>

#include "browser/package_model.h"
#include "cli/cli_commands.h"
#include "package/byte_order.h"
#include "package/package_index.h"
#include "picture/texture.h"
#include "sound/sound_leaf.h"
#include "platform/utf8_path.h"

namespace qv::cli {
namespace {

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

const char* PackingName(std::uint32_t packing) {
  switch (packing) {
    case kStored: return "stored";
    case kLwc: return "LWC";
    case kZp1: return "zp1";
    default: return "?";
  }
}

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

struct FrameFacts {
  std::uint32_t kind = KindRaw;
  std::optional<TextureLayout> texture;
  std::optional<std::uint32_t> oggLength;
  bool loop = false;
};

FrameFacts Facts(const Session& session, const FrameEntry& entry) {
  FrameFacts facts;
  const BlockNode* leaf = FindNode(session.tree, entry);
  if (!leaf) return facts;
  facts.kind = leaf->kind;
  if (leaf->kind == KindTexture) {
    facts.texture = TextureLayout::Read(leaf->content(), session.store.packageBigEndian);
  } else if (leaf->kind == KindSound) {
    facts.oggLength = SoundLeafOggLength(leaf->content());
    if (leaf->length >= kSoundHeaderSize) facts.loop = LoadLE32(leaf->bytes.data() + 16) == 1;
  }
  return facts;
}

// "texture_set" … "raw"; "empty" for a block without any bytes.
std::string RootKind(const Session& session) {
  const BlockNode& root = session.tree.root;
  if (root.kind == KindRaw && root.length == 0 && !session.tree.damaged) return "empty";
  return KindName(root.kind);
}

std::string PathText(const FrameEntry& entry, const char* separator) {
  std::string text;
  for (std::uint32_t level = 0; level <= entry.depth && level < kPathLength; ++level) {
    if (level) text += separator;
    text += std::to_string(entry.path[level]);
  }
  return text;
}

std::string BlockJson(const Session& session, int block) {
  std::string out = "{\"block\": " + std::to_string(block) + ", \"root_kind\": \"" + RootKind(session) +
                    "\", \"packing\": " + std::to_string(session.tree.root.packing) +
                    ", \"damaged\": " + (session.tree.damaged ? "true" : "false") + ", \"frames\": [";
  const auto& frames = session.tree.frames;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const FrameFacts facts = Facts(session, frames[i]);
    if (i) out += ", ";
    out += "{\"frame\": " + std::to_string(i + 1) + ", \"depth\": " + std::to_string(frames[i].depth) +
           ", \"path\": [" + PathText(frames[i], ", ") + "], \"kind\": \"" + KindName(facts.kind) + "\"";
    if (facts.texture) {
      out += ", \"width\": " + std::to_string(facts.texture->width) +
             ", \"height\": " + std::to_string(facts.texture->height) +
             ", \"format\": " + std::to_string(facts.texture->format) +
             ", \"levels\": " + std::to_string(facts.texture->levels);
    }
    if (facts.kind == KindSound) {
      if (facts.oggLength) out += ", \"ogg_length\": " + std::to_string(*facts.oggLength);
      out += std::string(", \"loop\": ") + (facts.loop ? "true" : "false");
    }
    out += "}";
  }
  return out + "]}";
}

void PrintTree(const BlockNode& node, int indent) {
  std::string line(std::size_t(indent) * 2, ' ');
  line += KindName(node.kind);
  line += "  ";
  line += PackingName(node.packing);
  if (node.isContainer())
    line += "  子节点 " + std::to_string(node.children.size());
  else
    line += "  长度 " + std::to_string(node.length);
  if (node.storedLength) line += "  存储长度 " + std::to_string(node.storedLength);
  std::printf("%s\n", line.c_str());
  for (const auto& child : node.children) PrintTree(child, indent + 1);
}

void PrintBlock(const Session& session, int block) {
  std::printf("数据块 %d/%d  根：%s  打包方式：%u (%s)%s\n", block, session.open.blockCount,
              RootKind(session).c_str(), session.tree.root.packing, PackingName(session.tree.root.packing),
              session.tree.damaged ? "  已损坏" : "");
  std::printf("结构：\n");
  PrintTree(session.tree.root, 1);
  const auto& frames = session.tree.frames;
  std::printf("帧：%zu\n", frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const FrameFacts facts = Facts(session, frames[i]);
    std::string line = "  " + std::to_string(i + 1) + "  深度 " + std::to_string(frames[i].depth) + "  路径 " +
                       PathText(frames[i], "/") + "  " + KindName(facts.kind);
    if (facts.texture) {
      line += "  " + std::to_string(facts.texture->width) + "x" + std::to_string(facts.texture->height) + " " +
              FormatName(facts.texture->format) + "  mip " + std::to_string(facts.texture->levels);
    }
    if (facts.kind == KindSound) {
      line += facts.oggLength ? "  ogg " + std::to_string(*facts.oggLength) + " 字节" : "  ogg 长度无效";
      line += facts.loop ? "  循环" : "  不循环";
    }
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace

int RunInfo(CliContext& context, const ParsedArgs& args) {
  // A damaged block is described, but the boxes it gave make the status 1.
  const int before = context.host.messages;
  auto finished = [&] { return context.host.messages > before ? kExitProblems : kExitOk; };
  std::optional<int> block;
  if (const auto text = args.Value("block")) {
    block = ParseCount(*text);
    if (!block || *block < 1) {
      context.host.Note("数据块序号无效：" + *text);
      return kExitUsage;
    }
  }
  OpenFile opened;
  if (const int status = OpenGameFile(context, args.positionals[0], args.Has("close-game"), opened))
    return status;
  Session& session = *opened.session;
  PackageModel& model = *opened.model;
  const OpenState& open = session.open;
  const PackageIndex& index = session.store.packageIndex;
  if (block && *block > open.blockCount) {
    context.host.Note("数据块序号超出范围：" + std::to_string(*block) + "（共 " +
                      std::to_string(open.blockCount) + " 个）");
    return kExitUsage;
  }

  auto load = [&](int n) { LoadBlock(context, model, n); };

  if (args.Has("json")) {
    std::string out = "{\"file\": " + JsonString(PathToUtf8(open.selectedPath)) +
                      ", \"single_file\": " + (open.singleFileMode ? "true" : "false") +
                      ", \"big_endian\": " + (session.store.packageBigEndian ? "true" : "false") +
                      ", \"block_count\": " + std::to_string(open.blockCount) + ", \"data_files\": [";
    for (int k = 0; !open.singleFileMode && k < index.dataFileCount; ++k) {
      if (k) out += ", ";
      out += "{\"name\": " + JsonString(PathToUtf8(DataFileName(index, k).filename())) +
             ", \"blocks\": " + std::to_string(index.fileEntries[std::size_t(k)].size()) + "}";
    }
    std::fputs((out + "], \"blocks\": [").c_str(), stdout);
    const int first = block ? *block : 1, last = block ? *block : open.blockCount;
    for (int n = first; n <= last; ++n) {
      load(n);
      context.progress.Update(std::uint64_t(n - first + 1), std::uint64_t(last - first + 1),
                              "数据块 " + std::to_string(n));
      const std::string item = (n > first ? ",\n  " : "\n  ") + BlockJson(session, n);
      std::fputs(item.c_str(), stdout);
    }
    context.progress.Clear();
    std::fputs("\n]}\n", stdout);
    return finished();
  }

  if (block) {
    load(*block);
    PrintBlock(session, *block);
    return finished();
  }
  std::printf("文件：%s\n", PathToUtf8(open.selectedPath).c_str());
  if (open.singleFileMode) {
    std::printf("单个文件：1 个数据块\n");
  } else {
    std::printf("数据包：%d 个数据块，%d 个数据文件，%s\n", open.blockCount, index.dataFileCount,
                session.store.packageBigEndian ? "大端字节序" : "小端字节序");
    for (int k = 0; k < index.dataFileCount; ++k)
      std::printf("  %s  %zu 个数据块\n", PathToUtf8(DataFileName(index, k).filename()).c_str(),
                  index.fileEntries[std::size_t(k)].size());
  }
  return finished();
}

}  // namespace qv::cli
