// A tool folder, a game folder, a browser on the scripted host and a controller
// that records what a batch procedure asks of it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch/batch_procedures.h"
#include "presenter/browser.h"
#include "block_builder.h"
#include "bmp_builder.h"
#include "package_builder.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "scripted_host.h"
#include "temp_dir.h"

namespace qv::test {

namespace blk = qv::test::block;
namespace fs = std::filesystem;

class NoGameProcesses : public ProcessTable {
 public:
  int FindGameProcess(std::string_view) override { return 0; }
  bool TerminateProcess(int, std::chrono::milliseconds, std::chrono::milliseconds) override { return false; }
};

// The POSIX file system with chosen failures.
class FaultyFiles : public FileSystem {
 public:
  int Create(const fs::path& path) override {
    if (failCreateIn && path.parent_path() == *failCreateIn) return -1;
    return FileSystem::Create(path);
  }
  bool WriteAt(int fd, const void* data, std::size_t length, std::uint64_t offset) override {
    if (failWritesLongerThan && length > *failWritesLongerThan) return false;
    return FileSystem::WriteAt(fd, data, length, offset);
  }
  bool Rename(const fs::path& from, const fs::path& to) override {
    if (failRenameTo && to.filename() == *failRenameTo) return false;
    if (beforeRename) beforeRename(from, to);
    return FileSystem::Rename(from, to);
  }
  // Runs before each rename, on the renaming thread: another process's step at
  // that point of the job.
  std::function<void(const fs::path& from, const fs::path& to)> beforeRename;
  std::optional<fs::path> failCreateIn;
  std::optional<std::size_t> failWritesLongerThan;
  std::optional<std::string> failRenameTo;
};

// The scripted host that also writes each box down as the command line shows it:
// after the place the job gave for it.
class PlacedHost : public ScriptedHost {
 public:
  void ShowMessage(const std::string& text, const std::string& caption) override {
    lines.push_back(place.empty() ? text : place + ": " + text);
    ScriptedHost::ShowMessage(text, caption);
  }
  std::string place;
  std::vector<std::string> lines;
};

// Runs every request at once and writes down what was asked.
class RecordingController : public BatchController {
 public:
  explicit RecordingController(Browser& browser, PlacedHost* host = nullptr) : browser_(browser), host_(host) {}

  void LoadCurrentBlock() override {
    browser_.LoadCurrentBlock();
    loaded.push_back(browser_.session().open.currentBlock);
    if (afterLoad) afterLoad(browser_.session().open.currentBlock);
  }
  void ShowFrame() override {
    shownFrames.push_back(browser_.session().open.currentFrame);
    browser_.ShowFrame();
  }
  void StatusChanged() override {
    const BatchJob& job = browser_.session().batch;
    statuses.push_back(BatchStatusText(job));
    busyAtStatus.push_back(browser_.session().open.busy);
  }
  void BarChanged() override { ++bars; }
  void OpenSelectedFile() override {
    ++reopened;
    browser_.OpenSelectedFile();
  }
  void PlaceChanged(const std::string& place) override {
    if (host_) host_->place = place;
  }
  bool ShowsLoadedBlock() const override { return showsLoadedBlock; }

  // False: as the command line's, so an import writes its packs aside.
  bool showsLoadedBlock = true;

  std::function<void(int block)> afterLoad;
  std::vector<int> loaded;
  std::vector<int> shownFrames;
  std::vector<std::string> statuses;
  std::vector<bool> busyAtStatus;
  int bars = 0;
  int reopened = 0;

