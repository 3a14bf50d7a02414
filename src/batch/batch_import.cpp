// Batch import: every frame with a file of its name replaced, each changed block
// kept as its temporary pack, then everything saved into the game's files.
#include <algorithm>
#include <charconv>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <set>

#include <cstdio>
#include <optional>
#include <vector>

#include "batch/batch_procedures.h"
#include "batch/block_source.h"
#include "batch/conversion_prefetch.h"
#include "batch/pack_writer.h"
#include "platform/silent_ui.h"
#include "package/alloc.h"
#include "package/lwc_container.h"
#include "package/package_index.h"
#include "picture/bitmap.h"
#include "picture/texture.h"
#include "picture/texture_file.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "sound/sound_leaf.h"
#include "platform/utf8_path.h"
#include "sound/vorbis_codec.h"
#include "text/translate.h"

namespace qv {
namespace {

// Tells nobody, but counts what it was asked to tell or ask.
class CountingSilentUi final : public Ui {
 public:
  void ShowMessage(const std::string&, const std::string&) override { ++told; }
  bool AskYesNo(const std::string&, const std::string&) override {
    ++told;
    return false;
  }
  std::optional<std::string> PickFolder(const std::string&) override {
    ++told;
    return std::nullopt;
  }
  int told = 0;
};

// Room the sound leaf is built in: the file's bytes and more than the header needs.
constexpr std::uint64_t kSoundLeafRoom = 2048;

// Why a job file was not imported, told with its name once the run is through.
// English: "There is no block %d (the file has %d blocks)"
constexpr char kNoSuchBlockText[] = "没有数据块 %d（共 %d 个数据块）";
// English: "Block %d has no picture frame %d (it has %d; sound frames are counted apart)"
constexpr char kNoSuchPictureFrameText[] = "数据块 %d 没有第 %d 个图片帧（有 %d 个；声音帧另计）";
// English: "Block %d has no sound frame %d (it has %d; picture frames are counted apart)"
constexpr char kNoSuchSoundFrameText[] = "数据块 %d 没有第 %d 个声音帧（有 %d 个；图片帧另计）";
// English: "Block %d, frame %d is no texture; nothing was imported"
constexpr char kFrameNotTextureText[] = "数据块 %d 的第 %d 帧不是纹理，未导入";
// English: "Block %d, frame %d is a sound; no picture was imported"
constexpr char kFrameIsSoundText[] = "数据块 %d 的第 %d 帧是声音帧，未导入图片";

std::string FormatText(const char* pattern, int a, int b, int c = 0) {
  char text[256];
  std::snprintf(text, sizeof text, Tr(pattern), a, b, c);
  return text;
}

// (block, frame) of a job file's name, when the folder takes `name` for a name that
// BatchFileNameWithExtension gives for them with an extension the job reads (so "0000001_00001.bmp" or "00000001_1.bmp" are
// not job files, just as the frame steps would never look for them; on Windows
// "00000001_00001.BMP" is one, since opening the frame's name finds it).
std::optional<std::pair<int, int>> ParseJobFileName(const std::string& name, bool sound) {
  const auto bar = name.find('_');
  const auto dot = name.find('.');
  if (bar == std::string::npos || dot == std::string::npos || bar > dot) return std::nullopt;
  int block = 0, frame = 0;
  const char* text = name.data();
  if (std::from_chars(text, text + bar, block).ptr != text + bar) return std::nullopt;
  if (std::from_chars(text + bar + 1, text + dot, frame).ptr != text + dot) return std::nullopt;
  if (block < 1 || frame < 1) return std::nullopt;
  for (const char* extension : sound ? kBatchSoundExtensions : kBatchPictureExtensions)
    if (extension && SameFileName(BatchFileNameWithExtension(block, frame, extension), name))
      return std::pair{block, frame};
  return std::nullopt;
}

class ImportRun {
 public:
  ImportRun(PackageModel& model, BatchController& controller, bool sounds, ImportVisit visit)
      : model_(model),
        controller_(controller),
        session_(model.session()),
        store_(session_.store),
        job_(session_.batch),
        open_(session_.open),
        sounds_(sounds),
        listed_(visit == ImportVisit::ListedBlocks),
        folder_(job_.folder) {}

