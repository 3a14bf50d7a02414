// A texture set of four DXT5 textures of 256 x 256 with their mipmap chains, stored
// and as "zp1": loading it from a file (read, unpack, parse) and writing it back as
// a temporary pack (after one texture was replaced, as an import leaves it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "block/block_tree.h"
#include "block_builder.h"
#include "package/mapped_file.h"
#include "package/store.h"
#include "recording_ui.h"

namespace {

using namespace qv;
using namespace qv::test::block;

// DXT5 blocks that look like a game texture's: smooth alpha, a few colour pairs,
// noisy indices. They deflate to roughly half, as such textures do.
Bytes Dxt5Texture(unsigned seed) {
  // Seven levels of 2^8 × 2^8, so the top level is 256 × 256; DXT5 packs each 4 × 4 pixel block
  // into 16 bytes, one byte a pixel.
  Texture t{.levels = 7, .format = 5, .log2Width = 8, .log2Height = 8};
  Bytes b = t.bytes();
  // Only the first headerLength() bytes of the texture's bytes are kept; the level data is
  // appended after them below.
  b.resize(t.headerLength());
  std::mt19937 rng(seed);
  std::size_t levelBytes = 256 * 256;
  // Each level holds a quarter of the one above: 65536 bytes (4096 blocks) at level 0 down to 16
  // bytes (one block) at level 6.
  for (int level = 0; level < 7; ++level, levelBytes /= 4) {
    for (std::size_t k = 0; k < levelBytes / 16; ++k) {
      const std::uint8_t colours = std::uint8_t(rng() % 8);
      // Following the DXT5 layout, the alpha half has fixed endpoints and zero indices, the colour
      // endpoints take one of 8 values and the four colour-index bytes are random.
      const std::uint8_t block[16] = {0xFF, 0xF0, 0, 0, 0, 0, 0, 0,
                                      std::uint8_t(colours * 31), 0x7B, std::uint8_t(colours * 7), 0x20,
                                      std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()),
                                      std::uint8_t(rng())};
      b.insert(b.end(), block, block + 16);
    }
  }
  return b;
}

// Writes the texture set once to a per-process temporary folder, both as plain bytes and packed as
// zp1, and removes the folder when destroyed.
struct Fixture {
  Fixture() {
    folder = std::filesystem::temp_directory_path() / ("qv-block-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Seeds 1 to 4 make the four textures differ.
    content = TextureSet({Dxt5Texture(1), Dxt5Texture(2), Dxt5Texture(3), Dxt5Texture(4)});
    Write(folder / "stored.bin", content);
    Packed p = PackBlock(store, content, kZp1);
    Write(folder / "zp1.bin", Bytes(p.stored.begin(), p.stored.end()));
  }
  ~Fixture() { std::filesystem::remove_all(folder); }
  static void Write(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  std::filesystem::path Block(bool zp1) const { return folder / (zp1 ? "zp1.bin" : "stored.bin"); }

  qv::test::RecordingUi ui;
  // Declared after ui because the store is built from it, and members are built in declaration
  // order.
  Store store{ui, DefaultFileSystem(), "/nonexistent"};
  std::filesystem::path folder;
  Bytes content;
};

// A function-local static, so it is built on first use, shared by all three benchmarks and
// destroyed at exit.
Fixture& Shared() {
  static Fixture f;
  return f;
}

void BM_LoadBlock(benchmark::State& state) {
  Fixture& f = Shared();
  // Arg(0) loads the stored file and Arg(1) the zp1 file.
  const bool zp1 = state.range(0) != 0;
  const auto path = f.Block(zp1);
  const auto length = std::uint32_t(std::filesystem::file_size(path));
  BlockTree tree;
  for (auto _ : state) {
    // The tree is reused, so it is cleared first; otherwise the check for exactly four frames
    // would not see a fresh load.
    tree.Clear();
    if (LoadBlockTree(f.store, tree, path, 0, length) != LoadStatus::Ok || tree.frames.size() != 4)
      state.SkipWithError("load failed");
    benchmark::DoNotOptimize(tree.frames.data());
  }
  state.SetLabel(zp1 ? "zp1" : "stored");
  // Counts the unpacked content size for both files, so stored and zp1 rates compare the same
  // work.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.content.size()));
}

// The bare read of the same bytes through MappedFile, for scale.
void BM_ReadOnly(benchmark::State& state) {
  Fixture& f = Shared();
  const auto path = f.Block(state.range(0) != 0);
  const auto length = std::filesystem::file_size(path);
  for (auto _ : state) {
    // The buffer is allocated and the file opened inside the loop, so their cost is timed too.
    Buffer b = Buffer::TryAllocate(length);
    MappedFile file(f.store.files());
    if (!file.Open(path) || !file.Read(b.data(), length)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(b.data());
  }
  state.SetLabel(state.range(0) ? "zp1" : "stored");
}

void BM_SaveTempPack(benchmark::State& state) {
  Fixture& f = Shared();
  const bool zp1 = state.range(0) != 0;
  const auto path = f.Block(zp1);
  BlockTree tree;
  // Setup outside the timed loop: after one load, frame 1 gets a texture built from seed 9.
  LoadBlockTree(f.store, tree, path, 0, std::uint32_t(std::filesystem::file_size(path)));
  const Bytes replacement = Dxt5Texture(9);
  ReplaceLeafData(f.store, tree, tree.frames[1], replacement);
  const auto pack = f.folder / "00000000.sbd";
  for (auto _ : state) {
    if (!SaveTempPack(f.store, tree, pack)) state.SkipWithError("save failed");
  }
  state.SetLabel(zp1 ? "zp1" : "stored");
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.content.size()));
}

BENCHMARK(BM_ReadOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveTempPack)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
