// A store, a tree and a scratch folder; blocks are written to a file and loaded the
// way the browser loads them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "block/block_tree.h"
#include "block_builder.h"
#include "package/store.h"
#include "recording_ui.h"
#include "temp_dir.h"

namespace qv::test {

using namespace qv::test::block;

inline std::filesystem::path TestToolFolder() {
  const char* folder = std::getenv("QV_TOOL_FOLDER");
  return folder ? folder : "/nonexistent";
}

inline FrameEntry Entry(std::uint32_t depth, std::initializer_list<std::uint16_t> path) {
  FrameEntry e;
  e.depth = depth;
  std::size_t k = 0;
  for (auto p : path) e.path[k++] = p;
  return e;
}

inline Bytes Content(const BlockNode& node) {
  auto c = node.content();
  return Bytes(c.begin(), c.end());
}

inline Bytes Zp1(Store& store, const Bytes& content) {
  Packed p = PackBlock(store, content, kZp1);
  EXPECT_TRUE(p.ok);
  return Bytes(p.stored.begin(), p.stored.end());
}

inline Bytes Unpack(Store& store, const Bytes& stored) {
  Unpacked u = UnpackBlock(store, stored);
  EXPECT_EQ(u.status, UnpackStatus::Ok);
  return Bytes(u.content.begin(), u.content.end());
}

// Tests need no durable writes; flushing every pack to the disk only costs time.
class NoFlushFileSystem : public FileSystem {
 public:
  bool Sync(int) override { return true; }
};

class BlockFixture : public ::testing::Test {
 protected:
  LoadStatus Load(const Bytes& block) {
    WriteBytes(blockPath(), block);
    tree.Clear();
    return LoadBlockTree(store, tree, blockPath(), 0, std::uint32_t(block.size()));
  }

  // Loads the pack written by Save, as the browser loads a temporary pack.
  LoadStatus LoadPack() {
    tree.Clear();
    return LoadBlockTree(store, tree, packPath(), 0,
                         std::uint32_t(std::filesystem::file_size(packPath())));
  }

  Bytes Save() {
    EXPECT_TRUE(SaveTempPack(store, tree, packPath()));
    return ReadBytes(packPath());
  }

  const BlockNode& Node(const FrameEntry& e) {
    const BlockNode* n = FindNode(tree, e);
    EXPECT_NE(n, nullptr);
    static const BlockNode none;
    return n ? *n : none;
  }

  std::filesystem::path blockPath() const { return dir / "block.bin"; }
  std::filesystem::path packPath() const { return dir / "00000000.sbd"; }

  RecordingUi ui;
  NoFlushFileSystem files;
  Store store{ui, files, TestToolFolder()};
  TempDir dir;
  BlockTree tree;
};

}  // namespace qv::test