  BatchOutcome Run() {
    // Where nothing shows the loaded block, its tree may leave for a writer thread.
    std::optional<SettlingUi> settling;
    if (!controller_.ShowsLoadedBlock()) {
      packer_ = std::make_unique<PackWriter>(store_, ConverterCount());
      // Every box of the job waits for the packs before it, so the boxes keep the
      // order of writing each pack in turn.
      innerUi_ = &store_.ui();
      settling.emplace(*this, *innerUi_);
      store_.ReplaceUi(*settling);
    }
    Open();
    packsBefore_ = model_.ExistingTempPacks();
    if (listed_) {
      ListFolder();
      if (!sounds_ && !session_.settings.importMode) {
        converters_ = ConverterCount();
        prefetch_ = std::make_unique<ConversionPrefetch>(store_.files(), store_.toolFolder, converters_, job_.cancel);
      }
    } else {
      for (int n = 1; n <= open_.blockCount; ++n) blocks_.push_back(n);
    }
    for (std::size_t i = 0; i < blocks_.size() && !job_.cancel; ++i) {
      if (prefetch_) LookAhead();
      Block(blocks_[i]);
    }
    // The look-ahead's converters end before the save.
    prefetch_.reset();
    outcome_.cancelled = job_.cancel;
    Close();
    if (settling) store_.ReplaceUi(settling->inner);
    return outcome_;
  }

 private:
  std::filesystem::path ChangeLog() const { return session_.toolFolder() / kChangeLogName; }

  void Status(const char* text) {
    job_.SetStatusLine(text);
    controller_.StatusChanged();
  }

  void Open() {
    open_.busy = true;
    Status(kStatusStarting);
    // The log lists the blocks of the last import only, whether or not it is kept.
    store_.files().Remove(ChangeLog());
    open_.fileOpen = false;
    open_.frameShown = false;
    open_.canSave = false;
    open_.canRestore = false;
    Status(kStatusWorking);
  }

  // The job files present, read once; the blocks to load are theirs and those
  // with a temporary pack, since a pack's edit is saved with the job.
  void ListFolder() {
    std::set<int> blocks;
    for (const std::string& name : store_.files().ListFolder(folder_)) {
      const auto named = ParseJobFileName(name, sounds_);
      if (!named || named->first > open_.blockCount) continue;
      present_.insert(*named);
      blocks.insert(named->first);
    }
    for (const int n : model_.ExistingTempPacks())
      if (n >= 1 && n <= open_.blockCount) blocks.insert(n);
    blocks_.assign(blocks.begin(), blocks.end());
  }

  bool HasFile(int n, int f) const { return listed_ ? present_.count({n, f}) > 0 : FirstFile(n, f).has_value(); }

  // The file of frame f of block n that the job takes: of the names with each
  // extension it reads, the first that exists in the fixed order; the others go
  // to `others` when given.
  std::optional<std::filesystem::path> FirstFile(int n, int f, std::vector<std::string>* others = nullptr) const {
    std::optional<std::filesystem::path> first;
    for (const char* extension : sounds_ ? kBatchSoundExtensions : kBatchPictureExtensions) {
      if (!extension) break;
      auto path = folder_ / BatchFileNameWithExtension(n, f, extension);
      if (!store_.files().Exists(path)) continue;
      if (!first)
        first = std::move(path);
      else if (others)
        others->push_back(path.filename().string());
      else
        break;
    }
    return first;
  }

