// Writes the seed corpora of the reader fuzz targets, all made by the tool's own
// writers: a small demo game folder in both byte orders (index, blocks of every
// container kind and packing, loose G1L files and their Ogg streams), the texture
// leaves of its blocks, BMP files from the export writer and a settings file from
// the settings writer. Each seed starts with the target's flags byte.
// Usage: reader_seeds FUZZ_FOLDER TOOL_FOLDER  (writes FUZZ_FOLDER/corpus/<target>/;
// TOOL_FOLDER/Plugins/libbrelcodec.so packs the "LWC" blocks)
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "block/block_tree.h"
#include "demo/make_demo.h"
#include "package/byte_order.h"
#include "package/lwc_container.h"
#include "package/package_index.h"
#include "package/store.h"
#include "picture/bitmap.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "sound/sound_leaf.h"

namespace fs = std::filesystem;
using namespace qv;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Seeds stay small: the fuzzers mutate them often, and they are committed.
constexpr std::size_t kLargestSeed = 20u << 10;

class SilentUi : public Ui {
 public:
  void ShowMessage(const std::string& text, const std::string&) override {
    std::fprintf(stderr, "told: %s\n", text.c_str());
  }
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> PickFolder(const std::string&) override { return std::nullopt; }
};

fs::path gCorpus;
int gWritten = 0;

void Seed(const std::string& target, const std::string& name, std::uint8_t flags, const Bytes& body) {
  if (body.size() > kLargestSeed) return;
  fs::create_directories(gCorpus / target);
  std::ofstream out(gCorpus / target / name, std::ios::binary | std::ios::trunc);
  out.put(char(flags));
  out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
  ++gWritten;
}

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes Slice(const Bytes& b, std::uint64_t at, std::uint64_t n) {
  if (at > b.size() || n > b.size() - at) return {};
  return Bytes(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
}

// Texture leaves of a block (header and top level, as the browser decodes them).
void TextureSeeds(Store& store, const fs::path& dataFile, const IndexEntry& e, const std::string& name,
                  std::uint8_t flags, int& budget) {
  BlockTree tree;
  LoadBlockTree(store, tree, dataFile, e.offset, std::uint32_t(e.storedSize));
  int i = 0;
  for (const FrameEntry& entry : tree.frames) {
    const BlockNode* leaf = FindNode(tree, entry);
    if (!leaf || leaf->kind != KindTexture || budget <= 0) continue;
    const auto c = leaf->content();
    if (c.size() > 4096) continue;
    Seed("texture_fuzz", name + "-" + std::to_string(i++), flags, Bytes(c.begin(), c.end()));
    --budget;
  }
  tree.Clear();
}

void DemoSeeds(const fs::path& scratch, const fs::path& toolFolder, bool big) {
  const std::string order = big ? "be" : "le";
  const fs::path game = scratch / ("demo-" + order);
  DemoOptions options;
  options.blocks = 40;
  options.bigEndian = big;
  options.seed = 7;
  options.toolFolder = toolFolder;
  const DemoResult made = MakeDemo(game, options);
  if (!made.ok) {
    std::fprintf(stderr, "make-demo failed: %s\n", made.summary.c_str());
    std::exit(1);
  }

  const Bytes index = ReadAll(game / "DATA0.VLK");
  Seed("package_index_fuzz", "demo-" + order, 0, index);
  Seed("package_index_fuzz", "demo-" + order + "-cut", big ? 1 : 0, Slice(index, 0, 32 + 5 * 32 + 17));

  SilentUi ui;
  Store store(ui, DefaultFileSystem(), toolFolder);
  store.packageBigEndian = big;
  BindCodecLibrary(store);
  ReadPackageIndex(store, game / "DATA0.VLK");
  const std::uint8_t bigFlag = big ? 1 : 0;
  int textures = big ? 6 : 12;
  // Blocks 1 … 13 hold one of each kind and packing, 33 a sound; a few random ones follow.
  for (int n : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 33, 36, 37, 38}) {
    if (n > store.packageIndex.blockCount()) continue;
    const IndexEntry& e = store.packageIndex.entries[std::size_t(n - 1)];
    const auto k = DataFileOfBlock(store.packageIndex, n);
    if (!k || e.storedSize == 0) continue;
    const fs::path dataFile = DataFileName(store.packageIndex, *k);
    const Bytes block = Slice(ReadAll(dataFile), e.offset, e.storedSize);
    if (block.empty()) continue;
    const std::string name = "demo-" + order + "-block" + std::to_string(n);
    Seed("unpack_block_fuzz", name, std::uint8_t(bigFlag | (n % 2 ? 4 : 0)), block);
    // Written back too: every other block, and those holding "LWC" (4, 13) or packed children (5).
    const bool serialize = n % 2 == 0 || n == 5 || n == 13;
    Seed("block_tree_fuzz", name, std::uint8_t(bigFlag | (serialize ? 8 : 0)), block);
    if (n == 1 || n == 5 || n == 9) {
      // Loaded from a data file: offset byte, stored length, then the file.
      Bytes file(16, 0xEE);
      file.insert(file.end(), block.begin(), block.end());
      Bytes body = {16, 0, 0, 0, 0, 0};
      StoreLE32(body.data() + 2, std::uint32_t(block.size()));
      body.insert(body.end(), file.begin(), file.end());
      Seed("block_tree_fuzz", name + "-file", std::uint8_t(bigFlag | 2), body);
    }
    TextureSeeds(store, dataFile, e, name, bigFlag, textures);
  }

  // A package of the demo's small blocks: index length, the index (the demo's
  // header and records, offsets moved to where the blocks now lie), then the one
  // data file with those blocks back to back at multiples of 32.
  {
    Bytes newIndex = Slice(index, 0, 32), data;
    for (int n = 1; n <= store.packageIndex.blockCount() && data.size() < 12000; ++n) {
      const IndexEntry& e = store.packageIndex.entries[std::size_t(n - 1)];
      const auto k = DataFileOfBlock(store.packageIndex, n);
      if (!k || e.storedSize == 0 || e.storedSize > 3000) continue;
      const Bytes block = Slice(ReadAll(DataFileName(store.packageIndex, *k)), e.offset, e.storedSize);
      if (data.empty()) data.resize(32, 0);  // offset 0 would start a data file
      Bytes record = Slice(index, 32 + 32 * std::uint64_t(n - 1), 32);
      StoreLE64(record.data(), PackageOrder64(big, data.size()));
      newIndex.insert(newIndex.end(), record.begin(), record.end());
      data.insert(data.end(), block.begin(), block.end());
      data.resize((data.size() + 31) / 32 * 32, 0);
    }
    Bytes body(2);
    StoreLE16(body.data(), std::uint16_t(newIndex.size()));
    body.insert(body.end(), newIndex.begin(), newIndex.end());
    body.insert(body.end(), data.begin(), data.end());
    Seed("browser_open_fuzz", "demo-" + order + "-small-blocks", big ? 2 : 0, body);
  }

  if (big) return;
  // Loose files: G1L sounds (and their Ogg streams), single-block files.
  for (const char* loose : {"sound/se/se_blip.g1l", "sound/se/se_chime.g1l", "sound/se/se_step.g1l"}) {
    const Bytes g1l = ReadAll(game / loose);
    if (g1l.empty()) continue;
    const std::string name = fs::path(loose).stem().string();
    Seed("sound_fuzz", name, 0, g1l);
    Seed("browser_open_fuzz", "loose-" + name, 1, g1l);
    const Bytes leaf = Slice(g1l, kG1lHeaderSize, g1l.size() - kG1lHeaderSize);
    Bytes ogg(leaf.size());
    if (const auto n = G1lToOgg(leaf, ogg)) {
      ogg.resize(*n);
      if (ogg.size() <= kLargestSeed) {
        fs::create_directories(gCorpus / "ogg_fuzz");
        std::ofstream(gCorpus / "ogg_fuzz" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(ogg.data()), std::streamsize(ogg.size()));
        ++gWritten;
      }
    }
  }
  for (const char* loose : {"data/ui/font.bin", "data/event/ev0001.bin", "data/ui/menu.bin"}) {
    const Bytes bin = ReadAll(game / loose);
    Seed("block_tree_fuzz", "loose-" + fs::path(loose).stem().string(), 0, bin);
    Seed("browser_open_fuzz", "loose-" + fs::path(loose).stem().string(), 1, bin);
  }
}

