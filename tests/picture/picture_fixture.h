// Texture leaves and a tool folder for the picture tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "block/block_tree.h"
#include "package/byte_order.h"
#include "package/store.h"
#include "picture/texture_import.h"
#include "built_tool.h"
#include "recording_ui.h"
#include "temp_dir.h"

namespace qv::test {

// A texture leaf: byte 0 = levels << 4 | 0x0A (low nibble carried), byte 1 format,
// byte 2 size code, bytes 3..7 recognisable; a 20-byte header when `longHeader`
// (word 12 at 8 in the package order), then `data`.
inline Bytes TextureLeaf(std::uint8_t format, std::uint8_t sizeCode, std::uint8_t levels,
                         const Bytes& data, bool longHeader = false, bool bigEndian = false) {
  Bytes b = {std::uint8_t(levels << 4 | 0x0A), format, sizeCode, 0x33, 0x44, 0x55, 0x66, 0x77};
  if (longHeader) {
    b.resize(20, 0xEE);
    StoreLE32(b.data() + 8, PackageOrder32(bigEndian, 12));
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A leaf node holding `bytes` with `length` meaningful (all of them by default).
inline BlockNode LeafNode(const Bytes& bytes, std::int64_t length = -1) {
  BlockNode n;
  n.kind = KindTexture;
  n.bytes = Buffer::TryAllocate(bytes.size() + 256, true);
  if (!bytes.empty()) std::memcpy(n.bytes.data(), bytes.data(), bytes.size());
  n.length = std::uint32_t(length < 0 ? bytes.size() : std::size_t(length));
  return n;
}

// Deterministic pseudo-random bytes.
inline Bytes Noise(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  for (auto& x : b) {
    seed = seed * 1664525u + 1013904223u;
    x = std::uint8_t(seed >> 24);
  }
  return b;
}

// A tool folder of its own per test (the scratch names are fixed), with a
// Plugins folder; `realConverter` links the built texconv into it.
class ToolFolder {
 public:
  // The folder's name has a blank, quotes and a backslash: paths reach the
  // converter unquoted.
  explicit ToolFolder(bool realConverter = true) : path_(dir_.path() / (std::string("tool ") + test::kAwkwardName)) {
    std::filesystem::create_directories(path_ / "Plugins");
    if (realConverter)
      test::LinkOrCopy(BuiltToolFolder() / "Plugins" / kConverterName, converter());
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path converter() const { return path_ / "Plugins" / kConverterName; }
  // Replaces the converter with a shell script.
  void ScriptConverter(const std::string& body) const {
    std::filesystem::remove(converter());
    WriteText(converter(), "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(converter(), std::filesystem::perms::owner_all);
  }

 private:
  TempDir dir_;
  std::filesystem::path path_;
};

}  // namespace qv::test