  void Block(int n) {
    SettlePacks(false);
    Place(BlockPlace(n));
    open_.currentBlock = n;
    open_.currentFrame = 0;
    takenInBlock_.clear();
    // A block read ahead is not read again.
    if (auto ahead = aheadTrees_.find(n); ahead != aheadTrees_.end()) {
      BlockTree tree = std::move(ahead->second);
      aheadTrees_.erase(ahead);
      controller_.LoadCurrentBlockRead(std::move(tree));
    } else {
      controller_.LoadCurrentBlock();
    }
    ++outcome_.blocksVisited;
    const int total = sounds_ ? open_.soundCount : open_.frameCount;
    // Only a block that was read and parsed whole says how many frames it has
    // (a failure to load it has been told).
    const BlockNode& root = session_.tree.root;
    if ((root.length > 0 || root.isContainer()) && !session_.tree.damaged) frameCounts_[n] = total;
    job_.total = total;
    job_.done = 0;
    controller_.BarChanged();
    for (int f = 1; f <= total && !job_.cancel; ++f) {
      open_.currentFrame = f;
      if (HasFile(n, f)) {
        handled_.insert({n, f});
        // Messages name the file the frame step takes (of the extensions present).
        const auto file = FirstFile(n, f);
        Place(file ? file->filename().string() : BatchFileName(n, f, sounds_));
        if (sounds_)
          SoundFrame(n, f);
        else
          PictureFrame(n, f);
        Place(BlockPlace(n));
      }
      ++job_.done;
      controller_.BarChanged();
    }
    if (session_.tree.root.modified) KeepBlock(n);
    if (prefetch_) prefetch_->PassBlock(n);
  }

  // The block's edit goes to its temporary pack before the next block replaces the tree.
  void KeepBlock(int n) {
    if (!model_.EnsureTempPackFolder()) return;
    if (packer_) {
      // The tree is spent here either way; the next load replaces it.
      packer_->Add(n, std::exchange(session_.tree, BlockTree()), model_.TempPackOf(n));
      takenInPacks_.emplace_back(n, std::move(takenInBlock_));
      takenInBlock_.clear();
      return;
    }
    if (!SaveTempPack(store_, session_.tree, model_.TempPackOf(n))) return;
    PackKept(n, takenInBlock_);
  }

  void PackKept(int n, const std::vector<std::string>& taken) {
    model_.NoteTempPack(n, true);
    ++outcome_.blocksChanged;
    packsMade_.insert(n);
    if (!session_.settings.logOut) return;
    WritePrivateProfileString(open_.selectedName, std::to_string(n), "1", ChangeLog());
    for (const auto& name : taken)
      WritePrivateProfileString(kChangeLogFilesSection, std::filesystem::path(name).stem().string(), name,
                                ChangeLog());
  }

  // The packs written aside, in the order added: their boxes told (about their
  // block) and, when written, the pack noted as KeepBlock notes it. `wait`: every
  // pack; else only those written so far.
  void SettlePacks(bool wait) {
    if (!packer_ || settlingNow_) return;
    settlingNow_ = true;
    while (auto result = packer_->Next(wait)) {
      auto taken = std::move(takenInPacks_.front());
      takenInPacks_.pop_front();
      if (!result->messages.empty()) {
        controller_.PlaceChanged(BlockPlace(result->block));
        for (const auto& m : result->messages) {
          // Told once per run, as the job's own store tells it.
          if (m.text == kCodecMissingText) {
            if (store_.codec.missingReported) continue;
            store_.codec.missingReported = true;
          }
          innerUi_->ShowMessage(m.text, m.caption);
        }
        controller_.PlaceChanged(place_);
      }
      if (result->ok) PackKept(taken.first, taken.second);
    }
    settlingNow_ = false;
  }

  void Place(std::string place) {
    place_ = std::move(place);
    controller_.PlaceChanged(place_);
  }

  // The job's boxes, each told once every pack written aside before it has been
  // settled.
  class SettlingUi final : public Ui {
   public:
    SettlingUi(ImportRun& run, Ui& inner) : run(run), inner(inner) {}
    void ShowMessage(const std::string& text, const std::string& caption) override {
      run.SettlePacks(true);
      inner.ShowMessage(text, caption);
    }
    bool AskYesNo(const std::string& text, const std::string& caption) override {
      run.SettlePacks(true);
      return inner.AskYesNo(text, caption);
    }
    std::optional<std::string> PickFolder(const std::string& title) override {
      run.SettlePacks(true);
      return inner.PickFolder(title);
    }
    ImportRun& run;
    Ui& inner;
  };

