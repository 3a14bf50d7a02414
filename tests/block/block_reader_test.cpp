// The job's block reader: blocks loaded ahead on other threads must be handed over
// exactly as a load on the asking thread makes them, with the same boxes in the
// same order, whatever the job asks for and in whatever order it skips.
#include "block/block_reader.h"

#include <gtest/gtest.h>

#include "block_builder.h"
#include "package/package_index.h"
#include "package/store.h"
#include "package_builder.h"
#include "recording_ui.h"
#include "temp_dir.h"

namespace qv::test {
namespace {

namespace blk = qv::test::block;

// What a test compares of a loaded block: its status, frames and their bytes.
std::string Describe(const BlockTree& tree, LoadStatus status) {
  std::string text = std::to_string(int(status)) + (tree.damaged ? " damaged" : "") + " kind " +
                     std::to_string(tree.root.kind) + " frames";
  for (const FrameEntry& frame : tree.frames) {
    const BlockNode* leaf = FindNode(tree, frame);
    text += " " + std::to_string(leaf ? leaf->length : 0) + ":";
    if (leaf)
      for (const std::uint8_t b : leaf->content()) text += char('a' + b % 26);
  }
  return text;
}

class BlockReaderTest : public ::testing::Test {
 protected:
  // Block 2 is damaged, block 3 comes short of its stated size (a box), block 5
  // lies past its file's end; two data files.
  BlockReaderTest() {
    std::vector<Bytes> first, second;
    for (int n = 1; n <= kBlocks; ++n) {
      blk::Texture t;
      t.format = 1;
      t.seed = std::uint8_t(n);
      const Bytes set = blk::TextureSet({t.bytes()});
      Bytes block = n == 2 ? Zp1Of(set, 0, 509) : n == 3 ? Zp1Of(set, 8) : n % 4 == 0 ? Zp1Of(set) : set;
      (n <= kBlocks / 2 ? first : second).push_back(block);
    }
    auto records = WritePackage(dir.path(), {first, second});
    records[4].offset = std::uint64_t(1) << 30;
    WriteBytes(dir / "DATA0.VLK", IndexImage(records));
    ReadPackageIndex(store, dir / "DATA0.VLK");
  }

  BlockReader::Span SpanOf(int n) const { return *BlockReader::PackageSpans(store.packageIndex, n, n).front(); }

  // Loads each block asked for through LoadBlockTree; the descriptions, and the
  // boxes after each load.
  std::vector<std::string> LoadAll(const std::vector<BlockReader::Span>& asks) {
    std::vector<std::string> seen;
    for (const auto& span : asks) {
      BlockTree tree;
      ui.Clear();
      const LoadStatus status = LoadBlockTree(store, tree, span.path, span.offset, span.length);
      seen.push_back(Describe(tree, status));
      for (const auto& text : ui.Texts()) seen.push_back("box " + text);
    }
    return seen;
  }

  static constexpr int kBlocks = 40;
  TempDir dir;
  RecordingUi ui;
  Store store{ui, DefaultFileSystem(), "/nonexistent"};
};

TEST_F(BlockReaderTest, BlocksLoadedAheadAreThoseOfLoadingHere) {
  std::vector<BlockReader::Span> all;
  for (int n = 1; n <= kBlocks; ++n) all.push_back(SpanOf(n));
  BlockReader::Span stranger = SpanOf(7);
  stranger.offset += 32;  // a place the reader was not told of
  struct Case {
    const char* name;
    std::vector<BlockReader::Span> asks;
  } cases[] = {
      {"every block in order", all},
      {"every other block", [&] {
         std::vector<BlockReader::Span> v;
         for (int n = 1; n <= kBlocks; n += 2) v.push_back(SpanOf(n));
         return v;
       }()},
      {"a block it was not told of, then on", {SpanOf(1), SpanOf(2), stranger, SpanOf(3), SpanOf(4), SpanOf(30)}},
      {"a block already passed", {SpanOf(5), SpanOf(6), SpanOf(3), SpanOf(7)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store.blockReader = nullptr;
    const std::vector<std::string> expected = LoadAll(c.asks);
    for (unsigned threads : {0u, 1u, 3u}) {
      for (std::size_t window : {1u, 4u, 64u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, window " + std::to_string(window));
        BlockReader reader(store, threads);
        reader.ReadAhead(all, window);
        store.blockReader = &reader;
        EXPECT_EQ(LoadAll(c.asks), expected);
        store.blockReader = nullptr;
      }
    }
  }
  EXPECT_NE(LoadAll({SpanOf(3)}).back().find("box "), std::string::npos);
}

TEST_F(BlockReaderTest, DigestsComeInOrderWithTheirBoxes) {
  std::vector<BlockReader::Span> all;
  for (int n = 1; n <= kBlocks; ++n) all.push_back(SpanOf(n));
  const std::vector<std::string> expected = LoadAll(all);
  // With one loader the asking thread loads most blocks aside itself.
  for (unsigned threads : {0u, 1u, 4u}) {
    SCOPED_TRACE(threads);
    BlockReader reader(store, threads);
    reader.ReadAhead(all, 8, [](std::size_t, const BlockTree& tree, LoadStatus status) {
      return Describe(tree, status);
    });
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < all.size(); ++i) {
      ui.Clear();
      seen.push_back(reader.LoadDigest(i).text);
      for (const auto& text : ui.Texts()) seen.push_back("box " + text);
    }
    EXPECT_EQ(seen, expected);
  }
}

}  // namespace
}  // namespace qv::test
