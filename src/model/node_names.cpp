/*
 * Maps node kinds, container packings and texture formats to their token and display names. Kinds
 * are found by a linear search of kKinds, with kRawNames for anything else; packings and formats
 * are chosen by fixed branches.
 */
#include "model/node_names.h"

#include "block/block_tree.h"
#include "package/block_compression.h"
#include "picture/texture.h"

namespace qv {
namespace {

struct KindRow {
  std::uint32_t kind;
  KindNames names;
};

// English of the texts of record: "texture"/"Texture", "sound"/"Sound", "Texture set",
// "Offset table", "Offset-table pack", "Sound container", "unknown", "Raw".
constexpr KindRow kKinds[] = {
    {KindTexture, {"texture", "纹理", "纹理"}},
    {KindSound, {"sound", "声音", "声音"}},
    {KindTextureSet, {"texture_set", "GT1G", "纹理集"}},
    {KindLink, {"link", "LINK", "LINK"}},
    {KindOffsetPack, {"offset_pack", "偏移表", "偏移表包"}},
    {KindSoundContainer, {"sound_container", "_L1G", "声音容器"}},
};
constexpr KindNames kRawNames{"raw", "未知", "原始"};

}  // namespace

KindNames NamesOfKind(std::uint32_t kind) {
  // Each kind appears in one row, so the first match is the only one.
  for (const KindRow& row : kKinds)
    if (row.kind == kind) return row.names;
  return kRawNames;
}

PackingNames NamesOfPacking(std::uint32_t packing) {
  switch (packing) {
    case kStored: return {"stored", "不压缩"};  // English: "stored"
    case kLwc: return {"LWC", "LWC"};
    case kZp1: return {"zp1", "zp1"};
    // An unknown packing prints "?" as its token, yet it displays the same way as kStored.
    default: return {"?", "不压缩"};
  }
}

FormatNames NamesOfFormat(std::uint8_t format) {
  if (format == kFormatUncompressed) return {"RGBA32", "32位"};  // English: "32-bit"
  if (format == kFormatDxt1) return {"DXT1", "DXT1"};
  return {"DXT5", "DXT5"};
}

}  // namespace qv