  // The file of frame f of block n: of the names with each extension the job
  // reads, the first that exists in the fixed order; the others are noted as
  // skipped, and with logOut the change log records the one taken.
  std::optional<std::filesystem::path> TakeFile(int n, int f) {
    auto taken = FirstFile(n, f, &skipped_);
    if (taken) takenInBlock_.push_back(taken->filename().string());
    return taken;
  }

  void SoundFrame(int n, int f) {
    FileSystem& files = store_.files();
    Ui& ui = session_.ui();
    const auto taken = TakeFile(n, f);
    if (!taken) return;
    const auto& path = *taken;
    // A named pipe or a device would hold the job up, or feed it without end.
    if (!files.IsRegularFile(path)) {
      ui.Tell(kFileReadFailedText);
      return;
    }
    ReadFileResult file = ReadWholeFile(files, path);
    if (file.status == ReadFileStatus::NoMemory) {
      ShowAllocFailure(ui, file.size);
      return;
    }
    if (file.status != ReadFileStatus::Ok) {
      ui.Tell(kFileReadFailedText);
      return;
    }
    std::span<const std::uint8_t> bytes(file.bytes.data(), std::size_t(file.size));
    // A WAV sound is encoded to Ogg Vorbis first.
    Buffer encoded;
    if (IsWavFile(bytes)) {
      encoded = EncodeWavFile(store_, path, bytes, session_.settings.oggQuality);
      if (!encoded) return;
      bytes = encoded.span();
    } else if (const std::string refusal = SoundFileRefusal(path, bytes); !refusal.empty()) {
      // Only a sound the game can play is stored: an empty file, another codec or
      // any other file is refused by name.
      ui.Tell(refusal);
      return;
    }
    Buffer out = AllocBlockBuffer(ui, bytes.size() + kSoundLeafRoom);
    if (!out) return;
    // The bytes are wrapped as they are; a file too long for the leaf's length
    // field cannot be wrapped.
    const std::size_t length = OggToG1l(bytes, out.span(), LoopValueForBlock(std::uint32_t(n)));
    if (length == 0) {
      ui.Tell(kFileReadFailedText);
      return;
    }
    if (std::size_t(f) <= session_.tree.sounds.size() &&
        ReplaceLeafData(store_, session_.tree, session_.tree.sounds[std::size_t(f) - 1], {out.data(), length}))
      ++outcome_.framesReplaced;
  }

  void PictureFrame(int n, int f) {
    const auto taken = TakeFile(n, f);
    if (!taken) return;
    const auto& path = *taken;
    if (std::size_t(f) > session_.tree.frames.size()) return;
    const FrameEntry entry = session_.tree.frames[std::size_t(f) - 1];
    BlockNode* leaf = FindNode(session_.tree, entry);
    const auto layout =
        leaf && leaf->kind == KindTexture ? TextureLayout::Read(leaf->content(), store_.packageBigEndian) : std::nullopt;
    if (!layout) {
      session_.ui().Tell(FormatText(leaf && leaf->kind == KindSound ? kFrameIsSoundText : kFrameNotTextureText, n, f));
      return;
    }

    if (!store_.files().IsRegularFile(path)) {
      // A named pipe or a device would hold the job up, or feed it without end.
      session_.ui().Tell(kFileReadFailedText);
    } else if (path.extension() != ".bmp") {
      // PNG, TGA and DDS files (a DDS of the texture's format and size as it is).
      const Buffer data = ImportPictureFile(store_, leaf->content(), path, std::nullopt, session_.settings.importMode,
                                            Converter(n, f));
      if (data && ReplaceLeafData(store_, session_.tree, entry, data.span())) ++outcome_.framesReplaced;
    } else if (auto picture = ReadImportBitmap(store_, path, std::nullopt)) {
      // Any size passes: the texture takes the picture's size.
      const Buffer data = BuildTextureData(store_, leaf->content(), picture->pixels.span(), picture->width,
                                           picture->height, session_.settings.importMode, Converter(n, f));
      if (data && ReplaceLeafData(store_, session_.tree, entry, data.span())) ++outcome_.framesReplaced;
    }
    controller_.ShowFrame();
  }

