// The names of node kinds, container packings and texture formats, kept in one
// table for every place that prints them: the command line's listings (a fixed
// English token, never translated, as scripts read it), the structure outline (a
// short name) and the block list (a longer title). The outline's and the list's
// names are texts of record and are translated where they are returned.
//
// Thread-safety: plain lookups in constant tables; any thread.
#pragma once

#include <cstdint>

namespace qv {

struct KindNames {
  const char* token;    // "texture", "sound", "texture_set", "link", "offset_pack", "sound_container", "raw"
  const char* outline;  // "纹理", "声音", "GT1G", "LINK", "偏移表", "_L1G", "未知"
  const char* title;    // "纹理", "声音", "纹理集", "LINK", "偏移表包", "声音容器", "原始"
};
// The names of a node kind (NodeKind); any value not in the table names as raw.
KindNames NamesOfKind(std::uint32_t kind);

struct PackingNames {
  const char* token;    // "stored", "LWC", "zp1"; "?" for a value that is no container kind
  const char* display;  // "不压缩", "LWC", "zp1" (a value that is no container kind shows as stored)
};
PackingNames NamesOfPacking(std::uint32_t packing);

struct FormatNames {
  const char* token;    // "RGBA32", "DXT1", "DXT5"
  const char* display;  // "32位", "DXT1", "DXT5"
};
// Format 1 is uncompressed, 6 DXT1, any other value DXT5 (as the decoder reads it).
FormatNames NamesOfFormat(std::uint8_t format);

}  // namespace qv