void BitmapSeeds(const fs::path& scratch) {
  for (int bits : {24, 32}) {
    for (std::uint32_t w : {3u, 4u}) {
      const std::uint32_t h = 2;
      Bytes pixels(std::size_t(w) * h * std::size_t(bits / 8));
      for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i * 37);
      const fs::path path = scratch / "seed.bmp";
      if (!WriteBitmapFile(DefaultFileSystem(), pixels, w, h, path, bits)) std::exit(1);
      Bytes file = ReadAll(path);
      const std::string name = std::to_string(bits) + "bit-" + std::to_string(w) + "x2";
      // Flags, then the expected width and height less one.
      Bytes body = {std::uint8_t(w - 1), std::uint8_t(h - 1)};
      body.insert(body.end(), file.begin(), file.end());
      Seed("bitmap_fuzz", name, 1, body);
      // The same rows bottom-up (positive height), without an expected size.
      StoreLE32(file.data() + 22, h);
      body = {0, 0};
      body.insert(body.end(), file.begin(), file.end());
      Seed("bitmap_fuzz", name + "-bottom-up", 0, body);
    }
  }
}

void SettingsSeeds(const fs::path& scratch) {
  const fs::path path = scratch / "Quorvel.ini";
  WritePrivateProfileString("TOOLSET", "LOGOUT", "1", path);
  WritePrivateProfileString("TOOLSET", "ImportMode", "0", path);
  WritePrivateProfileString("TOOLSET", "PackMode", "\"1\"", path);
  WritePrivateProfileString("GAME", "Path", "/games/velk", path);
  for (std::uint8_t pick = 0; pick < 3; ++pick) Seed("ini_fuzz", "tool-settings-" + std::to_string(pick), pick, ReadAll(path));
}

void DirectTextureSeeds() {
  // DecodeTexture on its own: width, height, mode, then blocks of a demo-like pattern.
  for (std::uint8_t mode = 1; mode < 4; ++mode) {
    Bytes body = {8, 4, mode};
    for (int i = 0; i < (mode == 3 ? 32 : 16); ++i) body.push_back(std::uint8_t(i * 29 + mode));
    Seed("texture_fuzz", "direct-mode" + std::to_string(mode), 2, body);
  }
  Seed("texture_fuzz", "direct-narrow", 2, {2, 6, 3, 0xFF, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: reader_seeds FUZZ_FOLDER TOOL_FOLDER\n");
    return 64;
  }
  gCorpus = fs::path(argv[1]) / "corpus";
  const fs::path scratch = fs::temp_directory_path() / ("qv-reader-seeds-" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  DemoSeeds(scratch, fs::absolute(argv[2]), false);
  DemoSeeds(scratch, fs::absolute(argv[2]), true);
  BitmapSeeds(scratch);
  SettingsSeeds(scratch);
  DirectTextureSeeds();
  fs::remove_all(scratch);
  std::printf("%d seeds written\n", gWritten);
  return 0;
}