  // The picture converted ahead when it is the one asked for, else the converter
  // run here (which tells its failure).
  TextureConverter Converter(int n, int f) {
    return [this, n, f](std::span<std::uint8_t> destination, std::span<const std::uint8_t> pixels,
                        std::uint32_t width, std::uint32_t height, std::uint32_t extraLevels, int mode) {
      if (prefetch_ &&
          prefetch_->Take(n, f, destination, pixels, width, height, extraLevels, mode, job_.cancel))
        return true;
      // Ctrl+C ended the converters: the frame stays as it was, and the run ends.
      if (job_.cancel) return false;
      return ImportBitmap(store_, destination, pixels, width, height, extraLevels, mode);
    };
  }

  // Keeps the converters busy: the pictures of the next blocks are queued for
  // conversion while this one is worked on. The blocks are read here without
  // telling anybody (the run loads and tells them itself when it reaches them).
  void LookAhead() {
    while (peeked_ < blocks_.size() && prefetch_->Ahead() < 2 * std::size_t(converters_)) {
      const int n = blocks_[peeked_++];
      auto first = present_.lower_bound({n, 1});
      if (first == present_.end() || first->first != n) continue;
      BlockTree tree;
      bool quiet = false;
      if (!PeekBlock(n, tree, quiet)) continue;
      for (auto it = first; it != present_.end() && it->first == n; ++it) {
        const int f = it->second;
        if (std::size_t(f) > tree.frames.size()) break;
        const BlockNode* leaf = FindNode(tree, tree.frames[std::size_t(f) - 1]);
        if (!leaf || leaf->kind != KindTexture) continue;
        const auto layout = TextureLayout::Read(leaf->content(), store_.packageBigEndian);
        if (!layout || layout->mode == kModeUncompressed) continue;
        // The file the frame step will take, in any picture format.
        const auto file = FirstFile(n, f);
        if (!file) continue;
        prefetch_->Add(
            {n, f, *file, layout->mode, layout->levels ? layout->levels : 1, layout->width, layout->height});
      }
      // Kept for the run's own load where reading it told nothing: the run then
      // takes it instead of reading the block a second time.
      if (quiet) aheadTrees_.emplace(n, std::move(tree));
    }
  }

  // Block n as LoadCurrentBlock would read it, told to nobody; `quiet` when the
  // reading had nothing to tell (no box, no question, the codec at hand), so that
  // the run may take the tree as its own load.
  bool PeekBlock(int n, BlockTree& tree, bool& quiet) {
    const auto source = SourceOfBlock(model_, n);
    if (!source) return false;
    CountingSilentUi silent;
    Store peek(silent, store_.files(), store_.toolFolder);
    SideStoreSettings(store_).ApplyTo(peek);
    peek.codec.missingReported = true;
    if (LoadBlockTree(peek, tree, source->path, source->offset, source->length) != LoadStatus::Ok) return false;
    quiet = silent.told == 0 && store_.codec.decode && store_.codec.release;
    return true;
  }

  // Every pack of the file reaches the game's files; the packs are deleted only
  // after that succeeded, otherwise they stay (the user is told) for the next Save.
  // Without any pack nothing is written. A cancelled run saves nothing: its packs
  // wait for the next Save.
  void Close() {
    TellUnmatched();
    Place({});
    TellSkipped();
    // Every pack is written and noted before the save looks for them.
    SettlePacks(true);
    packer_.reset();
    Status(kStatusSaving);
    controller_.FinishPacks();
    if (!open_.singleFileMode && IndexFileChanged(store_.files(), store_.packageIndex)) {
      DropNewPacks();
      store_.ui().Tell(kPackageChangedDuringImportText);
      outcome_.saved = false;
      outcome_.packageChanged = true;
    } else if (outcome_.cancelled)
      outcome_.saved = false;
    else if (model_.ExistingTempPacks().empty())
      outcome_.nothingToSave = true;
    else {
      for (const int n : packsBefore_) outcome_.earlierEdits += !packsMade_.count(n);
      // The bar follows the rewrite, block by block.
      outcome_.saved = model_.CommitTempPacks([this](std::uint64_t done, std::uint64_t total) {
        job_.total = int(total);
        job_.done = int(done);
        controller_.BarChanged();
      });
    }
    Status(kStatusDeleting);
    open_.busy = false;
    controller_.OpenSelectedFile();
  }