 private:
  Browser& browser_;
  PlacedHost* host_;
};

// A format-1 texture (4 bytes a pixel, stored as shown) of 2^log2w × 2^log2h whose
// pixels are the pattern of `seed`.
inline Bytes Plain(std::uint8_t log2w, std::uint8_t log2h, std::uint8_t seed) {
  blk::Texture t;
  t.format = 1;
  t.log2Width = log2w;
  t.log2Height = log2h;
  t.seed = seed;
  return t.bytes();
}

// A texture set of 4 × 4 format-1 textures, one per seed.
inline Bytes PlainSet(const std::vector<std::uint8_t>& seeds) {
  std::vector<Bytes> textures;
  for (auto s : seeds) textures.push_back(Plain(2, 2, s));
  return blk::TextureSet(textures);
}

// A g1l container around a sound leaf of `n` pattern bytes.
inline Bytes Sound(std::size_t n, std::uint8_t seed) { return blk::SoundContainer(blk::SoundLeaf(n, seed)); }

// A 32-bit BMP of one colour: every pixel blue, green, red, alpha = `blue`, 1, 2, 255.
inline Bytes SolidBmp(std::int32_t width, std::int32_t height, std::uint8_t blue, std::uint16_t bits = 32) {
  std::vector<std::uint8_t> px(std::size_t(width) * std::size_t(height < 0 ? -height : height) * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = blue;
    px[i + 1] = 1;
    px[i + 2] = 2;
    px[i + 3] = 255;
  }
  BmpSpec spec;
  spec.width = width;
  spec.height = height;
  spec.bits = bits;
  return MakeBmp(spec, px);
}

class BatchTest : public ::testing::Test {
 protected:
  BatchTest() : tool(dir / "tool"), game(dir / "game"), folder(dir / "files") {
    fs::create_directories(tool / "Plugins");
    fs::create_directories(game);
    fs::create_directories(folder);
    Start();
  }

  void Start() {
    controller.reset();
    browser.reset();
    model.reset();
    session = std::make_unique<Session>(host, files, tool, &noGame);
    model = std::make_unique<PackageModel>(*session);
    browser = std::make_unique<Browser>(*model, host);
    browser->OnInitialUpdate();
    controller = std::make_unique<RecordingController>(*browser, &host);
  }

  void Open(const fs::path& path) {
    session->open.selectedName = path.filename().string();
    session->open.selectedPath = path;
    browser->OpenSelectedFile();
  }
  void OpenPackage() { Open(game / "DATA0.VLK"); }

  // Sets up the job as the settings dialog (its range fields `first` and `last`)
  // and the progress dialog leave it.
  void Job(int mode, bool sounds, const std::string& first = "1", const std::string& last = "1") {
    BatchJobSettings settings;
    settings.direction = mode == 1 ? JobDirection::Import : JobDirection::Export;
    settings.media = sounds ? JobMedia::Sounds : JobMedia::Pictures;
    settings.folder = folder;
    settings.range = ReadRangeFields(first, last);
    CheckBatchJob(settings, session->open.blockCount, RangeFit::Clamp);
    ApplyBatchJob(settings, *session);
    if (mode == 1) session->open.busy = true;
    PrepareBatchJob(*session);
  }

  BatchOutcome Run(ImportVisit visit = ImportVisit::ListedBlocks) {
    return RunBatchJob(*model, *controller, visit);
  }

  fs::path PackOf(int block) const {
    char name[32];
    std::snprintf(name, sizeof name, "%.8d.sbd", block - 1);
    return tool / "temppacks" / session->open.selectedName / name;
  }

  // The bytes of frame `frame` of block `block` of `file` as a fresh run of the tool
  // reads them (its temporary packs included).
  Bytes LeafOf(const fs::path& file, int block, int frame) {
    ScriptedHost quiet;
    Session s(quiet, files, tool, &noGame);
    PackageModel m(s);
    Browser b(m, quiet);
    s.open.selectedName = file.filename().string();
    s.open.selectedPath = file;
    b.OpenSelectedFile();
    s.open.currentBlock = block;
    b.LoadCurrentBlock();
    if (frame < 1 || std::size_t(frame) > s.tree.frames.size()) return {};
    const BlockNode* leaf = FindNode(s.tree, s.tree.frames[std::size_t(frame) - 1]);
    if (!leaf) return {};
    const auto bytes = leaf->content();
    return Bytes(bytes.begin(), bytes.end());
  }

  TempDir dir;
  fs::path tool, game, folder;
  PlacedHost host;
  FaultyFiles files;
  NoGameProcesses noGame;
  std::unique_ptr<Session> session;
  std::unique_ptr<PackageModel> model;
  std::unique_ptr<Browser> browser;
  std::unique_ptr<RecordingController> controller;
};

}  // namespace qv::test
