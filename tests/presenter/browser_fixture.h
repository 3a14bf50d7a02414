// A tool folder, a game folder and a browser driven through the scripted host,
// with helpers that build small packages block by block.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "block_builder.h"
#include "presenter/browser.h"
#include "model/number_text.h"
#include "model/sound_picture.h"
#include "package/package_index.h"
#include "package_builder.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "scripted_host.h"
#include "temp_dir.h"

namespace qv::test {

namespace blk = qv::test::block;

// No game runs: keeps the tests independent of the machine's processes.
class NoGameProcesses : public ProcessTable {
 public:
  int FindGameProcess(std::string_view) override { return 0; }
  bool TerminateProcess(int, std::chrono::milliseconds, std::chrono::milliseconds) override { return false; }
};

// The POSIX file system with chosen failures.
class FaultyFiles : public FileSystem {
 public:
  bool Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (failRenameTo && to.filename() == *failRenameTo) return false;
    return FileSystem::Rename(from, to);
  }
  int Create(const std::filesystem::path& path) override {
    if (failCreateIn && path.parent_path() == *failCreateIn) return -1;
    return FileSystem::Create(path);
  }
  std::optional<std::string> failRenameTo;          // a rename onto this file name fails
  std::optional<std::filesystem::path> failCreateIn;  // creating files in this folder fails
};

// A texture of format 1 (4 bytes a pixel, stored as shown): its pixels are the
// pattern of `seed`, so a test can tell textures apart by their first pixel.
inline blk::Texture Plain(std::uint8_t log2w, std::uint8_t log2h, std::uint8_t seed) {
  blk::Texture t;
  t.format = 1;
  t.log2Width = log2w;
  t.log2Height = log2h;
  t.seed = seed;
  return t;
}

// A texture set of format-1 textures, one per seed, each 4 × 4.
inline Bytes PlainSet(const std::vector<std::uint8_t>& seeds) {
  std::vector<Bytes> textures;
  for (auto s : seeds) textures.push_back(Plain(2, 2, s).bytes());
  return blk::TextureSet(textures);
}

// A block of one g1l container around a sound leaf of `ogg` bytes.
inline Bytes SoundBlock(const Bytes& ogg) {
  Bytes leaf(32, 0);
  blk::PutText(leaf, 0, "AUDX");
  blk::PutWord(leaf, 4, std::uint32_t(ogg.size()));
  for (std::size_t i = 0; i < ogg.size(); ++i) leaf.push_back(std::uint8_t(ogg[i] ^ (i < 256 ? i : 0)));
  return blk::SoundContainer(leaf);
}

class BrowserTest : public ::testing::Test {
 protected:
  BrowserTest() : tool(dir / "tool"), game(dir / "game") {
    std::filesystem::create_directories(tool / "Plugins");
    std::filesystem::create_directories(game);
    Start();
  }

  // A fresh run of the tool over the same folders (packs on disk survive).
  void Start(ProcessTable* processes = nullptr) {
    browser.reset();
    model.reset();
    session = std::make_unique<Session>(host, files, tool, processes ? processes : &noGame);
    model = std::make_unique<PackageModel>(*session);
    browser = std::make_unique<Browser>(*model, host);
    browser->OnInitialUpdate();
  }

  std::vector<IndexEntry> WriteGame(const std::vector<std::vector<Bytes>>& dataFiles) {
    return WritePackage(game, dataFiles);
  }

  void Open(const std::filesystem::path& path) {
    session->open.selectedName = path.filename().string();
    session->open.selectedPath = path;
    browser->OpenSelectedFile();
  }
  void OpenPackage() { Open(game / "DATA0.VLK"); }

  std::filesystem::path PackOf(int block) const {
    char name[32];
    std::snprintf(name, sizeof name, "%.8d.sbd", block - 1);
    return tool / "temppacks" / session->open.selectedName / name;
  }

  // Places a pack as a run of the tool would have left it.
  void LeavePack(const std::string& fileName, int block, const Bytes& bytes) {
    char name[32];
    std::snprintf(name, sizeof name, "%.8d.sbd", block - 1);
    std::filesystem::create_directories(tool / "temppacks" / fileName);
    WriteBytes(tool / "temppacks" / fileName / name, bytes);
  }

  OpenState& state() { return session->open; }
  // First byte of the picture on screen (blue of pixel 0).
  int FirstPixel() const { return host.pixels.empty() ? -1 : host.pixels[0]; }

  TempDir dir;
  std::filesystem::path tool, game;
  ScriptedHost host;
  FaultyFiles files;
  NoGameProcesses noGame;
  std::unique_ptr<Session> session;
  std::unique_ptr<PackageModel> model;
  std::unique_ptr<Browser> browser;
};

}  // namespace qv::test