  // The packs this run made for blocks read from the game's files. A block that had
  // a pack was read from it, so a pack rewritten over it stays.
  void DropNewPacks() {
    const std::set<int> now = model_.ExistingTempPacks();
    for (const int n : now) {
      if (packsBefore_.count(n)) continue;
      store_.files().Remove(model_.TempPackOf(n));
      model_.NoteTempPack(n, store_.files().Exists(model_.TempPackOf(n)));
    }
    outcome_.framesReplaced = 0;
    outcome_.blocksChanged = 0;
  }

  // Each job file that no frame took, named with why: its block is past the
  // file's last, or the block (when the run reached it) has fewer frames of the
  // job's kind.
  void TellUnmatched() {
    std::vector<std::string> names = store_.files().ListFolder(folder_);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const auto named = ParseJobFileName(name, sounds_);
      if (!named || handled_.count(*named)) continue;
      const auto [n, f] = *named;
      std::string text;
      if (n > open_.blockCount) {
        text = FormatText(kNoSuchBlockText, n, open_.blockCount);
      } else if (const auto count = frameCounts_.find(n); count != frameCounts_.end() && f > count->second) {
        text = FormatText(sounds_ ? kNoSuchSoundFrameText : kNoSuchPictureFrameText, n, f, count->second);
      } else {
        continue;  // a block the run did not reach (cancelled)
      }
      Place(name);
      session_.ui().Tell(text);
    }
  }

  // One message for the whole run: the files passed over for another file of
  // the same frame.
  void TellSkipped() {
    if (skipped_.empty()) return;
    constexpr std::size_t kListed = 20;
    std::string list;
    for (std::size_t i = 0; i < skipped_.size() && i < kListed; ++i) list += skipped_[i] + "\n";
    if (skipped_.size() > kListed) list += "……\n";
    char count[32];
    std::snprintf(count, sizeof count, "%zu", skipped_.size());
    const std::string_view format = Tr(kBatchSkippedText);
    const std::size_t at = format.find("%s");
    session_.ui().Tell(std::string(format.substr(0, at)) + count + std::string(format.substr(at + 2)) + list);
  }

  PackageModel& model_;
  BatchController& controller_;
  Session& session_;
  Store& store_;
  BatchJob& job_;
  OpenState& open_;
  const bool sounds_;
  const bool listed_;
  const std::filesystem::path folder_;
  std::set<std::pair<int, int>> present_;  // listed: (block, frame) of the job files present
  std::vector<int> blocks_;                // the blocks to load, increasing
  std::set<int> packsBefore_;              // blocks with a pack when the run began
  std::set<int> packsMade_;                // blocks the run wrote a pack for
  std::size_t peeked_ = 0;                 // blocks_ looked ahead at
  std::map<int, BlockTree> aheadTrees_;    // blocks read ahead, until the run loads them
  unsigned converters_ = 0;
  std::unique_ptr<ConversionPrefetch> prefetch_;
  std::unique_ptr<PackWriter> packer_;
  std::deque<std::pair<int, std::vector<std::string>>> takenInPacks_;  // per pack written aside: block, files taken
  std::string place_;
  bool settlingNow_ = false;
  Ui* innerUi_ = nullptr;  // with packs written aside: the Ui the job's boxes reach
  BatchOutcome outcome_;
  std::vector<std::string> skipped_;
  std::vector<std::string> takenInBlock_;  // names of the files taken for the loaded block
  std::map<int, int> frameCounts_;         // per block loaded: its frames of the job's kind
  std::set<std::pair<int, int>> handled_;  // (block, frame) whose file a frame step took
};

}  // namespace

BatchOutcome BatchImportPictures(PackageModel& model, BatchController& controller, ImportVisit visit) {
  return ImportRun(model, controller, false, visit).Run();
}

BatchOutcome BatchImportSounds(PackageModel& model, BatchController& controller, ImportVisit visit) {
  return ImportRun(model, controller, true, visit).Run();
}

}  // namespace qv
